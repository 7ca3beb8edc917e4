// Records and the lock-free typed access on them: getters (also public, for
// the host's copies), setters and comparisons.
#ifndef KORVAN_STORE_RECORD_H
#define KORVAN_STORE_RECORD_H

#include "korvan.h"

// A new empty record of the table with the table's next id (taken under the
// store lock); null when no memory is left or the table is unknown.
KorvanRecord* record_new(int table);
void record_free(KorvanRecord* record);
// Frees every slot of the record but not the record itself.
void record_clear(KorvanRecord* record);

// Generic forms (see store/value.h for how a source is passed).
int record_get_value(void* out, const KorvanRecord* record, int attribute, int type);
int record_set_value(KorvanRecord* record, int attribute, int type, const void* source);
int record_compare_value(const KorvanRecord* record, int attribute, int type, const void* source);

// Setters: store a copy of the value and tag the slot; a null string or
// list is stored as a tagged slot without a value. On failure the slot is
// left empty.
int record_set_ref(KorvanRecord* record, int attribute, uint32_t value);
int record_set_time(KorvanRecord* record, int attribute, korvan_time_t value);
int record_set_int(KorvanRecord* record, int attribute, int32_t value);
int record_set_uint(KorvanRecord* record, int attribute, uint64_t value);
int record_set_double(KorvanRecord* record, int attribute, double value);
int record_set_pointer(KorvanRecord* record, int attribute, void* value);
int record_set_string(KorvanRecord* record, int attribute, const char* value);
int record_set_blob(KorvanRecord* record, int attribute, const unsigned char* value);
int record_set_address(KorvanRecord* record, int attribute, const unsigned char* value);
int record_set_string_list(KorvanRecord* record, int attribute, const char* const* value);

// Comparisons: 0 equal, KorvanErrorValuesDiffer, KorvanErrorItemNotFound
// (tagged, no value), KorvanErrorTypeMismatch (no value of that type).
int record_compare_ref(const KorvanRecord* record, int attribute, uint32_t value);
int record_compare_time(const KorvanRecord* record, int attribute, korvan_time_t value);
int record_compare_int(const KorvanRecord* record, int attribute, int32_t value);
int record_compare_uint(const KorvanRecord* record, int attribute, uint64_t value);
int record_compare_double(const KorvanRecord* record, int attribute, double value);
int record_compare_pointer(const KorvanRecord* record, int attribute, void* value);
int record_compare_string(const KorvanRecord* record, int attribute, const char* value);
int record_compare_blob(const KorvanRecord* record, int attribute, const unsigned char* value);
int record_compare_address(const KorvanRecord* record, int attribute, const unsigned char* value);
int record_compare_string_list(const KorvanRecord* record, int attribute,
                               const char* const* value);

#endif
