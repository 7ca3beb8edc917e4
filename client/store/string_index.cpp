#include "store/string_index.h"

#include "store/linear_probing.h"
#include "store/store.h"

#include <cstring>
#include <functional>
#include <new>
#include <string_view>

namespace {

uint32_t hash_of(const char* value) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(value));
}

// Keeps the slots at most three quarters full; false when no memory is left.
bool reserve(StringIndex& index, size_t wanted) {
    const size_t grown = probing_size_for(index.slots.size(), wanted);
    if (grown == index.slots.size()) {
        // The larger array is made resident off this thread meanwhile.
        store_memory_expect(probing_size_soon(grown, wanted) * sizeof(StringIndexSlot));
        return true;
    }
    decltype(index.slots) old;
    old.swap(index.slots);
    try {
        index.slots.assign(grown, StringIndexSlot{0, 0});
    } catch (const std::bad_alloc&) {
        index.slots.swap(old);
        return false;
    }
    const size_t mask = grown - 1;
    for (const StringIndexSlot& slot : old) {
        if (slot.id == 0)
            continue;
        size_t i = slot.hash & mask;
        while (index.slots[i].id != 0)
            i = (i + 1) & mask;
        index.slots[i] = slot;
    }
    return true;
}

} // namespace

void string_index_add(StringIndex& index, const StoredRecord* record, int attribute) {
    const char* value = stored_string(record, attribute);
    if (!value) {
        ++index.unindexed;
        return;
    }
    if (!reserve(index, index.count + 1)) {
        index.complete = false;
        return;
    }
    const uint32_t hash = hash_of(value);
    const size_t mask = index.slots.size() - 1;
    size_t i = hash & mask;
    while (index.slots[i].id != 0)
        i = (i + 1) & mask;
    index.slots[i] = StringIndexSlot{hash, record->id};
    ++index.count;
}

void string_index_remove(StringIndex& index, const StoredRecord* record, int attribute) {
    const char* value = stored_string(record, attribute);
    if (!value) {
        --index.unindexed;
        return;
    }
    if (index.slots.empty())
        return;
    const uint32_t hash = hash_of(value);
    const size_t mask = index.slots.size() - 1;
    for (size_t i = hash & mask; index.slots[i].id != 0; i = (i + 1) & mask) {
        if (index.slots[i].id == record->id) {
            probing_erase(
                index.slots, i, [](const StringIndexSlot& slot) { return slot.id == 0; },
                [](const StringIndexSlot& slot) { return slot.hash; }, StringIndexSlot{0, 0});
            --index.count;
            return;
        }
    }
}

bool string_index_lookup(const StringIndex& index, int table, int attribute, const char* value,
                         uint32_t* id, size_t* matches) {
    *id = 0;
    *matches = 0;
    if (!index.complete || index.unindexed != 0)
        return false;
    if (index.slots.empty())
        return true;
    const uint32_t hash = hash_of(value);
    const size_t mask = index.slots.size() - 1;
    for (size_t i = hash & mask; index.slots[i].id != 0; i = (i + 1) & mask) {
        const StringIndexSlot& slot = index.slots[i];
        if (slot.hash != hash)
            continue;
        StoredRecord* record = nullptr;
        if (store_find(table, slot.id, &record) != KorvanErrorNone)
            continue;
        const char* indexed = stored_string(record, attribute);
        if (indexed && std::strcmp(indexed, value) == 0) {
            *id = slot.id;
            ++*matches;
        }
    }
    return true;
}
