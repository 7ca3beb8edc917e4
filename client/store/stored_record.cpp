/*
 * Keeps a record in one compact allocation: the header, then the values, then their tags, then the
 * texts of its plain strings. Each tag says which attribute its value belongs to and how it is
 * stored, and that storage decides what freeing the slot does. Records are built whole from the
 * full form, changed slot by slot, and copied out in two passes, one that adds up the bytes and
 * one that packs the values into a single block. Some strings are kept once for many records in a
 * counted map that has no lock of its own, so calls that touch records must not overlap.
 */
#include "store/stored_record.h"

#include "store/attributes.h"
#include "store/record.h"
#include "store/store_memory.h"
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
    // Also the state of a slot that holds nothing to free, after free_value or a failed fill.
    Inline = 0, // a scalar in value.bits
    Tail = 1,   // a string in the record's own allocation
    Shared = 2, // a string of the shared texts
    Owned = 3,  // a separate allocation (value_clone), freed with the slot
};

// Strings that repeat across the records of a listing are kept once.
bool shares_text(int attribute) {
    // Both passes of stored_from_record ask this: a text counted for the tail in the first has to
    // be written there in the second, and a shared one in neither.
    return attribute == KorvanAttrOwnerId || attribute == KorvanAttrOwnerName;
}

bool is_scalar(int type) {
    return type == KorvanTypeReference || type == KorvanTypeTime || type == KorvanTypeInt ||
           type == KorvanTypeUInt || type == KorvanTypeDouble || type == KorvanTypePointer;
}

// One allocation holds the count and the text, so a slot needs only the text pointer to reach
// both.
struct SharedText {
    size_t users;
    char text[1];
};

// The keys point into the SharedText blocks themselves, so an entry has to leave the map before
// its block is freed.
std::unordered_map<std::string_view, SharedText*>& shared_texts() {
    static std::unordered_map<std::string_view, SharedText*> texts;
    return texts;
}

// Steps back from the text to the start of its block. Valid only for pointers that share_text
// returned.
SharedText* shared_of(const char* text) {
    return reinterpret_cast<SharedText*>(const_cast<char*>(text) - offsetof(SharedText, text));
}

// Looks the text up by content and returns one address for equal texts; the copy code relies on
// this to spot repeats by pointer alone. Every successful call adds one user and needs one
// release_text.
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
        // The key views the block's own copy, not the caller's text, which may go away after the
        // call.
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
    // Erased first, because the map still reads the key's characters, which lie in the block freed
    // next.
    shared_texts().erase(std::string_view(shared->text));
    std::free(shared);
}

// The tags begin after capacity values, not after count: with capacity 5 and count 3, the first
// tag follows the fifth value. Changing the capacity therefore means moving the tags.
StoredTag* tags_of(const StoredRecord* record) {
    return reinterpret_cast<StoredTag*>(record->values + record->capacity);
}

// Where the values start in a record that has not grown. Comparing record->values with this tells
// whether they sit in a separate allocation that has to be freed.
StoredValue* own_tail(const StoredRecord* record) {
    return reinterpret_cast<StoredValue*>(const_cast<StoredRecord*>(record) + 1);
}

bool holds_secret(const StoredRecord* record, const StoredTag& tag, const StoredValue& value) {
    return record->table == KorvanTableAccounts && tag.attribute == KorvanAttrSecretKey &&
           tag.type == KorvanTypeString && value.pointer;
}

// Frees by storage. A tail string has nothing to free: its bytes stay unused in the record's
// allocation until the record goes, which is why a secret is wiped here even when it is only
// replaced. The slot ends up empty and Inline, so a second call on it does nothing.
void free_value(const StoredRecord* record, StoredTag& tag, StoredValue& value) {
    // Secret access keys do not outlive their record.
    if (holds_secret(record, tag, value))
        OPENSSL_cleanse(value.pointer, std::strlen(static_cast<char*>(value.pointer)));
    if (tag.storage == Shared)
        release_text(static_cast<const char*>(value.pointer));
    else if (tag.storage == Owned)
        value_free(tag.type, value.pointer);
    value.pointer = nullptr;
    tag.storage = Inline;
}

// The stored value as value.h passes it: the scalar's address, or the pointer.
const void* stored_value(const StoredTag& tag, const StoredValue& value) {
    return is_scalar(tag.type) ? static_cast<const void*>(&value.bits) : value.pointer;
}

// The slot number of the attribute, -1 when the record has none.
int find_slot(const StoredRecord* record, int attribute) {
    const StoredTag* tags = tags_of(record);
    for (int i = 0; i < record->count; ++i) {
        if (tags[i].attribute == attribute)
            return i;
    }
    return -1;
}

// The number of bytes to read at the caller's address; reading 8 for an int32_t would run past it.
size_t scalar_size(int type) {
    switch (type) {
    case KorvanTypeReference: return sizeof(uint32_t);
    case KorvanTypeInt: return sizeof(int32_t);
    case KorvanTypeDouble: return sizeof(double);
    case KorvanTypePointer: return sizeof(void*);
    default: return sizeof(uint64_t);
    }
}

// Fills a slot with a copy of source (see store/value.h); on failure it
// holds nothing that needs freeing.
int fill_slot(StoredTag& tag, StoredValue& value, int attribute, int type, const void* source) {
    tag.attribute = static_cast<uint8_t>(attribute);
    tag.type = static_cast<uint8_t>(type);
    tag.storage = Inline;
    // Cleared first, because a 4-byte scalar fills only part of the bits and copies write out all
    // 8 bytes.
    value.bits = 0;
    if (is_scalar(type)) {
        if (!source)
            return KorvanErrorInvalidArgument;
        std::memcpy(&value.bits, source, scalar_size(type));
        return KorvanErrorNone;
    }
    // The slot becomes one user of the shared text, which free_value gives back.
    if (type == KorvanTypeString && source && shares_text(attribute)) {
        const char* shared = share_text(static_cast<const char*>(source));
        if (!shared)
            return KorvanErrorNoMemory;
        value.pointer = const_cast<char*>(shared);
        tag.storage = Shared;
        return KorvanErrorNone;
    }
    int rc = value_clone(type, source, &value.pointer);
    tag.storage = rc == KorvanErrorNone ? Owned : Inline;
    return rc;
}

// Room for one more slot: the values and tags move to a larger allocation.
bool grow(StoredRecord* record) {
    const unsigned grown = record->capacity + 4u;
    if (grown > 255)
        return false;
    auto* values = static_cast<StoredValue*>(
        std::malloc(grown * (sizeof(StoredValue) + sizeof(StoredTag))));
    if (!values)
        return false;
    std::memcpy(values, record->values, record->count * sizeof(StoredValue));
    // Copied apart from the values, since the tags start further along in the larger allocation.
    std::memcpy(reinterpret_cast<StoredTag*>(values + grown), tags_of(record),
                record->count * sizeof(StoredTag));
    // The first values are part of the record's own allocation and cannot be freed alone; only
    // those of an earlier growth can.
    if (record->values != own_tail(record))
        std::free(record->values);
    record->values = values;
    record->capacity = static_cast<uint8_t>(grown);
    return true;
}

// Records of up to 255 blocks live in the store's memory.
constexpr size_t kRecordBlock = 16;

StoredRecord* new_record(size_t bytes) {
    // Rounds up to whole blocks: 100 bytes take 7 blocks, or 112 bytes. The limit of 255 blocks is
    // 4080 bytes.
    const size_t blocks = (bytes + kRecordBlock - 1) / kRecordBlock;
    auto* record = static_cast<StoredRecord*>(
        blocks <= UINT8_MAX ? store_memory_new(blocks * kRecordBlock) : std::malloc(bytes));
    // The block count lets stored_free pass back the size the memory was taken with; 0 marks a
    // record that came from malloc.
    if (record)
        record->blocks = blocks <= UINT8_MAX ? static_cast<uint8_t>(blocks) : 0;
    return record;
}

} // namespace

// The first pass counts the slots and the bytes of tail strings, so that one allocation fits them
// all; the second fills it. The caller's record is only read. Returns null when memory runs out or
// a value cannot be stored, with everything made so far freed.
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
    const size_t slotBytes =
        sizeof(StoredRecord) + slots * (sizeof(StoredValue) + sizeof(StoredTag));
    StoredRecord* stored = new_record(slotBytes + texts);
    if (!stored)
        return nullptr;
    stored->table = static_cast<uint8_t>(record->table);
    stored->id = record->id;
    stored->count = 0;
    // Capacity and values have to be set before tags_of, which works out the tags' place from
    // both.
    stored->capacity = static_cast<uint8_t>(slots);
    stored->values = own_tail(stored);
    StoredTag* tags = tags_of(stored);
    // Texts come last because characters need no alignment, while the values and tags before them
    // do.
    char* text = reinterpret_cast<char*>(stored) + slotBytes;
    for (int a = 1; a < KORVAN_ATTRIBUTE_SLOTS; ++a) {
        int type = record->types[a];
        if (type == KorvanTypeNone)
            continue;
        StoredTag& tag = tags[stored->count];
        StoredValue& value = stored->values[stored->count];
        const void* source = record->values[a];
        int rc = KorvanErrorNone;
        if (type == KorvanTypeString && source && !shares_text(a)) {
            size_t size = std::strlen(static_cast<const char*>(source)) + 1;
            std::memcpy(text, source, size);
            tag = StoredTag{static_cast<uint8_t>(a), static_cast<uint8_t>(type), Tail};
            value.pointer = text;
            text += size;
        } else {
            rc = fill_slot(tag, value, a, type, source);
        }
        if (rc != KorvanErrorNone) {
            // The failed slot is not yet in count, so stored_free releases just the slots filled
            // before it.
            stored_free(stored);
            return nullptr;
        }
        ++stored->count;
    }
    return stored;
}

// Takes null. The slots are emptied before their array goes, since the shared and owned pointers
// are found only there.
void stored_free(StoredRecord* record) {
    if (!record)
        return;
    StoredTag* tags = tags_of(record);
    for (int i = 0; i < record->count; ++i)
        free_value(record, tags[i], record->values[i]);
    if (record->values != own_tail(record))
        std::free(record->values);
    if (record->blocks)
        store_memory_free(record, record->blocks * kRecordBlock);
    else
        std::free(record);
}

namespace {

// Every value of a copy starts on 8 bytes, enough for any scalar and for
// the pointers of a list.
constexpr size_t kCopyAlignment = alignof(uint64_t);

// Rounds up to a multiple of 8: 13 gives 20 with the low three bits cleared, which is 16, and 8
// stays 8.
size_t aligned(size_t bytes) {
    return (bytes + kCopyAlignment - 1) & ~(kCopyAlignment - 1);
}

// Counts the strings up to the closing null pointer and sums their bytes with terminators: for
// "ab" and "c" it returns 2 and sets texts to 5.
size_t list_length(const char* const* list, size_t* texts) {
    size_t n = 0;
    for (*texts = 0; list[n]; ++n)
        *texts += std::strlen(list[n]) + 1;
    return n;
}

// The value is read only for strings and lists, so the size pass may hand in whatever a scalar's
// slot has as pointer.
size_t packed_size(int type, const void* value) {
    switch (type) {
    case KorvanTypeString: return aligned(std::strlen(static_cast<const char*>(value)) + 1);
    case KorvanTypeStringList: {
        size_t texts = 0;
        const size_t n = list_length(static_cast<const char* const*>(value), &texts);
        // Pointers first, then the texts: two strings of 5 bytes in all, with 8-byte pointers,
        // take 3 * 8 + 5 = 29, rounded to 32.
        return aligned((n + 1) * sizeof(char*) + texts);
    }
    case KorvanTypeAddress: return aligned(KORVAN_ADDRESS_SIZE);
    case KorvanTypeBlob: return aligned(KORVAN_BLOB_SIZE);
    default: return sizeof(uint64_t);
    }
}

// The copied pointers lead to texts in the same place, so the list lives and goes with the block.
// The layout has to match the size packed_size worked out.
void pack_list(char* place, const char* const* list) {
    size_t texts = 0;
    const size_t n = list_length(list, &texts);
    auto* copy = reinterpret_cast<char**>(place);
    char* text = place + (n + 1) * sizeof(char*);
    for (size_t i = 0; i < n; ++i) {
        const size_t length = std::strlen(list[i]) + 1;
        std::memcpy(text, list[i], length);
        copy[i] = text;
        text += length;
    }
    copy[n] = nullptr;
}

// Writes the value of the slot at place, size bytes (packed_size).
void pack_value(char* place, size_t size, const StoredTag& tag, const StoredValue& value) {
    switch (tag.type) {
    case KorvanTypeStringList: pack_list(place, static_cast<const char* const*>(value.pointer)); break;
    case KorvanTypeString: std::memcpy(place, value.pointer, size); break;
    case KorvanTypeAddress: std::memcpy(place, value.pointer, KORVAN_ADDRESS_SIZE); break;
    case KorvanTypeBlob: std::memcpy(place, value.pointer, KORVAN_BLOB_SIZE); break;
    // A scalar sits at its own size at the start of the bits, the rest zero.
    default: std::memcpy(place, &value.bits, sizeof(uint64_t)); break;
    }
}

// Where the copy already holds this shared text, null when it does not.
char** copied_text(CopyTexts& texts, const char* source) {
    // Compares addresses, not contents, which is enough because equal shared texts have one
    // address. The entry's address is returned so that a text seen in the size pass, whose copy is
    // null, still counts as held.
    for (unsigned i = 0; i < CopyTexts::kSize; ++i) {
        if (texts.source[i] == source)
            return &texts.copy[i];
    }
    return nullptr;
}

// Fills the entries in turn and overwrites the oldest once all are in use. A text that was pushed
// out is simply copied again when it comes back.
void remember_text(CopyTexts& texts, const char* source, char* copy) {
    const unsigned i = texts.next++ % CopyTexts::kSize;
    texts.source[i] = source;
    texts.copy[i] = copy;
}

bool is_shared(const StoredTag& tag) {
    return tag.storage == Shared;
}

} // namespace

// Has to make the same choices as stored_copy_packed, or the block comes out the wrong size: same
// records, same order, each pass starting with its own fresh texts. The entries left here have
// null copies and must not be used for packing.
size_t stored_copy_bytes(const StoredRecord* src, CopyTexts& texts) {
    const StoredTag* tags = tags_of(src);
    size_t bytes = 0;
    for (int i = 0; i < src->count; ++i) {
        const StoredValue& value = src->values[i];
        if (!is_scalar(tags[i].type) && !value.pointer)
            continue;
        if (is_shared(tags[i])) {
            const char* text = static_cast<const char*>(value.pointer);
            if (copied_text(texts, text))
                continue;
            remember_text(texts, text, nullptr);
        }
        bytes += packed_size(tags[i].type, value.pointer);
    }
    return bytes;
}

// Packs one record at block and returns where the next one starts, so a caller can chain records
// through one block. The block has to start on 8 bytes. Slots of dst whose attribute has no value
// are not written, so dst must be cleared before. After a null return dst may be partly filled.
char* stored_copy_packed(KorvanRecord* dst, const StoredRecord* src, char* block, const char* end,
                         CopyTexts& texts) {
    dst->table = src->table;
    dst->id = src->id;
    const StoredTag* tags = tags_of(src);
    for (int i = 0; i < src->count; ++i) {
        const StoredTag& tag = tags[i];
        const StoredValue& value = src->values[i];
        if (!is_scalar(tag.type) && !value.pointer)
            continue;
        dst->types[tag.attribute] = tag.type;
        const char* text = static_cast<const char*>(value.pointer);
        if (is_shared(tag)) {
            if (char** copy = copied_text(texts, text)) {
                // Points at the copy an earlier record put in the block, so several records may
                // share this text and none can free it alone.
                dst->values[tag.attribute] = *copy;
                continue;
            }
        }
        // A string keeps its exact length here, because pack_value copies size bytes and the
        // rounded size would read past the source: "abc" copies 4 bytes, while block moves on by
        // 8.
        const size_t size = tag.type == KorvanTypeString ? std::strlen(text) + 1
                                                         : packed_size(tag.type, value.pointer);
        // Checked before writing, with the padding counted, so neither this value nor the step
        // after it passes end.
        if (aligned(size) > static_cast<size_t>(end - block))
            return nullptr;
        pack_value(block, size, tag, value);
        dst->values[tag.attribute] = block;
        if (is_shared(tag))
            remember_text(texts, text, block);
        block += aligned(size);
    }
    return block;
}

// Null when the attribute is missing, is not a string or holds a null string. The pointer is the
// stored text itself, valid until the slot is set again or the record is freed.
const char* stored_string(const StoredRecord* record, int attribute) {
    int i = find_slot(record, attribute);
    if (i < 0 || tags_of(record)[i].type != KorvanTypeString)
        return nullptr;
    return static_cast<const char*>(record->values[i].pointer);
}

int record_get_value(void* out, const StoredRecord* record, int attribute, int type) {
    if (!out || !record || !attribute_in_range(attribute))
        return KorvanErrorInvalidArgument;
    int i = find_slot(record, attribute);
    // A missing attribute and one of another type give the same result; callers that set values
    // treat both as a difference.
    if (i < 0 || tags_of(record)[i].type != type)
        return KorvanErrorTypeMismatch;
    return value_read(type, stored_value(tags_of(record)[i], record->values[i]), out);
}

int record_compare_value(const StoredRecord* record, int attribute, int type, const void* source) {
    if (!record || !attribute_in_range(attribute))
        return KorvanErrorInvalidArgument;
    int i = find_slot(record, attribute);
    if (i < 0 || tags_of(record)[i].type != type)
        return KorvanErrorTypeMismatch;
    return value_compare(type, stored_value(tags_of(record)[i], record->values[i]), source);
}

int record_set_value(StoredRecord* record, int attribute, int type, const void* source) {
    if (!record || !attribute_in_range(attribute))
        return KorvanErrorInvalidArgument;
    assert(attribute_type(attribute) == KorvanTypeNone || attribute_type(attribute) == type);
    // Copy first: the source may be the slot's own value.
    StoredTag tag;
    StoredValue value;
    // For a shared text set to itself this raises the users from 1 to 2, and freeing the old value
    // brings them back to 1, so the text is never dropped in between.
    int rc = fill_slot(tag, value, attribute, type, source);
    int i = find_slot(record, attribute);
    if (i >= 0) {
        // Done even when the copy failed: the old value goes either way, and the code below then
        // closes the gap.
        free_value(record, tags_of(record)[i], record->values[i]);
    } else if (rc == KorvanErrorNone) {
        if (record->count == record->capacity && !grow(record)) {
            // Gives back the new copy, which no slot owns yet; without this a shared text would
            // keep a user forever.
            free_value(record, tag, value);
            return KorvanErrorNoMemory;
        }
        i = record->count++;
    }
    if (rc != KorvanErrorNone) {
        // As in the full form: a failed set leaves the slot empty.
        if (i >= 0) {
            // The last slot moves into the gap, so slots have no fixed order: with five slots and
            // a failure at slot 1, slot 4 moves to 1 and four remain. When the failed slot is the
            // last, it is only dropped.
            const int last = --record->count;
            tags_of(record)[i] = tags_of(record)[last];
            record->values[i] = record->values[last];
        }
        return rc;
    }
    // The tags' place is worked out again here, since grow may have moved them. The slot now owns
    // the copy, so the local tag and value must not be freed.
    tags_of(record)[i] = tag;
    record->values[i] = value;
    return KorvanErrorNone;
}

int record_set_int(StoredRecord* record, int attribute, int32_t value) {
    return record_set_value(record, attribute, KorvanTypeInt, &value);
}
