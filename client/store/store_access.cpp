/*
 * Runs each locked call through the same steps: check the arguments, take the store lock, find the
 * record by table and id, and hand the value work to the record functions. Sets go through one
 * helper that compares first, brackets the change with the string index calls and then notifies,
 * so an equal value changes nothing and raises nothing. String searches ask the parent's index
 * first and fall back to a walk of its children. The typed functions at the end are generated by a
 * macro and only add the type and the way the value is passed.
 */
#include "store/store_access.h"

#include "engine/callbacks.h"
#include "store/attributes.h"
#include "store/record.h"
#include "store/store.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Runs before the lock is taken, so a bad table or attribute, or a store that is not running,
// costs no locking and reaches no record.
bool valid(int table, int attribute) {
    return table_in_range(table) && attribute_in_range(attribute) && store_is_running();
}

// The store lock must be held. When the record is not found, parentId is left as the caller set
// it.
int parent_of_record(int table, uint32_t id, uint32_t* parentId) {
    StoredRecord* record = nullptr;
    int rc = store_find(table, id, &record);
    if (rc != KorvanErrorNone)
        return rc;
    return store_parent_of(record, parentId);
}

// Stores the value when it differs and raises the table's change
// notification; the store lock is held.
int set_value_locked(int table, uint32_t id, uint32_t parentId, int attribute, int type,
                     const void* source, void* userdata) {
    // An equal value ends the call here, so setting 5 over 5 touches neither the index nor the
    // notification.
    int rc = store_compare_typed(table, id, type, attribute, source);
    if (rc == KorvanErrorNone)
        return KorvanErrorNone;
    // A type mismatch also means the slot is missing, as it is for an attribute set for the first
    // time, so it goes on to the set. Other results, such as a record that is not found, end the
    // call.
    if (rc != KorvanErrorValuesDiffer && rc != KorvanErrorTypeMismatch)
        return rc;
    StoredRecord* record = nullptr;
    // The result needs no check: the compare above found the same id, and the lock has been held
    // since.
    store_find(table, id, &record);
    store_index_before_change_locked(record, attribute);
    rc = record_set_value(record, attribute, type, source);
    // Runs before rc is looked at, because a failed record_set_value can still have removed the
    // old value, and the index has to follow that too.
    store_index_after_change_locked(record, attribute);
    if (rc != KorvanErrorNone)
        return rc;
    // A table whose schema row has notification 0 changes silently. A failed set never gets here,
    // even when it emptied the slot.
    if (const KorvanSchemaRow* row = store_schema(table); row && row->notification)
        notify_change(row->notification, parentId, userdata);
    return KorvanErrorNone;
}

// The full walk of family 6, in iteration order.
int find_ids_walk(std::vector<uint32_t>& ids, int table, uint32_t parentId, int attribute,
                  int type, const void* source) {
    // No child set is an error, while an empty child set gives success with no ids.
    const HashSet* children = store_children_locked(table, parentId);
    if (!children)
        return KorvanErrorKeyNotFound;
    HashSetIterator it;
    hash_set_iterate(children, &it);
    void* record;
    while (hash_set_next(&it, nullptr, &record)) {
        int rc = record_compare_value(static_cast<const StoredRecord*>(record), attribute, type,
                                      source);
        // Only a differing value lets the walk go on. Another result stops it at that child, and
        // the caller drops the ids gathered so far.
        if (rc == KorvanErrorNone)
            ids.push_back(static_cast<const StoredRecord*>(record)->id);
        else if (rc != KorvanErrorValuesDiffer)
            return rc;
    }
    return KorvanErrorNone;
}

} // namespace

// Takes no lock, so the record found here stays valid for the read only because the caller holds
// it.
int store_read_typed(void* out, int table, uint32_t id, int type, int attribute) {
    StoredRecord* record = nullptr;
    int rc = store_find(table, id, &record);
    if (rc != KorvanErrorNone)
        return rc;
    return record_get_value(out, record, attribute, type);
}

int store_compare_typed(int table, uint32_t id, int type, int attribute, const void* source) {
    StoredRecord* record = nullptr;
    int rc = store_find(table, id, &record);
    if (rc != KorvanErrorNone)
        return rc;
    return record_compare_value(record, attribute, type, source);
}

int store_get_value(void* out, int table, uint32_t id, int attribute, int type) {
    if (!out || !valid(table, attribute))
        return KorvanErrorInvalidArgument;
    StoreLock guard;
    return store_read_typed(out, table, id, type, attribute);
}

int store_set_value(int table, uint32_t id, int attribute, int type, const void* source,
                    void* userdata) {
    if (!valid(table, attribute))
        return KorvanErrorInvalidArgument;
    StoreLock guard;
    uint32_t parentId = 0;
    // The parent id is read before the value changes, and the notification carries this id.
    int rc = parent_of_record(table, id, &parentId);
    if (rc != KorvanErrorNone)
        return rc;
    return set_value_locked(table, id, parentId, attribute, type, source, userdata);
}

int store_refresh_values(const KorvanRecord* values, uint32_t id, void* userdata) {
    if (!values || !table_in_range(values->table) || !store_is_running())
        return KorvanErrorInvalidArgument;
    StoreLock guard;
    uint32_t parentId = 0;
    int rc = parent_of_record(values->table, id, &parentId);
    // Stops at the first attribute that fails; those set before it keep their new values and have
    // already raised their notifications. If three of five attributes differ, the table's
    // notification is raised three times, each with the parent id read above.
    for (int attribute = 1; rc == KorvanErrorNone && attribute < KORVAN_ATTRIBUTE_SLOTS;
         ++attribute) {
        if (values->types[attribute] != 0)
            rc = set_value_locked(values->table, id, parentId, attribute, values->types[attribute],
                                  values->values[attribute], userdata);
    }
    return rc;
}

int store_compare_value(int table, uint32_t id, int attribute, int type, const void* source) {
    if (!valid(table, attribute))
        return KorvanErrorInvalidArgument;
    StoreLock guard;
    return store_compare_typed(table, id, type, attribute, source);
}

int store_find_ids_value(uint32_t** ids, size_t* count, int table, uint32_t parentId,
                         int attribute, int type, const void* source) {
    if (!ids || !count)
        return KorvanErrorInvalidArgument;
    *ids = nullptr;
    *count = 0;
    if (!valid(table, attribute))
        return KorvanErrorInvalidArgument;
    std::vector<uint32_t> found;
    {
        StoreLock guard;
        // The index can settle a search with no match or one match without visiting every child. A
        // null string skips it and goes to the walk.
        if (type == KorvanTypeString && source) {
            uint32_t id = 0;
            size_t matches = 0;
            int rc = store_lookup_string_locked(table, parentId, attribute,
                                                static_cast<const char*>(source), &id, &matches);
            if (rc == KorvanErrorKeyNotFound || rc == KorvanErrorNoMemory)
                return rc;
            // No match is a complete answer: the ids stay null, the count 0, and the walk is not
            // needed.
            if (rc == KorvanErrorNone && matches == 0)
                return KorvanErrorNone;
            // One id is in iteration order by itself. With three matches the index gives only one
            // of the ids, so found stays empty and the walk below collects all three in order.
            if (rc == KorvanErrorNone && matches == 1)
                found.push_back(id);
        }
        // Reached with nothing found for other types, for null strings, for several matches, and
        // when the index reports a type mismatch.
        if (found.empty()) {
            int rc = find_ids_walk(found, table, parentId, attribute, type, source);
            if (rc != KorvanErrorNone)
                return rc;
        }
    }
    // The lock is already released here; found holds plain ids, so the allocation and the copy
    // need no record.
    if (found.empty())
        return KorvanErrorNone;
    *ids = static_cast<uint32_t*>(std::malloc(found.size() * sizeof(uint32_t)));
    // The count is still 0 and the ids null, as set at the start, so a failed allocation hands out
    // nothing.
    if (!*ids)
        return KorvanErrorNoMemory;
    std::copy(found.begin(), found.end(), *ids);
    *count = found.size();
    return KorvanErrorNone;
}

// ---- Typed members -------------------------------------------------------------------

#define KORVAN_STORE_TYPED(suffix, InType, OutType, TYPE, SOURCE)                                 \
    int store_get_##suffix(OutType value, int table, uint32_t id, int attribute) {                \
        return store_get_value(value, table, id, attribute, TYPE);                                \
    }                                                                                             \
    int store_set_##suffix(int table, uint32_t id, int attribute, InType value, void* userdata) { \
        return store_set_value(table, id, attribute, TYPE, SOURCE, userdata);                     \
    }                                                                                             \
    int store_compare_##suffix(int table, uint32_t id, int attribute, InType value) {             \
        return store_compare_value(table, id, attribute, TYPE, SOURCE);                           \
    }                                                                                             \
    int store_find_ids_##suffix(uint32_t** ids, size_t* count, int table, uint32_t parentId,      \
                                int attribute, InType value) {                                    \
        return store_find_ids_value(ids, count, table, parentId, attribute, TYPE, SOURCE);        \
    }

// Scalars are passed by address, strings, lists and buffers as they are.
KORVAN_STORE_TYPED(ref, uint32_t, uint32_t*, KorvanTypeReference, &value)
KORVAN_STORE_TYPED(time, korvan_time_t, korvan_time_t*, KorvanTypeTime, &value)
KORVAN_STORE_TYPED(int, int32_t, int32_t*, KorvanTypeInt, &value)
KORVAN_STORE_TYPED(uint, uint64_t, uint64_t*, KorvanTypeUInt, &value)
KORVAN_STORE_TYPED(double, double, double*, KorvanTypeDouble, &value)
KORVAN_STORE_TYPED(pointer, void*, void**, KorvanTypePointer, &value)
KORVAN_STORE_TYPED(string, const char*, char**, KorvanTypeString, value)
KORVAN_STORE_TYPED(blob, const unsigned char*, unsigned char*, KorvanTypeBlob, value)
KORVAN_STORE_TYPED(address, const unsigned char*, unsigned char*, KorvanTypeAddress, value)
KORVAN_STORE_TYPED(string_list, const char* const*, char***, KorvanTypeStringList, value)

#undef KORVAN_STORE_TYPED
