// The form records take inside the store: only the slots that are set, in
// attribute order, scalars held in the slot itself, and the strings given at
// insertion in the same allocation (values that repeat across a listing,
// like the owner, are kept once for all records). KorvanRecord with its 64
// slots is only the form records are built in and copied out to.
//
// Every function here runs with the store lock held.
#ifndef KORVAN_STORE_STORED_RECORD_H
#define KORVAN_STORE_STORED_RECORD_H

#include "korvan.h"

#include <cstddef>
#include <cstdint>

// A slot's value: a scalar copied in at its own size, or a pointer to a
// string (null: tagged without a value), a list or a buffer.
union StoredValue {
    uint64_t bits;
    void* pointer;
};

// What a slot holds and how (stored_record.cpp).
struct StoredTag {
    uint8_t attribute;
    uint8_t type;
    uint8_t storage;
};

// Laid out as this header, then the values of capacity slots, their tags,
// and the strings; once the slots outgrow the record's own tail they move
// to an allocation of their own (values, then tags), the strings stay.
struct StoredRecord {
    uint32_t id;
    uint8_t table;
    uint8_t count;
    uint8_t capacity;
    uint8_t blocks; // its size in the store's memory, 0: malloc'ed (store_memory.h)
    StoredValue* values;
};

// The stored form of a built record (which stays the caller's); null when
// no memory is left.
StoredRecord* stored_from_record(const KorvanRecord* record);
void stored_free(StoredRecord* record);
// Copies of the host: the record's present values packed one after the
// other into a block that the copies share (a string slot without a value
// is left out). A text of the shared texts (an owner) is packed once for
// all the records of a copy that name it; CopyTexts remembers where, and
// one CopyTexts serves one walk over the records. stored_copy_bytes is the
// room the values take; stored_copy_packed fills the empty record dst
// (same table and id), writes the values at block and returns where the
// next record's values go, or null when they would pass end.
struct CopyTexts {
    static constexpr unsigned kSize = 4;
    const char* source[kSize] = {};
    char* copy[kSize] = {};
    unsigned next = 0;
};
size_t stored_copy_bytes(const StoredRecord* src, CopyTexts& texts);
char* stored_copy_packed(KorvanRecord* dst, const StoredRecord* src, char* block, const char* end,
                         CopyTexts& texts);
// The string of a string slot (null when absent or tagged without a value).
const char* stored_string(const StoredRecord* record, int attribute);

// The typed access of store/record.h on the stored form; same results.
int record_get_value(void* out, const StoredRecord* record, int attribute, int type);
int record_set_value(StoredRecord* record, int attribute, int type, const void* source);
int record_compare_value(const StoredRecord* record, int attribute, int type, const void* source);
int record_set_int(StoredRecord* record, int attribute, int32_t value);

#endif
