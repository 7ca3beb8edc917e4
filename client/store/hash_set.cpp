#include "store/hash_set.h"

#include "korvan.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

namespace {
constexpr unsigned kBuckets = 256;
}

struct HashSetEntry {
    uint32_t key;
    void* value;
    HashSetEntry* prev;
    HashSetEntry* next;
};

struct HashSet {
    explicit HashSet(size_t size) : valueSize(size) {}

    size_t valueSize;
    // Entries live in the index; the buckets chain them in insertion order.
    std::unordered_map<uint32_t, HashSetEntry> index;
    HashSetEntry* head[kBuckets] = {};
    HashSetEntry* tail[kBuckets] = {};
};

HashSet* hash_set_new(size_t valueSize) {
    return new (std::nothrow) HashSet(valueSize);
}

void hash_set_free(HashSet* set) {
    delete set;
}

int hash_set_add(HashSet* set, uint32_t key, void* value) {
    try {
        auto [it, inserted] = set->index.try_emplace(key, HashSetEntry{key, value, nullptr, nullptr});
        if (!inserted)
            return KorvanErrorKeyPresent;
        HashSetEntry* entry = &it->second;
        unsigned bucket = key % kBuckets;
        entry->prev = set->tail[bucket];
        if (set->tail[bucket])
            set->tail[bucket]->next = entry;
        else
            set->head[bucket] = entry;
        set->tail[bucket] = entry;
        return KorvanErrorNone;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
}

int hash_set_find(const HashSet* set, uint32_t key, void** value) {
    auto it = set->index.find(key);
    if (it == set->index.end())
        return KorvanErrorKeyNotFound;
    if (value)
        *value = it->second.value;
    return KorvanErrorNone;
}

bool hash_set_contains(const HashSet* set, uint32_t key) {
    return set->index.count(key) != 0;
}

int hash_set_remove(HashSet* set, uint32_t key, void** value) {
    auto it = set->index.find(key);
    if (it == set->index.end())
        return KorvanErrorKeyNotFound;
    HashSetEntry* entry = &it->second;
    unsigned bucket = key % kBuckets;
    if (entry->prev)
        entry->prev->next = entry->next;
    else
        set->head[bucket] = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    else
        set->tail[bucket] = entry->prev;
    if (value)
        *value = entry->value;
    set->index.erase(it);
    return KorvanErrorNone;
}

size_t hash_set_count(const HashSet* set) {
    return set->index.size();
}

size_t hash_set_value_size(const HashSet* set) {
    return set->valueSize;
}

void hash_set_iterate(const HashSet* set, HashSetIterator* iterator) {
    iterator->set = set;
    iterator->bucket = 0;
    iterator->next = set->head[0];
}

bool hash_set_next(HashSetIterator* iterator, uint32_t* key, void** value) {
    while (!iterator->next) {
        if (++iterator->bucket >= kBuckets)
            return false;
        iterator->next = iterator->set->head[iterator->bucket];
    }
    const HashSetEntry* entry = iterator->next;
    iterator->next = entry->next;
    if (key)
        *key = entry->key;
    if (value)
        *value = entry->value;
    return true;
}

int hash_set_values(const HashSet* set, void** values, size_t* count) {
    *values = nullptr;
    *count = 0;
    size_t n = set->index.size();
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
    size_t n = set->index.size();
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
