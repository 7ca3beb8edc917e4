// Index of one string attribute over the records of a child set, so that
// the upserts' lookups by key cost O(1). Open addressing with one 8-byte
// slot per record: the value's hash beside the record id. The value itself
// stays in the record and is read from there to confirm a hash match, so a
// record's indexed value may change only between a remove and an add.
//
// A listing names its keys in ascending order. A value greater than every
// value added so far is not probed for: it waits in a list of its own,
// and a lookup of a value above them all is answered without a probe (a
// miss in a large array per key). The list goes into the slots at the
// first lookup of a smaller value, or the first removal.
//
// Every function here runs with the store lock held.
#ifndef KORVAN_STORE_STRING_INDEX_H
#define KORVAN_STORE_STRING_INDEX_H

#include "store/store_memory.h"
#include "store/stored_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StringIndexSlot {
    uint32_t hash;
    uint32_t id; // 0: free (record ids count from 1)
};

struct StringIndex {
    std::vector<StringIndexSlot, StoreAllocator<StringIndexSlot>> slots; // size 0 or a power of two
    std::vector<StringIndexSlot, StoreAllocator<StringIndexSlot>> ascending; // not in slots yet
    std::string greatest; // no value added is greater, once bounded
    bool bounded = false;
    size_t count = 0;     // in slots and in ascending
    size_t unindexed = 0; // records without a non-null string value
    bool complete = true; // false once an entry was lost to a failed allocation
};

void string_index_add(StringIndex& index, const StoredRecord* record, int attribute);
void string_index_remove(StringIndex& index, const StoredRecord* record, int attribute);
// False when the index cannot answer (some record has no string value
// there, or an entry is missing), so that only the full walk can. Otherwise
// the number of records of the table with that value and, when there are
// any, the id of one of them.
bool string_index_lookup(StringIndex& index, int table, int attribute, const char* value,
                         uint32_t* id, size_t* matches);

#endif
