/*
 * Holds the records of every table in memory under one mutex: a map by id owns them, and a child
 * set per parent points to the same stored records. An insert turns a KorvanRecord into its stored
 * form and links it into the map, the parent's set and the string indexes built so far; a delete
 * clears the child tables first and then undoes those links. Change notifications go out only
 * after the lock is released. store_init has to run first, and a parent needs its child set before
 * a record can be inserted under it.
 */
#include "store/store.h"

#include "engine/callbacks.h"
#include "store/copy_block.h"
#include "store/attributes.h"
#include "store/record.h"
#include "store/record_map.h"
#include "store/stored_record.h"
#include "store/store_memory.h"
#include "store/string_index.h"
#include "store/value.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// Children of one parent, with optional indexes of string attributes that
// make the upserts' lookups by key O(1).
struct ChildSet {
    // Owned by the entry and freed in child_set_free; the records it points to belong to
    // TableState::records.
    HashSet* members = nullptr; // id -> StoredRecord*
    // Keyed by attribute. An index appears at the first lookup of its attribute under this parent,
    // in store_lookup_string_locked.
    std::unordered_map<int, StringIndex> indexes;
};

struct TableState {
    RecordMap records;
    // The entry for parent 0 is made by store_init and takes the records of tables that have no
    // parent attribute.
    HashSet* childSets = nullptr; // parent id -> ChildSet*
    // Starts at 1 because id 0 marks a record that has no id yet.
    uint32_t nextId = 1;
};

struct Store {
    std::mutex lock;
    bool running = false;
    TableState tables[KORVAN_TABLE_COUNT];
    KorvanSchemaRow schema[KORVAN_TABLE_COUNT];
};

// Built on the first call and kept until the process ends, so the mutex outlives store_teardown
// and store_init can run again.
Store& store() {
    static Store instance;
    return instance;
}

TableState& table_state(int table) {
    return store().tables[table];
}

ChildSet* child_entry(int table, uint32_t parentId) {
    void* set = nullptr;
    if (hash_set_find(table_state(table).childSets, parentId, &set) != KorvanErrorNone)
        return nullptr;
    return static_cast<ChildSet*>(set);
}

HashSet* child_set(int table, uint32_t parentId) {
    ChildSet* entry = child_entry(table, parentId);
    return entry ? entry->members : nullptr;
}

// Gives a complete entry or null, so no caller meets one without its members set.
ChildSet* child_set_new() {
    auto* entry = new (std::nothrow) ChildSet;
    if (entry && !(entry->members = hash_set_new(0))) {
        delete entry;
        return nullptr;
    }
    return entry;
}

// Frees the set and its indexes but not the records in it: they have to be unlinked before, or
// freed through the record map as free_table does.
void child_set_free(ChildSet* entry) {
    if (!entry)
        return;
    hash_set_free(entry->members);
    delete entry;
}

// Applies fn to every index of the record's sibling set that covers the
// attribute (every index when attribute is 0).
template <typename Fn> void for_each_index(const StoredRecord* record, int attribute, Fn fn) {
    // The set is found through the parent id in the record itself, so the record must still hold
    // its parent attribute. A record without a readable parent, or whose parent has no child set,
    // is passed over silently.
    uint32_t parentId = 0;
    if (store_parent_of(record, &parentId) != KorvanErrorNone)
        return;
    ChildSet* entry = child_entry(record->table, parentId);
    if (!entry)
        return;
    for (auto& [indexed, index] : entry->indexes) {
        if (attribute == 0 || attribute == indexed)
            fn(index, indexed);
    }
}

// The child sets only point to records, so they are dropped first and the map then frees each
// record once. The fresh TableState leaves childSets null and restarts the ids at 1.
void free_table(TableState& state) {
    if (state.childSets) {
        HashSetIterator it;
        hash_set_iterate(state.childSets, &it);
        void* set;
        while (hash_set_next(&it, nullptr, &set))
            child_set_free(static_cast<ChildSet*>(set));
        hash_set_free(state.childSets);
    }
    state.records.clear();
    state = TableState{};
}

int notification_of(int table) {
    return store().schema[table].notification;
}

// A schema row with notification 0 keeps its table silent. Called after the store lock is
// released.
void notify_table(int table, uint32_t parentId, void* userdata) {
    int notification = notification_of(table);
    if (notification != 0)
        notify_change(notification, parentId, userdata);
}

// Removes one record from its sets and frees it; its children must be gone.
int unlink_record(int table, uint32_t id, uint32_t* parentId) {
    StoredRecord* record = nullptr;
    int rc = store_find(table, id, &record);
    if (rc != KorvanErrorNone)
        return rc;
    uint32_t parent = 0;
    rc = store_parent_of(record, &parent);
    if (rc != KorvanErrorNone)
        return rc;
    // Comes before the record is freed, since the index entries are taken out by reading the
    // record, and before it leaves its sibling set, which holds those indexes.
    for_each_index(record, 0, [&](StringIndex& index, int a) { string_index_remove(index, record, a); });
    table_state(table).records.remove(id);
    if (HashSet* siblings = child_set(table, parent))
        hash_set_remove(siblings, id, nullptr);
    stored_free(record);
    // A parent id that the caller or a pre-delete hook has already filled in is kept; only 0 is
    // replaced.
    if (*parentId == 0)
        *parentId = parent;
    return KorvanErrorNone;
}

// Declared ahead because it and drop_descendants call each other, going one level of child tables
// deeper each time.
int drop_child_set_locked(int table, uint32_t parentId);

// Drops the record's child sets in every table whose parent table is this one.
int drop_descendants(int table, uint32_t id) {
    // The id of the deleted record is the parent id in each child table. A table that no schema
    // row names as parent ends the descent.
    for (int c = 0; c < KORVAN_TABLE_COUNT; ++c) {
        if (store().schema[c].parentTable != table)
            continue;
        int rc = drop_child_set_locked(c, id);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

// Deletes every record of the set as the cascade does, but without the
// post-delete hook, then removes the set. Ids are taken first because the
// hooks may change the sets being walked.
int drop_child_set_locked(int table, uint32_t parentId) {
    HashSet* set = child_set(table, parentId);
    // No set means nothing to delete, so drop_descendants can call this for each child table
    // without checking first.
    if (!set)
        return KorvanErrorNone;
    uint32_t* ids = nullptr;
    size_t count = 0;
    int rc = hash_set_keys(set, &ids, &count);
    for (size_t i = 0; rc == KorvanErrorNone && i < count; ++i) {
        // An earlier hook in this loop may already have deleted this id.
        if (!table_state(table).records.find(ids[i]))
            continue;
        rc = drop_descendants(table, ids[i]);
        // A fresh copy for each record, so a hook that changes it affects neither the next record
        // nor the lookup of the set after the loop.
        uint32_t parent = parentId;
        KorvanDeleteHook pre = store().schema[table].preDelete;
        // Runs when the record's children are gone but the record can still be found. The lock is
        // held, so a hook has to use the lock-held functions.
        if (rc == KorvanErrorNone && pre)
            rc = pre(&parent, ids[i]);
        if (rc == KorvanErrorNone)
            rc = unlink_record(table, ids[i], &parent);
    }
    std::free(ids);
    // After a failure the set stays, with the records not yet deleted; those already deleted stay
    // deleted.
    if (rc != KorvanErrorNone)
        return rc;
    // Looked up again rather than reusing the pointer from the start, as a hook may have removed
    // the set meanwhile.
    if (ChildSet* entry = child_entry(table, parentId)) {
        hash_set_remove(table_state(table).childSets, parentId, nullptr);
        child_set_free(entry);
    }
    return KorvanErrorNone;
}

// False before store_init has finished and after store_teardown, so operations are refused outside
// the store's life.
bool valid_table(int table) {
    return table_in_range(table) && store().running;
}

} // namespace

// ---- Life cycle ---------------------------------------------------------------

int store_init() {
    Store& s = store();
    // A second call succeeds and leaves the records and schema as they are.
    if (s.running)
        return KorvanErrorNone;
    for (int t = 0; t < KORVAN_TABLE_COUNT; ++t) {
        // The rows stay blank until store_set_schema fills them.
        s.schema[t] = KorvanSchemaRow{};
        TableState& state = s.tables[t];
        state.childSets = hash_set_new(0);
        ChildSet* top = child_set_new();
        int rc = (state.childSets && top) ? hash_set_add(state.childSets, 0, top) : KorvanErrorNoMemory;
        if (rc != KorvanErrorNone) {
            // The table has not taken over top when the add failed, so it is freed on its own; the
            // loop then undoes this table and the ones before it. If table 2 fails, tables 0, 1
            // and 2 are freed.
            child_set_free(top);
            for (int u = 0; u <= t; ++u)
                free_table(s.tables[u]);
            return rc;
        }
        state.nextId = 1;
    }
    // Set last, so valid_table refuses the tables until all of them are ready.
    s.running = true;
    return KorvanErrorNone;
}

void store_teardown() {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    for (TableState& state : s.tables)
        free_table(state);
    for (KorvanSchemaRow& row : s.schema)
        row = KorvanSchemaRow{};
    s.running = false;
    // The block memory is released only now, when no table holds a record any more.
    copy_block_release_kept();
    store_memory_release();
}

bool store_is_running() {
    return store().running;
}

int store_set_schema(int table, const KorvanSchemaRow& row) {
    if (!table_in_range(table))
        return KorvanErrorInvalidArgument;
    store().schema[table] = row;
    return KorvanErrorNone;
}

// Points at the live row, not a copy, so a later store_set_schema shows through it. Null for a
// table out of range, which callers have to rule out before using it.
const KorvanSchemaRow* store_schema(int table) {
    return table_in_range(table) ? &store().schema[table] : nullptr;
}

// The mutex is not recursive: a thread that holds it must not call the operations that lock for
// themselves, only the lock-held ones.
void store_lock() {
    store().lock.lock();
}

void store_unlock() {
    store().lock.unlock();
}

int store_next_id(int table, uint32_t* id) {
    if (!valid_table(table))
        return KorvanErrorInvalidArgument;
    // The id is used up even if no record is ever inserted with it; gaps do no harm, as an insert
    // only asks that the id is not taken.
    StoreLock guard;
    *id = table_state(table).nextId++;
    return KorvanErrorNone;
}

// ---- Lock-held internals ---------------------------------------------------------

int store_find(int table, uint32_t id, StoredRecord** record) {
    *record = table_state(table).records.find(id);
    return *record ? KorvanErrorNone : KorvanErrorKeyNotFound;
}

// Parent 0 is the answer for a table without a parent attribute and matches the set store_init
// made. Where the attribute exists but cannot be read as a reference, the getter's error is passed
// on.
int store_parent_of(const StoredRecord* record, uint32_t* parentId) {
    *parentId = 0;
    int attribute = store().schema[record->table].parentAttribute;
    if (attribute == 0)
        return KorvanErrorNone;
    return record_get_value(parentId, record, attribute, KorvanTypeReference);
}

int store_parent_of(const KorvanRecord* record, uint32_t* parentId) {
    *parentId = 0;
    int attribute = store().schema[record->table].parentAttribute;
    if (attribute == 0)
        return KorvanErrorNone;
    return record_get_value(parentId, record, attribute, KorvanTypeReference);
}

int store_child_count(int table, uint32_t parentId, size_t* count) {
    *count = 0;
    HashSet* set = child_set(table, parentId);
    // An absent set and an empty one are told apart on purpose of the result code: the first is
    // KorvanErrorKeyNotFound, which makes korvan_count_records consider a listing, the second is a
    // success with 0.
    if (!set)
        return KorvanErrorKeyNotFound;
    *count = hash_set_count(set);
    return KorvanErrorNone;
}

// The set stays the store's, and the pointer is good only while the lock is held.
const HashSet* store_children_locked(int table, uint32_t parentId) {
    return child_set(table, parentId);
}

bool store_has_child_set_locked(int table, uint32_t parentId) {
    return child_set(table, parentId) != nullptr;
}

int store_create_child_set_locked(int table, uint32_t parentId) {
    if (child_set(table, parentId))
        return KorvanErrorKeyPresent;
    ChildSet* entry = child_set_new();
    if (!entry)
        return KorvanErrorNoMemory;
    int rc = hash_set_add(table_state(table).childSets, parentId, entry);
    // The entry joins the table only if the add succeeded, so a failed one is freed here.
    if (rc != KorvanErrorNone)
        child_set_free(entry);
    return rc;
}

int store_remove_empty_child_set_locked(int table, uint32_t parentId) {
    ChildSet* entry = child_entry(table, parentId);
    if (!entry)
        return KorvanErrorKeyNotFound;
    // A set that still has members is left alone and answered with KorvanErrorValuesDiffer.
    if (hash_set_count(entry->members) != 0)
        return KorvanErrorValuesDiffer;
    hash_set_remove(table_state(table).childSets, parentId, nullptr);
    child_set_free(entry);
    return KorvanErrorNone;
}

// The order is descendants, pre-delete hook, the record, post-delete hook, and the first failure
// ends it without restoring what was already deleted. When parentId comes in as 0, unlink_record
// fills it, which gives the post-delete hook and the later notification their parent.
int store_delete_cascade(uint32_t* parentId, int table, uint32_t id) {
    int rc = drop_descendants(table, id);
    const KorvanSchemaRow& row = store().schema[table];
    if (rc == KorvanErrorNone && row.preDelete)
        rc = row.preDelete(parentId, id);
    if (rc == KorvanErrorNone)
        rc = unlink_record(table, id, parentId);
    // The record is gone by now, and the hook may go on to remove the parent, which is why
    // store_merge_list looks its set up again.
    if (rc == KorvanErrorNone && row.postDelete)
        rc = row.postDelete(parentId, id);
    return rc;
}

// ---- Locked operations -------------------------------------------------------------

namespace {

// A page copies a folder once its listing ends: every 2048 records a
// growing child set has the memory of that copy made ready, with room for
// the next 2048 and a thirty-second more for records longer than this
// one. Whatever is made ready beyond the copy is dropped unused.
void expect_copy(const HashSet* siblings, const StoredRecord* stored) {
    constexpr size_t kStep = 2048;
    const size_t count = hash_set_count(siblings);
    if (count % kStep != 0)
        return;
    CopyTexts texts;
    // The record just inserted stands in for the average size of the set.
    const size_t each = sizeof(KorvanRecord) + stored_copy_bytes(stored, texts);
    // At 2048 records this asks for 2048 + 64 + 2048 = 4160 times the size of one, at 4096 records
    // for 6272 times.
    copy_block_expect((count + count / 32 + kStep) * each);
}

// The insert under the lock: the record's stored form goes into the sets.
// A record with id 0 gets the table's next id first.
int insert_locked(KorvanRecord* record, uint32_t* parentId) {
    const int table = record->table;
    int rc = store_parent_of(record, parentId);
    if (rc != KorvanErrorNone)
        return rc;
    HashSet* siblings = child_set(table, *parentId);
    // The set is not made on demand: a parent without one refuses the record, and nothing has been
    // changed yet.
    if (!siblings)
        return KorvanErrorKeyNotFound;
    RecordMap& records = table_state(table).records;
    // Written into the caller's record, where store_insert_new reads it afterwards, and before the
    // conversion, because the stored form carries the id into the map and the set.
    if (record->id == 0)
        record->id = table_state(table).nextId++;
    else if (records.find(record->id))
        return KorvanErrorKeyPresent;
    StoredRecord* stored = stored_from_record(record);
    if (!stored)
        return KorvanErrorNoMemory;
    rc = records.add(stored);
    if (rc == KorvanErrorNone) {
        rc = hash_set_add(siblings, stored->id, stored);
        // The map and the set hold the record together or not at all: if the set cannot take it,
        // it leaves the map again before being freed.
        if (rc != KorvanErrorNone)
            records.remove(stored->id);
    }
    if (rc != KorvanErrorNone) {
        stored_free(stored);
        return rc;
    }
    for_each_index(stored, 0, [&](StringIndex& index, int a) { string_index_add(index, stored, a); });
    // Runs after the add, so the count it checks includes the new record.
    expect_copy(siblings, stored);
    return KorvanErrorNone;
}

} // namespace

// Takes the record over on success only; after an error it is still the caller's to free.
int store_insert(KorvanRecord* record, void* userdata) {
    if (!record || !valid_table(record->table))
        return KorvanErrorInvalidArgument;
    uint32_t parentId = 0;
    // Kept aside because the record is freed before the notification needs its table.
    const int table = record->table;
    {
        StoreLock guard;
        int rc = insert_locked(record, &parentId);
        if (rc != KorvanErrorNone)
            return rc;
    }
    record_free(record);
    notify_table(table, parentId, userdata);
    return KorvanErrorNone;
}

// Leaves the record with the caller, who gets the new id both in id and in the record. The record
// must come with id 0.
int store_insert_new(KorvanRecord* record, uint32_t* id, void* userdata) {
    *id = 0;
    if (!record || record->id != 0 || !valid_table(record->table))
        return KorvanErrorInvalidArgument;
    uint32_t parentId = 0;
    {
        StoreLock guard;
        int rc = insert_locked(record, &parentId);
        if (rc != KorvanErrorNone)
            return rc;
    }
    *id = record->id;
    notify_table(record->table, parentId, userdata);
    return KorvanErrorNone;
}

int store_insert_new_if_absent(KorvanRecord* record, int attribute, uint32_t* id, void* userdata) {
    *id = 0;
    if (!record || record->id != 0 || !valid_table(record->table) ||
        !attribute_in_range(attribute) || record->types[attribute] != KorvanTypeString ||
        !record->values[attribute])
        return KorvanErrorInvalidArgument;
    const auto* value = static_cast<const char*>(record->values[attribute]);
    uint32_t parentId = 0;
    {
        // One lock covers the lookup and the insert, so no other thread can add the same value
        // between them.
        StoreLock guard;
        int rc = store_parent_of(record, &parentId);
        uint32_t found = 0;
        size_t matches = 0;
        if (rc == KorvanErrorNone)
            rc = store_lookup_string_locked(record->table, parentId, attribute, value, &found,
                                            &matches);
        // A lookup the index cannot decide counts as present, so a record is added only when the
        // index has shown that there is no match.
        if (rc == KorvanErrorTypeMismatch || (rc == KorvanErrorNone && matches != 0))
            return KorvanErrorKeyPresent;
        if (rc == KorvanErrorNone)
            rc = insert_locked(record, &parentId);
        if (rc != KorvanErrorNone)
            return rc;
    }
    *id = record->id;
    notify_table(record->table, parentId, userdata);
    return KorvanErrorNone;
}

int store_delete(int table, uint32_t id, void* userdata) {
    if (!valid_table(table))
        return KorvanErrorInvalidArgument;
    uint32_t parentId = 0;
    {
        StoreLock guard;
        int rc = store_delete_cascade(&parentId, table, id);
        if (rc != KorvanErrorNone)
            return rc;
    }
    notify_table(table, parentId, userdata);
    return KorvanErrorNone;
}

// The set itself goes too, so the parent then looks as if it had none and counting its children
// gives KorvanErrorKeyNotFound. A parent without a set is a success and is still notified.
int store_drop_children(int table, uint32_t parentId, void* userdata) {
    if (!valid_table(table))
        return KorvanErrorInvalidArgument;
    {
        StoreLock guard;
        int rc = drop_child_set_locked(table, parentId);
        if (rc != KorvanErrorNone)
            return rc;
    }
    notify_table(table, parentId, userdata);
    return KorvanErrorNone;
}

// Deletes the children that a listing did not see and adds none. With children 1, 2, 3 and seen
// holding 2, 3, 9, only 1 is deleted and 9 is ignored.
int store_merge_list(int table, uint32_t parentId, const HashSet* seen, void* userdata) {
    if (!valid_table(table) || !seen)
        return KorvanErrorInvalidArgument;
    size_t removed = 0;
    uint32_t notifiedParent = parentId;
    int rc = KorvanErrorNone;
    {
        StoreLock guard;
        HashSet* set = child_set(table, parentId);
        if (!set)
            return KorvanErrorKeyNotFound;
        uint32_t* ids = nullptr;
        size_t count = 0;
        rc = hash_set_keys(set, &ids, &count);
        // A post-delete hook may remove the parent (a folder left empty), and
        // with it the set being merged: look it up again for every id.
        for (size_t i = 0; rc == KorvanErrorNone && i < count; ++i) {
            if (hash_set_contains(seen, ids[i]))
                continue;
            set = child_set(table, parentId);
            if (!set)
                break;
            // The ids were taken before the loop, and the hooks of an earlier deletion may have
            // removed this one.
            if (!hash_set_contains(set, ids[i]))
                continue;
            uint32_t parent = 0;
            rc = store_delete_cascade(&parent, table, ids[i]);
            if (rc == KorvanErrorNone) {
                ++removed;
                notifiedParent = parent;
            }
        }
        std::free(ids);
    }
    // The listing's sets grow no further: blocks made ready for them go.
    store_memory_drop_ready();
    // One notification covers the whole merge. It is sent even if a later deletion failed, since
    // the earlier ones did change the set.
    if (removed > 0)
        notify_table(table, notifiedParent, userdata);
    return rc;
}

int store_create_child_set(int table, uint32_t parentId) {
    if (!valid_table(table))
        return KorvanErrorInvalidArgument;
    StoreLock guard;
    return store_create_child_set_locked(table, parentId);
}

int store_remove_empty_child_set(int table, uint32_t parentId) {
    if (!valid_table(table))
        return KorvanErrorInvalidArgument;
    StoreLock guard;
    return store_remove_empty_child_set_locked(table, parentId);
}

bool store_has_child_set(int table, uint32_t parentId) {
    if (!valid_table(table))
        return false;
    StoreLock guard;
    return store_has_child_set_locked(table, parentId);
}

// The array is the caller's and is released with std::free, as the other users of hash_set_keys
// here do. A missing set gives KorvanErrorKeyNotFound with null and 0.
int store_child_ids(uint32_t** ids, size_t* count, int table, uint32_t parentId) {
    *ids = nullptr;
    *count = 0;
    if (!valid_table(table))
        return KorvanErrorInvalidArgument;
    StoreLock guard;
    HashSet* set = child_set(table, parentId);
    if (!set)
        return KorvanErrorKeyNotFound;
    return hash_set_keys(set, ids, count);
}

namespace {

// Frees a copy of count records (some may be left empty). Secret access
// keys do not outlive their copy; a copy holds one table. A copy freed
// after korvan_shutdown is not kept for a next one.
void free_copy(KorvanRecord* records, size_t count, bool keep) {
    if (records && count > 0 && records[0].table == KorvanTableAccounts) {
        for (size_t i = 0; i < count; ++i) {
            const KorvanRecord& account = records[i];
            if (account.types[KorvanAttrSecretKey] == KorvanTypeString)
                OPENSSL_cleanse(account.values[KorvanAttrSecretKey],
                                std::strlen(static_cast<char*>(account.values[KorvanAttrSecretKey])));
        }
    }
    // The values lie in the same block as the records, so this one call releases them all.
    copy_block_free(records, keep);
}

// The records of a copy and the room their values take.
int measure_copy(int table, uint32_t parentId, size_t* count, size_t* valueBytes) {
    *count = *valueBytes = 0;
    HashSet* set = child_set(table, parentId);
    if (!set)
        return KorvanErrorKeyNotFound;
    *count = hash_set_count(set);
    // One CopyTexts serves the whole walk, as in fill_copy, so that the bytes counted here agree
    // with those written there.
    CopyTexts texts;
    HashSetIterator it;
    void* value;
    hash_set_iterate(set, &it);
    while (hash_set_next(&it, nullptr, &value))
        *valueBytes += stored_copy_bytes(static_cast<const StoredRecord*>(value), texts);
    return KorvanErrorNone;
}

// Fills a block made (not zeroed) for room records and, behind them, bytes
// of values. Each record is cleared as it is filled, while it is in the
// cache; the records the set does not fill are cleared as well, so that
// every record of the block can be freed. KorvanErrorNoMemory when the set
// has outgrown the block.
int fill_copy(KorvanRecord* copies, size_t room, size_t bytes, int table, uint32_t parentId,
              size_t* count) {
    *count = 0;
    size_t filled = 0;
    int rc = KorvanErrorNone;
    if (HashSet* set = child_set(table, parentId); !set) {
        rc = KorvanErrorKeyNotFound;
    } else if (hash_set_count(set) > room) {
        rc = KorvanErrorNoMemory;
    } else {
        // The values start behind all room records, not behind those the set fills now: with room
        // for 3, at copies + 3. The layout therefore holds even if the set has shrunk.
        char* block = reinterpret_cast<char*>(copies + room);
        const char* end = block + bytes;
        CopyTexts texts;
        HashSetIterator it;
        void* value;
        hash_set_iterate(set, &it);
        while (block && hash_set_next(&it, nullptr, &value)) {
            KorvanRecord* copy = copies + filled++;
            std::memset(copy, 0, sizeof *copy);
            // Gives the place for the next record's values, or null when these did not fit before
            // end, which stops the loop.
            block = stored_copy_packed(copy, static_cast<const StoredRecord*>(value), block, end, texts);
        }
        if (!block)
            rc = KorvanErrorNoMemory;
    }
    // With room for 10 records and 7 filled, this clears records 7 to 9.
    std::memset(copies + filled, 0, (room - filled) * sizeof *copies);
    if (rc == KorvanErrorNone)
        *count = filled;
    return rc;
}

// One block holds room records and, behind them, every value they point to.
int copy_locked(KorvanRecord** records, size_t* room, size_t* count, int table, uint32_t parentId) {
    // Measures and fills under the one lock its caller holds, so the set cannot outgrow the block
    // in between.
    size_t bytes = 0;
    int rc = measure_copy(table, parentId, room, &bytes);
    if (rc != KorvanErrorNone || *room == 0)
        return rc;
    auto* copies = static_cast<KorvanRecord*>(copy_block_new(*room * sizeof(KorvanRecord) + bytes, false));
    if (!copies)
        return KorvanErrorNoMemory;
    *records = copies;
    return fill_copy(copies, *room, bytes, table, parentId, count);
}

} // namespace

int store_copy_out(KorvanRecord** records, size_t* count, int table, uint32_t parentId) {
    *records = nullptr;
    *count = 0;
    if (!valid_table(table))
        return KorvanErrorInvalidArgument;
    // A large block takes longer to map than to fill: it is made outside
    // the lock, and filled under it unless the set outgrew it meanwhile.
    size_t n = 0, bytes = 0;
    {
        StoreLock guard;
        int rc = measure_copy(table, parentId, &n, &bytes);
        // An empty set ends here as a success with null and 0, without making a block.
        if (rc != KorvanErrorNone || n == 0)
            return rc;
    }
    auto* copies = static_cast<KorvanRecord*>(copy_block_new(n * sizeof(KorvanRecord) + bytes, false));
    if (!copies)
        return KorvanErrorNoMemory;
    int rc;
    {
        StoreLock guard;
        rc = fill_copy(copies, n, bytes, table, parentId, count);
        if (rc == KorvanErrorNoMemory) {
            // Has to come before copy_locked, which overwrites n with the room of the new block
            // while this one is still measured by the old n.
            free_copy(copies, n, true);
            copies = nullptr;
            rc = copy_locked(&copies, &n, count, table, parentId);
        }
    }
    // A set that was emptied between the two locks is a success without records. The unused block
    // goes back here, because the host frees nothing when it gets null.
    if (rc != KorvanErrorNone || *count == 0) {
        free_copy(copies, n, true);
        *count = 0;
        return rc;
    }
    *records = copies;
    return KorvanErrorNone;
}

extern "C" void korvan_free_records(KorvanRecord* records, size_t count) {
    if (!records)
        return;
    // The host may call this after shutdown; the block is then freed without being kept.
    free_copy(records, count, store_is_running());
}

// ---- String indexes ---------------------------------------------------------------------

void store_index_before_change_locked(const StoredRecord* record, int attribute) {
    // Has to run while the record still holds the old value, since that is what leads to the entry
    // to remove. Each call is paired with store_index_after_change_locked once the new value is
    // in; attribute 0 covers every index of the set.
    for_each_index(record, attribute, [&](StringIndex& index, int a) { string_index_remove(index, record, a); });
}

void store_index_after_change_locked(const StoredRecord* record, int attribute) {
    // Reads the value as it is now, so it must follow the change.
    for_each_index(record, attribute, [&](StringIndex& index, int a) { string_index_add(index, record, a); });
}

// The first lookup of an attribute under a parent walks all its children to build the index; later
// ones use it directly, kept current by inserts, deletes and the two change functions above.
int store_lookup_string_locked(int table, uint32_t parentId, int attribute, const char* value,
                               uint32_t* id, size_t* matches) {
    *id = 0;
    *matches = 0;
    ChildSet* entry = child_entry(table, parentId);
    if (!entry)
        return KorvanErrorKeyNotFound;
    auto found = entry->indexes.find(attribute);
    // A missing index, or one that lost an entry to a failed allocation, is
    // built from the children.
    if (found == entry->indexes.end() || !found->second.complete) {
        try {
            // Built aside and moved in only once complete, so running out of memory never leaves a
            // half-filled index marked as usable.
            StringIndex index;
            HashSetIterator it;
            hash_set_iterate(entry->members, &it);
            void* record;
            while (hash_set_next(&it, nullptr, &record))
                string_index_add(index, static_cast<const StoredRecord*>(record), attribute);
            if (!index.complete)
                return KorvanErrorNoMemory;
            if (found == entry->indexes.end())
                found = entry->indexes.emplace(attribute, std::move(index)).first;
            else
                found->second = std::move(index);
        } catch (const std::bad_alloc&) {
            return KorvanErrorNoMemory;
        }
    }
    // KorvanErrorTypeMismatch: the caller falls back to the full walk.
    return string_index_lookup(found->second, table, attribute, value, id, matches)
               ? KorvanErrorNone
               : KorvanErrorTypeMismatch;
}
