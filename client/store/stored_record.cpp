#include "store/stored_record.h"

#include "store/attributes.h"
#include "store/record.h"
#include "store/value.h"

#include <openssl/crypto.h>

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

namespace {

// How a slot holds its value.
enum Storage : uint8_t {
    Inline = 0, // a scalar in value.bits
    Tail = 1,   // a string in the record's own allocation
    Shared = 2, // a string of the shared texts
    Owned = 3,  // a separate allocation (value_clone), freed with the slot
};

// Strings that repeat across the records of a listing are kept once.
bool shares_text(int attribute) {
    return attribute == KorvanAttrOwnerId || attribute == KorvanAttrOwnerName;
}

bool is_scalar(int type) {
    return type == KorvanTypeReference || type == KorvanTypeTime || type == KorvanTypeInt ||
           type == KorvanTypeUInt || type == KorvanTypeDouble || type == KorvanTypePointer;
}

struct SharedText {
    size_t users;
    char text[1];
};

std::unordered_map<std::string_view, SharedText*>& shared_texts() {
    static std::unordered_map<std::string_view, SharedText*> texts;
    return texts;
}

SharedText* shared_of(const char* text) {
    return reinterpret_cast<SharedText*>(const_cast<char*>(text) - offsetof(SharedText, text));
}

const char* share_text(const char* text) {
    auto& texts = shared_texts();
    auto found = texts.find(text);
    if (found != texts.end()) {
        ++found->second->users;
        return found->second->text;
    }
    size_t length = std::strlen(text);
    auto* shared = static_cast<SharedText*>(std::malloc(offsetof(SharedText, text) + length + 1));
    if (!shared)
        return nullptr;
    shared->users = 1;
    std::memcpy(shared->text, text, length + 1);
    try {
        texts.emplace(std::string_view(shared->text, length), shared);
    } catch (const std::bad_alloc&) {
        std::free(shared);
        return nullptr;
    }
    return shared->text;
}

void release_text(const char* text) {
    SharedText* shared = shared_of(text);
    if (--shared->users != 0)
        return;
    shared_texts().erase(std::string_view(shared->text));
    std::free(shared);
}

bool holds_secret(const StoredRecord* record, const StoredSlot& slot) {
    return record->table == KorvanTableAccounts && slot.attribute == KorvanAttrSecretKey &&
           slot.type == KorvanTypeString && slot.value.pointer;
}

void free_slot(const StoredRecord* record, StoredSlot& slot) {
    // Secret access keys do not outlive their record.
    if (holds_secret(record, slot))
        OPENSSL_cleanse(slot.value.pointer, std::strlen(static_cast<char*>(slot.value.pointer)));
    if (slot.storage == Shared)
        release_text(static_cast<const char*>(slot.value.pointer));
    else if (slot.storage == Owned)
        value_free(slot.type, slot.value.pointer);
    slot.value.pointer = nullptr;
    slot.storage = Inline;
}

// The stored value as value.h passes it: the scalar's address, or the pointer.
const void* stored_value(const StoredSlot& slot) {
    return is_scalar(slot.type) ? static_cast<const void*>(&slot.value.bits) : slot.value.pointer;
}

StoredSlot* find_slot(const StoredRecord* record, int attribute) {
    for (uint16_t i = 0; i < record->count; ++i) {
        if (record->entries[i].attribute == attribute)
            return &record->entries[i];
    }
    return nullptr;
}

size_t scalar_size(int type) {
    switch (type) {
    case KorvanTypeReference: return sizeof(uint32_t);
    case KorvanTypeInt: return sizeof(int32_t);
    case KorvanTypeDouble: return sizeof(double);
    case KorvanTypePointer: return sizeof(void*);
    default: return sizeof(uint64_t);
    }
}

// Fills slot with a copy of source (see store/value.h); on failure the slot
// holds nothing that needs freeing.
int fill_slot(StoredSlot& slot, int attribute, int type, const void* source) {
    slot.attribute = static_cast<uint8_t>(attribute);
    slot.type = static_cast<uint8_t>(type);
    slot.value.bits = 0;
    slot.storage = Inline;
    if (is_scalar(type)) {
        if (!source)
            return KorvanErrorInvalidArgument;
        std::memcpy(&slot.value.bits, source, scalar_size(type));
        return KorvanErrorNone;
    }
    if (type == KorvanTypeString && source && shares_text(attribute)) {
        const char* shared = share_text(static_cast<const char*>(source));
        if (!shared)
            return KorvanErrorNoMemory;
        slot.value.pointer = const_cast<char*>(shared);
        slot.storage = Shared;
        return KorvanErrorNone;
    }
    int rc = value_clone(type, source, &slot.value.pointer);
    slot.storage = rc == KorvanErrorNone ? Owned : Inline;
    return rc;
}

} // namespace

StoredRecord* stored_from_record(const KorvanRecord* record) {
    size_t slots = 0;
    size_t texts = 0;
    for (int a = 1; a < KORVAN_ATTRIBUTE_SLOTS; ++a) {
        int type = record->types[a];
        if (type == KorvanTypeNone)
            continue;
        ++slots;
        if (type == KorvanTypeString && record->values[a] && !shares_text(a))
            texts += std::strlen(static_cast<const char*>(record->values[a])) + 1;
    }
    const size_t slotBytes = sizeof(StoredRecord) + slots * sizeof(StoredSlot);
    auto* stored = static_cast<StoredRecord*>(std::malloc(slotBytes + texts));
    if (!stored)
        return nullptr;
    stored->table = record->table;
    stored->id = record->id;
    stored->count = 0;
    stored->capacity = static_cast<uint16_t>(slots);
    stored->entries = reinterpret_cast<StoredSlot*>(stored + 1);
    char* text = reinterpret_cast<char*>(stored) + slotBytes;
    for (int a = 1; a < KORVAN_ATTRIBUTE_SLOTS; ++a) {
        int type = record->types[a];
        if (type == KorvanTypeNone)
            continue;
        StoredSlot& slot = stored->entries[stored->count];
        const void* value = record->values[a];
        int rc = KorvanErrorNone;
        if (type == KorvanTypeString && value && !shares_text(a)) {
            size_t size = std::strlen(static_cast<const char*>(value)) + 1;
            std::memcpy(text, value, size);
            slot.attribute = static_cast<uint8_t>(a);
            slot.type = static_cast<uint8_t>(type);
            slot.storage = Tail;
            slot.value.pointer = text;
            text += size;
        } else {
            rc = fill_slot(slot, a, type, value);
        }
        if (rc != KorvanErrorNone) {
            stored_free(stored);
            return nullptr;
        }
        ++stored->count;
    }
    return stored;
}

void stored_free(StoredRecord* record) {
    if (!record)
        return;
    for (uint16_t i = 0; i < record->count; ++i)
        free_slot(record, record->entries[i]);
    if (record->entries != reinterpret_cast<StoredSlot*>(record + 1))
        std::free(record->entries);
    std::free(record);
}

int stored_copy_out(KorvanRecord* dst, const StoredRecord* src) {
    dst->table = src->table;
    dst->id = src->id;
    for (uint16_t i = 0; i < src->count; ++i) {
        const StoredSlot& slot = src->entries[i];
        const void* value = stored_value(slot);
        if (!value)
            continue;
        int rc = value_clone(slot.type, value, &dst->values[slot.attribute]);
        if (rc != KorvanErrorNone) {
            record_clear(dst);
            return rc;
        }
        dst->types[slot.attribute] = slot.type;
    }
    return KorvanErrorNone;
}

const char* stored_string(const StoredRecord* record, int attribute) {
    const StoredSlot* slot = find_slot(record, attribute);
    if (!slot || slot->type != KorvanTypeString)
        return nullptr;
    return static_cast<const char*>(slot->value.pointer);
}

int record_get_value(void* out, const StoredRecord* record, int attribute, int type) {
    if (!out || !record || !attribute_in_range(attribute))
        return KorvanErrorInvalidArgument;
    const StoredSlot* slot = find_slot(record, attribute);
    if (!slot || slot->type != type)
        return KorvanErrorTypeMismatch;
    return value_read(type, stored_value(*slot), out);
}

int record_compare_value(const StoredRecord* record, int attribute, int type, const void* source) {
    if (!record || !attribute_in_range(attribute))
        return KorvanErrorInvalidArgument;
    const StoredSlot* slot = find_slot(record, attribute);
    if (!slot || slot->type != type)
        return KorvanErrorTypeMismatch;
    return value_compare(type, stored_value(*slot), source);
}

int record_set_value(StoredRecord* record, int attribute, int type, const void* source) {
    if (!record || !attribute_in_range(attribute))
        return KorvanErrorInvalidArgument;
    assert(attribute_type(attribute) == KorvanTypeNone || attribute_type(attribute) == type);
    // Copy first: the source may be the slot's own value.
    StoredSlot copy;
    int rc = fill_slot(copy, attribute, type, source);
    StoredSlot* slot = find_slot(record, attribute);
    if (slot) {
        free_slot(record, *slot);
    } else if (rc == KorvanErrorNone) {
        if (record->count == record->capacity) {
            size_t grown = record->capacity + 4u;
            auto* slots = static_cast<StoredSlot*>(std::malloc(grown * sizeof(StoredSlot)));
            if (!slots) {
                free_slot(record, copy);
                return KorvanErrorNoMemory;
            }
            std::memcpy(slots, record->entries, record->count * sizeof(StoredSlot));
            if (record->entries != reinterpret_cast<StoredSlot*>(record + 1))
                std::free(record->entries);
            record->entries = slots;
            record->capacity = static_cast<uint16_t>(grown);
        }
        slot = &record->entries[record->count++];
    }
    if (rc != KorvanErrorNone) {
        // As in the full form: a failed set leaves the slot empty.
        if (slot) {
            *slot = record->entries[--record->count];
        }
        return rc;
    }
    *slot = copy;
    return KorvanErrorNone;
}

int record_set_int(StoredRecord* record, int attribute, int32_t value) {
    return record_set_value(record, attribute, KorvanTypeInt, &value);
}
