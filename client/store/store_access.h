// Typed access to store records by table and id, under the store lock:
// reads, set-with-notify, comparisons and child queries.
#ifndef KORVAN_STORE_STORE_ACCESS_H
#define KORVAN_STORE_STORE_ACCESS_H

#include "korvan.h"

#include <cstddef>

// Lock-free forms, for code that holds the store lock (copy-out, hooks).
int store_read_typed(void* out, int table, uint32_t id, int type, int attribute);
int store_compare_typed(int table, uint32_t id, int type, int attribute, const void* source);

// Generic locked forms (see store/value.h for how a source is passed).
int store_get_value(void* out, int table, uint32_t id, int attribute, int type);
// Stores the value when it differs and then, with the lock still held,
// raises the table's change notification with the record's parent id.
int store_set_value(int table, uint32_t id, int attribute, int type, const void* source,
                    void* userdata);
// store_set_value, under one lock, for every slot of values that holds a
// value (sources as a record built for store_insert_new holds them) on the
// record id of values' table; values' own id is not used.
int store_refresh_values(const KorvanRecord* values, uint32_t id, void* userdata);
int store_compare_value(int table, uint32_t id, int attribute, int type, const void* source);
// The ids of the parent's records whose attribute equals the value, in
// iteration order (malloc'ed; null when none). KorvanErrorKeyNotFound when
// the parent has no child set; a child without a value of that type ends
// the query with KorvanErrorTypeMismatch.
int store_find_ids_value(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                         int attribute, int type, const void* source);

int store_get_ref(uint32_t* value, int table, uint32_t id, int attribute);
int store_get_time(korvan_time_t* value, int table, uint32_t id, int attribute);
int store_get_int(int32_t* value, int table, uint32_t id, int attribute);
int store_get_uint(uint64_t* value, int table, uint32_t id, int attribute);
int store_get_double(double* value, int table, uint32_t id, int attribute);
int store_get_pointer(void** value, int table, uint32_t id, int attribute);
int store_get_string(char** value, int table, uint32_t id, int attribute);
int store_get_blob(unsigned char* value, int table, uint32_t id, int attribute);
int store_get_address(unsigned char* value, int table, uint32_t id, int attribute);
int store_get_string_list(char*** value, int table, uint32_t id, int attribute);

int store_set_ref(int table, uint32_t id, int attribute, uint32_t value, void* userdata);
int store_set_time(int table, uint32_t id, int attribute, korvan_time_t value, void* userdata);
int store_set_int(int table, uint32_t id, int attribute, int32_t value, void* userdata);
int store_set_uint(int table, uint32_t id, int attribute, uint64_t value, void* userdata);
int store_set_double(int table, uint32_t id, int attribute, double value, void* userdata);
int store_set_pointer(int table, uint32_t id, int attribute, void* value, void* userdata);
int store_set_string(int table, uint32_t id, int attribute, const char* value, void* userdata);
int store_set_blob(int table, uint32_t id, int attribute, const unsigned char* value,
                   void* userdata);
int store_set_address(int table, uint32_t id, int attribute, const unsigned char* value,
                      void* userdata);
int store_set_string_list(int table, uint32_t id, int attribute, const char* const* value,
                          void* userdata);

int store_compare_ref(int table, uint32_t id, int attribute, uint32_t value);
int store_compare_time(int table, uint32_t id, int attribute, korvan_time_t value);
int store_compare_int(int table, uint32_t id, int attribute, int32_t value);
int store_compare_uint(int table, uint32_t id, int attribute, uint64_t value);
int store_compare_double(int table, uint32_t id, int attribute, double value);
int store_compare_pointer(int table, uint32_t id, int attribute, void* value);
int store_compare_string(int table, uint32_t id, int attribute, const char* value);
int store_compare_blob(int table, uint32_t id, int attribute, const unsigned char* value);
int store_compare_address(int table, uint32_t id, int attribute, const unsigned char* value);
int store_compare_string_list(int table, uint32_t id, int attribute, const char* const* value);

int store_find_ids_ref(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                       int attribute, uint32_t value);
int store_find_ids_time(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                        int attribute, korvan_time_t value);
int store_find_ids_int(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                       int attribute, int32_t value);
int store_find_ids_uint(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                        int attribute, uint64_t value);
int store_find_ids_double(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                          int attribute, double value);
int store_find_ids_pointer(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                           int attribute, void* value);
int store_find_ids_string(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                          int attribute, const char* value);
int store_find_ids_blob(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                        int attribute, const unsigned char* value);
int store_find_ids_address(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                           int attribute, const unsigned char* value);
int store_find_ids_string_list(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                               int attribute, const char* const* value);

#endif
