// What every storage operation shares: its task fields and their cleanup,
// the handler table of a perform and how an upsert ends, the init step of
// the kinds that work on one bucket, and the module: the schema rows of the
// buckets, objects and metadata tables (with their delete hooks) and the
// operation kinds 5 to 25, registered during korvan_init.
//
// Adding a kind: fill a KorvanOperationDescriptor and hand it to
// storage_register_kind, which gives it the storage cleanup; the kind keeps
// its own fields in StorageTaskData (or a struct built on it, objects.h)
// and its performs start from storage_handler_table_init.
#ifndef KORVAN_S3OPS_STORAGE_H
#define KORVAN_S3OPS_STORAGE_H

#include "engine/handlers.h"
#include "engine/operation.h"
#include "engine/outcomes.h"
#include "engine/task.h"
#include "store/store.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Task data -----------------------------------------------------------------

// The storage kinds' own task fields (kinds 5 to 25) and the cleanup every
// storage descriptor row shares. One struct serves every bucket kind: each
// kind fills the fields it uses and leaves the others empty.
struct StorageTaskData : KorvanTaskData {
    ~StorageTaskData() override;

    // Bucket resolution: the bucket the operation is about.
    uint32_t bucketId = 0;
    std::string bucketName; // also the name to create
    std::string delimiter;

    // Creating a bucket: the KorvanLocation argument.
    int locationToCreate = KorvanLocationUnknown;

    // Setting the logging status: 1 enable (with target), 2 disable.
    int loggingRequest = 0;
    std::string loggingTargetBucket;
    std::string loggingTargetPrefix;

    // Access control policies: the owner (the caller's when writing, the
    // answer's when reading) and one item per grantee. Both are handed to
    // the result callback as they are, so they stay plain C records whose
    // strings are malloc'ed and freed with the task.
    KorvanACPOwner owner{};
    std::vector<KorvanACLItem> grants;
    // The policy document read before a write (access_control.h).
    std::string policyDocument;
};

// The task's storage fields, created on first use; null only when no
// memory is left.
StorageTaskData* storage_data(KorvanTask* task);

// Cleanup slot of every storage kind: frees the fields above.
void storage_cleanup(KorvanTask* task);

// Copies text (null counts as "") into out; KorvanErrorNoMemory on failure.
int storage_copy_text(std::string& out, const char* text);

// ---- Handler table -------------------------------------------------------------

// The shared slots (handler_table_init) and every storage response
// handler. A perform that needs another handler in a slot replaces it
// after this call.
void storage_handler_table_init(KorvanHandlerTable* table, KorvanTask* task);

// The end of an upsert: marks the unchanged record seen, or inserts the new
// one (insert(&id)), marks it seen and only then deletes the record it
// replaces, so that a folder never empties and removes itself meanwhile.
template <typename Insert>
int storage_keep_or_replace(KorvanTask* task, int table, uint32_t same, uint32_t replaced,
                            Insert insert) {
    if (same)
        return operation_mark_seen(task, same);
    uint32_t id = 0;
    int rc = insert(&id);
    if (rc == KorvanErrorNone)
        rc = operation_mark_seen(task, id);
    if (rc == KorvanErrorNone && replaced)
        rc = store_delete(table, replaced, task->userdata);
    return rc;
}

// ---- Bucket resolution ---------------------------------------------------------

// Reads the bucket's account, name and delimiter into the task (each with
// one locked read), then the account's name and credentials. The first
// failing read ends it: KorvanErrorKeyNotFound for a bucket that is not in
// the store, KorvanErrorItemNotFound or KorvanErrorTypeMismatch for a
// missing attribute, KorvanErrorNoMemory.
int storage_resolve_bucket(KorvanTask* task, uint32_t bucketId);

// Init of the kinds that take only a bucket id (a const uint32_t* start
// argument, or the item's element for a batch item).
int storage_bucket_init(KorvanTask* task, const KorvanStartArgs& args);

// ---- Registration --------------------------------------------------------------

// The module's entry in the engine's module list.
int register_storage_operations();

// Registers one storage kind; an empty cleanup slot becomes storage_cleanup.
int storage_register_kind(int kind, KorvanOperationDescriptor descriptor);

// Registers the rows in order; the first failure ends it.
struct StorageRow {
    int kind;
    KorvanOperationDescriptor descriptor;
};
int storage_register_rows(const StorageRow* rows, size_t count);
template <size_t N> int storage_register_rows(const StorageRow (&rows)[N]) {
    return storage_register_rows(rows, N);
}

// ---- Delete hooks --------------------------------------------------------------

// The delete hooks of the storage tables. Both run inside the store lock
// (store.h) and use only its lock-free internals.
// Before a bucket goes: its root folder goes with everything below it.
int bucket_pre_delete(uint32_t* parentId, uint32_t id);

// After a folder or object went (not when a whole child set is dropped):
// a folder left empty by it goes too, level by level up to, but never
// including, the root folder; *parentId then names the parent of the
// highest folder removed, for the one change notification.
int object_post_delete(uint32_t* parentId, uint32_t id);

#endif
