#include "store/hash_set.h"

#include "korvan.h"
#include "store/linear_probing.h"
#include "store/store_memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr unsigned kBuckets = 256;
constexpr uint32_t kNone = UINT32_MAX;

// Entries live in chunks that never move, so an entry's address stays valid
// while others are added; a removed entry's place is taken by the next add.
constexpr unsigned kChunkShift = 9;
constexpr uint32_t kChunkSize = 1u << kChunkShift;

// An open-addressing slot of the index: the key beside its entry number, so
// that a probe reads no entry.
struct IndexSlot {
    uint32_t key;
    uint32_t entry; // kNone: free
};

// Keys are mostly ids counted up and added in order, so runs of eight
// consecutive keys share a home of eight slots (one cache line) placed at
// random: adding a listing's ids touches a new line every eighth key. The
// low bits of an odd multiple depend on the low bits alone, one to one, so
// runs closer than the index has homes never share one: consecutive ids
// probe one slot each (folding the high bits in made clusters of hundreds).
constexpr unsigned kRunShift = 3;

uint32_t mix(uint32_t key) {
    uint32_t run = key >> kRunShift;
    run ^= run >> 16;
    run *= 0x9E3779B1u;
    return (run << kRunShift) | (key & ((1u << kRunShift) - 1));
}

} // namespace

struct HashSetEntry {
    void* value;
    uint32_t key;
    uint32_t prev; // entry numbers within the key's bucket chain
    uint32_t next;
};

namespace {

constexpr size_t kChunkBytes = sizeof(HashSetEntry) * kChunkSize;

struct ChunkFree {
    void operator()(HashSetEntry* chunk) const { store_memory_free(chunk, kChunkBytes); }
};

} // namespace

struct HashSet {
    explicit HashSet(size_t size) : valueSize(size) {
        for (unsigned b = 0; b < kBuckets; ++b)
            head[b] = tail[b] = kNone;
    }

    HashSetEntry& at(uint32_t n) { return chunks[n >> kChunkShift][n & (kChunkSize - 1)]; }
    const HashSetEntry& at(uint32_t n) const {
        return chunks[n >> kChunkShift][n & (kChunkSize - 1)];
    }

    size_t valueSize;
    size_t count = 0;
    uint32_t used = 0;      // entry numbers handed out so far
    uint32_t freed = kNone; // removed entries, chained through next
    std::vector<std::unique_ptr<HashSetEntry[], ChunkFree>> chunks;
    std::vector<IndexSlot, StoreAllocator<IndexSlot>> index; // size 0 or a power of two
    uint32_t head[kBuckets];
    uint32_t tail[kBuckets];
};

namespace {

// The index slot holding key, or the free slot where it would go.
size_t probe(const HashSet* set, uint32_t key) {
    const size_t mask = set->index.size() - 1;
    size_t i = mix(key) & mask;
    while (set->index[i].entry != kNone && set->index[i].key != key)
        i = (i + 1) & mask;
    return i;
}

// Keeps the index at most three quarters full.
bool reserve(HashSet* set, size_t wanted) {
    const size_t grown = probing_size_for(set->index.size(), wanted);
    if (grown == set->index.size()) {
        // The larger array is made resident off this thread meanwhile.
        store_memory_expect(probing_size_soon(grown, wanted) * sizeof(IndexSlot));
        return true;
    }
    decltype(set->index) old;
    old.swap(set->index);
    try {
        set->index.assign(grown, IndexSlot{0, kNone});
    } catch (const std::bad_alloc&) {
        set->index.swap(old);
        return false;
    }
    for (const IndexSlot& slot : old) {
        if (slot.entry != kNone)
            set->index[probe(set, slot.key)] = slot;
    }
    return true;
}

bool new_entry(HashSet* set, uint32_t* n) {
    if (set->freed != kNone) {
        *n = set->freed;
        set->freed = set->at(*n).next;
        return true;
    }
    if ((set->used & (kChunkSize - 1)) == 0) {
        auto* chunk = static_cast<HashSetEntry*>(store_memory_new(kChunkBytes));
        if (!chunk)
            return false;
        try {
            set->chunks.emplace_back(chunk);
        } catch (const std::bad_alloc&) {
            store_memory_free(chunk, kChunkBytes);
            return false;
        }
    }
    *n = set->used++;
    return true;
}

} // namespace

HashSet* hash_set_new(size_t valueSize) {
    return new (std::nothrow) HashSet(valueSize);
}

void hash_set_free(HashSet* set) {
    delete set;
}

int hash_set_add(HashSet* set, uint32_t key, void* value) {
    // The free slot the probe ends on takes the key, unless the index grows.
    size_t slot = set->index.empty() ? 0 : probe(set, key);
    if (!set->index.empty() && set->index[slot].entry != kNone)
        return KorvanErrorKeyPresent;
    const size_t size = set->index.size();
    uint32_t n = 0;
    if (!reserve(set, set->count + 1) || !new_entry(set, &n))
        return KorvanErrorNoMemory;
    if (set->index.size() != size)
        slot = probe(set, key);
    set->index[slot] = IndexSlot{key, n};
    HashSetEntry& entry = set->at(n);
    const unsigned bucket = key % kBuckets;
    entry = HashSetEntry{value, key, set->tail[bucket], kNone};
    if (set->tail[bucket] != kNone)
        set->at(set->tail[bucket]).next = n;
    else
        set->head[bucket] = n;
    set->tail[bucket] = n;
    ++set->count;
    return KorvanErrorNone;
}

int hash_set_find(const HashSet* set, uint32_t key, void** value) {
    if (set->index.empty())
        return KorvanErrorKeyNotFound;
    const IndexSlot& slot = set->index[probe(set, key)];
    if (slot.entry == kNone)
        return KorvanErrorKeyNotFound;
    if (value)
        *value = set->at(slot.entry).value;
    return KorvanErrorNone;
}

bool hash_set_contains(const HashSet* set, uint32_t key) {
    return !set->index.empty() && set->index[probe(set, key)].entry != kNone;
}

int hash_set_remove(HashSet* set, uint32_t key, void** value) {
    if (set->index.empty())
        return KorvanErrorKeyNotFound;
    size_t i = probe(set, key);
    uint32_t n = set->index[i].entry;
    if (n == kNone)
        return KorvanErrorKeyNotFound;
    probing_erase(
        set->index, i, [](const IndexSlot& slot) { return slot.entry == kNone; },
        [](const IndexSlot& slot) { return mix(slot.key); }, IndexSlot{0, kNone});
    HashSetEntry& entry = set->at(n);
    const unsigned bucket = key % kBuckets;
    if (entry.prev != kNone)
        set->at(entry.prev).next = entry.next;
    else
        set->head[bucket] = entry.next;
    if (entry.next != kNone)
        set->at(entry.next).prev = entry.prev;
    else
        set->tail[bucket] = entry.prev;
    if (value)
        *value = entry.value;
    // The iterator may still hold this entry's successor, never the entry.
    entry.value = nullptr;
    entry.next = set->freed;
    set->freed = n;
    --set->count;
    return KorvanErrorNone;
}

size_t hash_set_count(const HashSet* set) {
    return set->count;
}

size_t hash_set_value_size(const HashSet* set) {
    return set->valueSize;
}

void hash_set_iterate(const HashSet* set, HashSetIterator* iterator) {
    iterator->set = set;
    iterator->bucket = 0;
    iterator->next = set->head[0] != kNone ? &set->at(set->head[0]) : nullptr;
}

bool hash_set_next(HashSetIterator* iterator, uint32_t* key, void** value) {
    const HashSet* set = iterator->set;
    while (!iterator->next) {
        if (++iterator->bucket >= kBuckets)
            return false;
        uint32_t first = set->head[iterator->bucket];
        iterator->next = first != kNone ? &set->at(first) : nullptr;
    }
    const HashSetEntry* entry = iterator->next;
    iterator->next = entry->next != kNone ? &set->at(entry->next) : nullptr;
    if (key)
        *key = entry->key;
    if (value)
        *value = entry->value;
    return true;
}

int hash_set_values(const HashSet* set, void** values, size_t* count) {
    *values = nullptr;
    *count = 0;
    size_t n = set->count;
    if (n == 0)
        return KorvanErrorNone;
    auto* array = static_cast<unsigned char*>(std::malloc(n * (set->valueSize ? set->valueSize : 1)));
    if (!array)
        return KorvanErrorNoMemory;
    HashSetIterator it;
    hash_set_iterate(set, &it);
    void* value;
    size_t i = 0;
    while (hash_set_next(&it, nullptr, &value))
        std::memcpy(array + set->valueSize * i++, value, set->valueSize);
    *values = array;
    *count = n;
    return KorvanErrorNone;
}

int hash_set_keys(const HashSet* set, uint32_t** keys, size_t* count) {
    *keys = nullptr;
    *count = 0;
    size_t n = set->count;
    if (n == 0)
        return KorvanErrorNone;
    auto* array = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
    if (!array)
        return KorvanErrorNoMemory;
    HashSetIterator it;
    hash_set_iterate(set, &it);
    uint32_t key;
    size_t i = 0;
    while (hash_set_next(&it, &key, nullptr))
        array[i++] = key;
    *keys = array;
    *count = n;
    return KorvanErrorNone;
}
