// The record store: 13 tables of records, each with a records set (id to
// record) and child sets (parent id to the ids of its records), one lock.
#ifndef KORVAN_STORE_STORE_H
#define KORVAN_STORE_STORE_H

#include "korvan.h"
#include "store/hash_set.h"
#include "store/stored_record.h"

// A delete hook runs with the store lock held and may use only the
// lock-free internals (store_find, store_read_typed, store_child_count,
// store_delete_cascade). A post-delete hook may replace the parent id with
// the id of a record further up whose children it changed.
typedef int (*KorvanDeleteHook)(uint32_t* parentId, uint32_t id);

struct KorvanSchemaRow {
    int parentTable = -1;  // -1: none
    int parentAttribute = 0;  // 0: the parent id is 0
    KorvanDeleteHook preDelete = nullptr;
    KorvanDeleteHook postDelete = nullptr;
    int notification = 0;  // the table's list-changed notification
    int listKind = KorvanOpNone;
};

int store_init();
// Frees every record and set; raises no notifications.
void store_teardown();
bool store_is_running();
// Fills the schema row of a table (modules, during korvan_init).
int store_set_schema(int table, const KorvanSchemaRow& row);
const KorvanSchemaRow* store_schema(int table);

int store_next_id(int table, uint32_t* id);

// Each of these takes the store lock once.
// On success the store keeps the record in its own form and frees the built
// one (read its id before); on failure the record stays the caller's.
int store_insert(KorvanRecord* record, void* userdata);
// Inserts a copy of a record with id 0 that the caller built and keeps (its
// values may point anywhere, nothing of it is freed). The record takes the
// table's next id under the same lock taking as the insert; *id is that
// id, 0 when the insert failed.
int store_insert_new(KorvanRecord* record, uint32_t* id, void* userdata);
// store_insert_new unless the parent may have a child of the record's
// string value at attribute: then nothing is inserted and the result is
// KorvanErrorKeyPresent (a child has it, or only a walk could tell). The
// look-up and the insert take the lock once.
int store_insert_new_if_absent(KorvanRecord* record, int attribute, uint32_t* id, void* userdata);
int store_delete(int table, uint32_t id, void* userdata);
int store_drop_children(int table, uint32_t parentId, void* userdata);
int store_merge_list(int table, uint32_t parentId, const HashSet* seen, void* userdata);
int store_create_child_set(int table, uint32_t parentId);
// Removes an empty child set again; KorvanErrorValuesDiffer if it has records.
int store_remove_empty_child_set(int table, uint32_t parentId);
bool store_has_child_set(int table, uint32_t parentId);
int store_copy_out(KorvanRecord** records, size_t* count, int table, uint32_t parentId);
// The ids of the parent's records in iteration order (malloc'ed; null when none).
int store_child_ids(uint32_t** ids, size_t* count, int table, uint32_t parentId);

void store_lock();
void store_unlock();

// Only with the store lock held (delete hooks, locked families).
int store_find(int table, uint32_t id, StoredRecord** record);
int store_child_count(int table, uint32_t parentId, size_t* count);
int store_delete_cascade(uint32_t* parentId, int table, uint32_t id);
int store_parent_of(const StoredRecord* record, uint32_t* parentId);
int store_parent_of(const KorvanRecord* record, uint32_t* parentId);
bool store_has_child_set_locked(int table, uint32_t parentId);
// The parent's child set (id -> StoredRecord*), null when there is none.
const HashSet* store_children_locked(int table, uint32_t parentId);
int store_create_child_set_locked(int table, uint32_t parentId);
int store_remove_empty_child_set_locked(int table, uint32_t parentId);

// String indexes of child sets: callers that change a string attribute of a
// record in the store call these around the change (lock held).
void store_index_before_change_locked(const StoredRecord* record, int attribute);
void store_index_after_change_locked(const StoredRecord* record, int attribute);
// Looks a string value up in the parent's index of the attribute (built on
// first use). KorvanErrorTypeMismatch when some child has no string value
// there, so that only the full walk can answer; otherwise the number of
// matches and, when there are any, one of their ids.
int store_lookup_string_locked(int table, uint32_t parentId, int attribute, const char* value,
                               uint32_t* id, size_t* matches);

// RAII holder of the store lock.
class StoreLock {
  public:
    StoreLock() { store_lock(); }
    ~StoreLock() { store_unlock(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
};

#endif
