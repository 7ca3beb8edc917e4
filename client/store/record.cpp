/*
 * Creates and frees records and gives typed access to their attributes, each slot being a value
 * pointer beside a type tag. The public getters, the setters and the comparisons are thin wrappers
 * that fix the type and hand over to record_get_value, record_set_value or record_compare_value.
 * Those three check the arguments and leave the work on the value itself to value_read,
 * value_clone and value_compare. The tag decides how a slot is read and freed, so pointer and tag
 * have to change together.
 */
#include "store/record.h"

#include "store/attributes.h"
#include "store/store.h"
#include "store/value.h"

#include <openssl/crypto.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

KorvanRecord* record_new(int table) {
    uint32_t id = 0;
    // The id is drawn before the memory is allocated, and it is not handed back here when the
    // allocation fails.
    if (store_next_id(table, &id) != KorvanErrorNone)
        return nullptr;
    // Zeroed, so each value pointer starts out null.
    auto* record = static_cast<KorvanRecord*>(std::calloc(1, sizeof(KorvanRecord)));
    if (!record)
        return nullptr;
    record->table = table;
    record->id = id;
    return record;
}

// Empties every slot but keeps the record itself with its table and id, so it can be filled again.
// record_free runs this before it gives up the record's own memory.
void record_clear(KorvanRecord* record) {
    // Secret access keys do not outlive their record or copy.
    if (record->table == KorvanTableAccounts && record->types[KorvanAttrSecretKey] == KorvanTypeString) {
        // This has to come before the loop, which frees the string. The length is found from the
        // terminator: a key of 40 characters has 40 bytes overwritten.
        if (auto* secret = static_cast<char*>(record->values[KorvanAttrSecretKey]))
            OPENSSL_cleanse(secret, std::strlen(secret));
    }
    for (int a = 0; a < KORVAN_ATTRIBUTE_SLOTS; ++a) {
        if (record->types[a] != KorvanTypeNone)
            value_free(record->types[a], record->values[a]);
        // Pointer and tag are reset together, so clearing a record twice frees nothing a second
        // time.
        record->values[a] = nullptr;
        record->types[a] = KorvanTypeNone;
    }
}

void record_free(KorvanRecord* record) {
    if (!record)
        return;
    record_clear(record);
    std::free(record);
}

// out must point to the C type that belongs to the type argument. The compiler cannot check that
// through a void pointer; the typed getters below pair the two.
int record_get_value(void* out, const KorvanRecord* record, int attribute, int type) {
    if (!out || !record || !attribute_in_range(attribute))
        return KorvanErrorInvalidArgument;
    // The tag must match exactly, with no conversion: a slot holding KorvanTypeInt but read as
    // KorvanTypeUInt is a mismatch even if the number would fit. A cleared slot carries
    // KorvanTypeNone, so a typed read of it ends here as well.
    if (record->types[attribute] != type)
        return KorvanErrorTypeMismatch;
    return value_read(type, record->values[attribute], out);
}

int record_set_value(KorvanRecord* record, int attribute, int type, const void* source) {
    if (!record || !attribute_in_range(attribute))
        return KorvanErrorInvalidArgument;
    // Checked only in builds with assertions enabled. An attribute for which attribute_type gives
    // KorvanTypeNone accepts a value of any type.
    assert(attribute_type(attribute) == KorvanTypeNone || attribute_type(attribute) == type);
    // Copy first: the source may be the slot's own value.
    void* copy = nullptr;
    int rc = value_clone(type, source, &copy);
    // Done even when the clone failed, and by the old tag, which may differ from the new type. A
    // caller that gets an error therefore finds the slot empty, not unchanged.
    if (record->types[attribute] != KorvanTypeNone)
        value_free(record->types[attribute], record->values[attribute]);
    record->values[attribute] = copy;
    record->types[attribute] = rc == KorvanErrorNone ? type : KorvanTypeNone;
    return rc;
}

// Error codes and the outcome of value_compare come back through the same int; the outcome is
// passed on as it is.
int record_compare_value(const KorvanRecord* record, int attribute, int type, const void* source) {
    if (!record || !attribute_in_range(attribute))
        return KorvanErrorInvalidArgument;
    if (record->types[attribute] != type)
        return KorvanErrorTypeMismatch;
    return value_compare(type, record->values[attribute], source);
}

// ---- Getters (public) ------------------------------------------------------

extern "C" {

// Either pointer may be null in these getters: record_get_value tests both before use and returns
// KorvanErrorInvalidArgument.
int korvan_record_get_ref(uint32_t* value, const KorvanRecord* record, int attribute) {
    return record_get_value(value, record, attribute, KorvanTypeReference);
}
int korvan_record_get_time(korvan_time_t* value, const KorvanRecord* record, int attribute) {
    return record_get_value(value, record, attribute, KorvanTypeTime);
}
int korvan_record_get_int(int32_t* value, const KorvanRecord* record, int attribute) {
    return record_get_value(value, record, attribute, KorvanTypeInt);
}
int korvan_record_get_uint(uint64_t* value, const KorvanRecord* record, int attribute) {
    return record_get_value(value, record, attribute, KorvanTypeUInt);
}
int korvan_record_get_double(double* value, const KorvanRecord* record, int attribute) {
    return record_get_value(value, record, attribute, KorvanTypeDouble);
}
int korvan_record_get_pointer(void** value, const KorvanRecord* record, int attribute) {
    return record_get_value(value, record, attribute, KorvanTypePointer);
}
int korvan_record_get_string(char** value, const KorvanRecord* record, int attribute) {
    return record_get_value(value, record, attribute, KorvanTypeString);
}
int korvan_record_get_blob(unsigned char* value, const KorvanRecord* record, int attribute) {
    return record_get_value(value, record, attribute, KorvanTypeBlob);
}
int korvan_record_get_address(unsigned char* value, const KorvanRecord* record, int attribute) {
    return record_get_value(value, record, attribute, KorvanTypeAddress);
}
int korvan_record_get_string_list(char*** value, const KorvanRecord* record, int attribute) {
    return record_get_value(value, record, attribute, KorvanTypeStringList);
}

} // extern "C"

// ---- Setters ----------------------------------------------------------------

int record_set_ref(KorvanRecord* record, int attribute, uint32_t value) {
    // The address passed on is that of a parameter, which is gone after the return, so the slot
    // must keep the clone and never source itself.
    return record_set_value(record, attribute, KorvanTypeReference, &value);
}
int record_set_time(KorvanRecord* record, int attribute, korvan_time_t value) {
    return record_set_value(record, attribute, KorvanTypeTime, &value);
}
int record_set_int(KorvanRecord* record, int attribute, int32_t value) {
    return record_set_value(record, attribute, KorvanTypeInt, &value);
}
int record_set_uint(KorvanRecord* record, int attribute, uint64_t value) {
    return record_set_value(record, attribute, KorvanTypeUInt, &value);
}
int record_set_double(KorvanRecord* record, int attribute, double value) {
    return record_set_value(record, attribute, KorvanTypeDouble, &value);
}
int record_set_pointer(KorvanRecord* record, int attribute, void* value) {
    // The pointer is itself the value here, so its address goes down, as for a number.
    return record_set_value(record, attribute, KorvanTypePointer, &value);
}
int record_set_string(KorvanRecord* record, int attribute, const char* value) {
    // Strings, blobs, addresses and string lists are already passed by pointer and go down as they
    // are; taking the address once more would hand value_clone the wrong level.
    return record_set_value(record, attribute, KorvanTypeString, value);
}
int record_set_blob(KorvanRecord* record, int attribute, const unsigned char* value) {
    return record_set_value(record, attribute, KorvanTypeBlob, value);
}
int record_set_address(KorvanRecord* record, int attribute, const unsigned char* value) {
    return record_set_value(record, attribute, KorvanTypeAddress, value);
}
int record_set_string_list(KorvanRecord* record, int attribute, const char* const* value) {
    return record_set_value(record, attribute, KorvanTypeStringList, value);
}

// ---- Comparisons --------------------------------------------------------------

int record_compare_ref(const KorvanRecord* record, int attribute, uint32_t value) {
    // Source takes the same form as in the matching setter: the address of a scalar, but the
    // caller's own pointer for strings, blobs, addresses and lists.
    return record_compare_value(record, attribute, KorvanTypeReference, &value);
}
int record_compare_time(const KorvanRecord* record, int attribute, korvan_time_t value) {
    return record_compare_value(record, attribute, KorvanTypeTime, &value);
}
int record_compare_int(const KorvanRecord* record, int attribute, int32_t value) {
    return record_compare_value(record, attribute, KorvanTypeInt, &value);
}
int record_compare_uint(const KorvanRecord* record, int attribute, uint64_t value) {
    return record_compare_value(record, attribute, KorvanTypeUInt, &value);
}
int record_compare_double(const KorvanRecord* record, int attribute, double value) {
    return record_compare_value(record, attribute, KorvanTypeDouble, &value);
}
int record_compare_pointer(const KorvanRecord* record, int attribute, void* value) {
    return record_compare_value(record, attribute, KorvanTypePointer, &value);
}
int record_compare_string(const KorvanRecord* record, int attribute, const char* value) {
    return record_compare_value(record, attribute, KorvanTypeString, value);
}
int record_compare_blob(const KorvanRecord* record, int attribute, const unsigned char* value) {
    return record_compare_value(record, attribute, KorvanTypeBlob, value);
}
int record_compare_address(const KorvanRecord* record, int attribute,
                           const unsigned char* value) {
    return record_compare_value(record, attribute, KorvanTypeAddress, value);
}
int record_compare_string_list(const KorvanRecord* record, int attribute,
                               const char* const* value) {
    return record_compare_value(record, attribute, KorvanTypeStringList, value);
}
