/*
 * Files record ids under the hash of a string value and finds them again by linear probing. An add
 * compares the value with the greatest so far: the first value or a larger one joins the ascending
 * list, any other goes into the slots. Removals and lookups that must probe call settle first,
 * which empties the list into the slots. A failed allocation on these paths marks the index
 * incomplete, and lookups then decline to answer.
 */
#include "store/string_index.h"

#include "store/linear_probing.h"
#include "store/store.h"

#include <cstring>
#include <functional>
#include <new>
#include <string_view>

namespace {

uint32_t hash_of(const char* value) {
    // Cut to 32 bits, so different values can share a hash and a match is only a candidate.
    return static_cast<uint32_t>(std::hash<std::string_view>{}(value));
}

void place(StringIndex& index, const StringIndexSlot& slot) {
    const size_t mask = index.slots.size() - 1;
    size_t i = slot.hash & mask;
    // Ends only at a free slot, which reserve must have left; with 8 slots the mask takes index 7
    // on to 0.
    while (index.slots[i].id != 0)
        i = (i + 1) & mask;
    index.slots[i] = slot;
}

// Keeps the slots at most three quarters full for wanted entries; false
// when no memory is left.
bool reserve(StringIndex& index, size_t wanted) {
    const size_t grown = probing_size_for(index.slots.size(), wanted);
    if (grown == index.slots.size()) {
        // The larger array is made resident off this thread meanwhile.
        store_memory_expect(probing_size_soon(grown, wanted) * sizeof(StringIndexSlot));
        return true;
    }
    // The entries wait in old until the new array exists, so a failed allocation can swap them
    // back unharmed.
    decltype(index.slots) old;
    old.swap(index.slots);
    try {
        index.slots.assign(grown, StringIndexSlot{0, 0});
    } catch (const std::bad_alloc&) {
        index.slots.swap(old);
        return false;
    }
    for (const StringIndexSlot& slot : old) {
        if (slot.id != 0)
            place(index, slot);
    }
    return true;
}

// Every entry into the slots; false (and the index incomplete) when no
// memory is left.
bool settle(StringIndex& index) {
    if (index.ascending.empty())
        return true;
    if (!reserve(index, index.count)) {
        index.complete = false;
        return false;
    }
    for (const StringIndexSlot& slot : index.ascending)
        place(index, slot);
    // Swapping with an empty vector gives the memory back, which clear would not. greatest stays,
    // so later larger values start a new list.
    decltype(index.ascending)().swap(index.ascending);
    return true;
}

bool above_all(const StringIndex& index, const char* value) {
    return index.bounded && std::strcmp(value, index.greatest.c_str()) > 0;
}

// A value above all others joins the ascending ones, which grow as the
// slots do: the larger array is made resident ahead.
bool add_ascending(StringIndex& index, const StringIndexSlot& slot, const char* value) {
    auto& ascending = index.ascending;
    const size_t size = ascending.size();
    try {
        // At capacity 16, the add that finds 12 entries announces an array of 32 slots, and the
        // one that finds 16 allocates it.
        if (size == ascending.capacity())
            ascending.reserve(size ? size * 2 : 16);
        else if (size == ascending.capacity() * 3 / 4)
            store_memory_expect(ascending.capacity() * 2 * sizeof(StringIndexSlot));
        index.greatest = value;
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Cannot throw: the capacity was secured above, before anything was added.
    ascending.push_back(slot);
    index.bounded = true;
    return true;
}

} // namespace

void string_index_add(StringIndex& index, const StoredRecord* record, int attribute) {
    const char* value = stored_string(record, attribute);
    if (!value) {
        ++index.unindexed;
        return;
    }
    const StringIndexSlot slot{hash_of(value), record->id};
    if (!index.bounded || above_all(index, value)) {
        if (!add_ascending(index, slot, value)) {
            index.complete = false;
            return;
        }
    } else {
        // Room is needed only for what the slots hold: with count 10 and 4 in the list, that is 6
        // plus the new one, 7.
        if (!reserve(index, index.count + 1 - index.ascending.size())) {
            index.complete = false;
            return;
        }
        place(index, slot);
    }
    ++index.count;
}

void string_index_remove(StringIndex& index, const StoredRecord* record, int attribute) {
    const char* value = stored_string(record, attribute);
    if (!value) {
        --index.unindexed;
        return;
    }
    if (!settle(index) || index.slots.empty())
        return;
    const uint32_t hash = hash_of(value);
    const size_t mask = index.slots.size() - 1;
    for (size_t i = hash & mask; index.slots[i].id != 0; i = (i + 1) & mask) {
        // The id identifies the entry, since records with equal values share a hash.
        if (index.slots[i].id == record->id) {
            // Merely zeroing the slot would end later probes here and hide entries placed beyond
            // it.
            probing_erase(
                index.slots, i, [](const StringIndexSlot& slot) { return slot.id == 0; },
                [](const StringIndexSlot& slot) { return slot.hash; }, StringIndexSlot{0, 0});
            --index.count;
            return;
        }
    }
}

bool string_index_lookup(StringIndex& index, int table, int attribute, const char* value,
                         uint32_t* id, size_t* matches) {
    *id = 0;
    *matches = 0;
    if (!index.complete || index.unindexed != 0)
        return false;
    // A removal doesn't lower greatest, which stays a valid upper bound. Returning on count 0 also
    // avoids masking with an empty array.
    if (index.count == 0 || above_all(index, value))
        return true;
    if (!settle(index))
        return false;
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
            // The probe goes on to the free slot to count duplicates; id ends as the last match
            // met.
            ++*matches;
        }
    }
    return true;
}
