// Id-keyed hash set used for every table, child set, seen set and result set.
//
// Iteration order is part of the behaviour callers see: 256 buckets visited
// in order (the bucket of a key is key % 256), each bucket in the order its
// entries were added. An open-addressing index on the side makes find, add
// and remove O(1) on average however many entries a bucket holds; entries
// sit in fixed chunks, about 40 bytes each with their index slot.
#ifndef KORVAN_STORE_HASH_SET_H
#define KORVAN_STORE_HASH_SET_H

#include <cstddef>
#include <cstdint>

struct HashSet;
struct HashSetEntry;

// The iterator has already moved on when it returns an entry, so the entry
// just returned may be removed during the iteration.
struct HashSetIterator {
    const HashSet* set;
    unsigned bucket;
    const HashSetEntry* next;
};

// valueSize: bytes copied out per value by hash_set_values (0: values are
// not copied out). Returns null when no memory is left.
HashSet* hash_set_new(size_t valueSize);
// Frees the set and its entries, never the values they point to.
void hash_set_free(HashSet* set);

// KorvanErrorKeyPresent when the key is there already.
int hash_set_add(HashSet* set, uint32_t key, void* value);
// KorvanErrorKeyNotFound when the key is absent; value may be null.
int hash_set_find(const HashSet* set, uint32_t key, void** value);
bool hash_set_contains(const HashSet* set, uint32_t key);
// KorvanErrorKeyNotFound when the key is absent; value may be null.
int hash_set_remove(HashSet* set, uint32_t key, void** value);
size_t hash_set_count(const HashSet* set);
size_t hash_set_value_size(const HashSet* set);

// Copies every value (value-size bytes each) into one new malloc'ed array in
// iteration order; no array (null) when the set is empty.
int hash_set_values(const HashSet* set, void** values, size_t* count);
// The keys in iteration order into a new malloc'ed array (null when empty).
int hash_set_keys(const HashSet* set, uint32_t** keys, size_t* count);

void hash_set_iterate(const HashSet* set, HashSetIterator* iterator);
bool hash_set_next(HashSetIterator* iterator, uint32_t* key, void** value);

#endif
