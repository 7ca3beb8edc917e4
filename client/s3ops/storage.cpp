/*
 * Gives the storage kinds their common ground: task fields made on demand, response handlers,
 * bucket lookup, registration and the tidying up after deletes. A bucket kind's init stores the
 * bucket's id and texts in the task fields and then loads the account's credentials. Registration
 * installs the table schemas, which carry the delete hooks, before it adds the operation kinds
 * family by family. The hooks work through cascading store deletes, so removing one record can
 * remove a whole tree or a chain of emptied folders.
 */
#include "s3ops/storage.h"

#include "engine/default_init.h"
#include "s3/records.h"
#include "s3ops/access_control.h"
#include "s3ops/operations.h"
#include "store/store_access.h"

#include <cstdlib>
#include <new>

// ---- Task data -----------------------------------------------------------------

StorageTaskData::~StorageTaskData() {
    std::free(owner.id);
    std::free(owner.displayName);
    // The vector releases only its array of plain C records, so the strings inside each item have
    // to be freed here first.
    for (KorvanACLItem& item : grants)
        acl_item_free(item);
}

StorageTaskData* storage_data(KorvanTask* task) {
    // Data already attached is kept, which lets a kind install a larger struct built on
    // StorageTaskData beforehand and still use the shared functions.
    if (!task->data)
        task->data.reset(new (std::nothrow) StorageTaskData);
    return task->own<StorageTaskData>();
}

void storage_cleanup(KorvanTask* task) {
    // The destructor is virtual, so this also destroys the fields of a struct derived from
    // StorageTaskData.
    task->data.reset();
}

int storage_copy_text(std::string& out, const char* text) {
    try {
        out = text ? text : "";
        return KorvanErrorNone;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
}

// ---- Handler table -------------------------------------------------------------

void storage_handler_table_init(KorvanHandlerTable* table, KorvanTask* task) {
    handler_table_init(table, task);
    handler_set(table, KorvanS3SlotBucket, static_cast<KorvanS3BucketHandler>(bucket_upsert));
    handler_set(table, KorvanS3SlotOwner, static_cast<KorvanS3OwnerHandler>(storage_owner_handler));
    handler_set(table, KorvanS3SlotGrant, static_cast<KorvanS3GrantHandler>(storage_grant_handler));
    handler_set(table, KorvanS3SlotLocation,
                static_cast<KorvanS3LocationHandler>(bucket_location_handler));
    handler_set(table, KorvanS3SlotLogging,
                static_cast<KorvanS3LoggingHandler>(bucket_logging_handler));
}

// ---- Bucket resolution ---------------------------------------------------------

namespace {

// One locked read of a string attribute of the bucket into out.
int read_bucket_text(std::string& out, uint32_t bucketId, int attribute) {
    char* text = nullptr;
    int rc = store_get_string(&text, KorvanTableBuckets, bucketId, attribute);
    if (rc == KorvanErrorNone)
        rc = storage_copy_text(out, text);
    // Runs on success and failure alike: the text has been copied by now, and freeing the initial
    // null does nothing.
    std::free(text);
    return rc;
}

} // namespace

int storage_resolve_bucket(KorvanTask* task, uint32_t bucketId) {
    StorageTaskData* data = storage_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    data->bucketId = bucketId;
    // The account id goes into the task itself, ahead of load_account_credentials, which is handed
    // nothing but the task.
    int rc = store_get_ref(&task->accountId, KorvanTableBuckets, bucketId, KorvanAttrAccount);
    if (rc == KorvanErrorNone)
        rc = read_bucket_text(data->bucketName, bucketId, KorvanAttrName);
    if (rc == KorvanErrorNone)
        rc = read_bucket_text(data->delimiter, bucketId, KorvanAttrDelimiter);
    return rc == KorvanErrorNone ? load_account_credentials(task) : rc;
}

int storage_bucket_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* bucketId = static_cast<const uint32_t*>(operation_pick_argument(args, task));
    if (!bucketId)
        return KorvanErrorInvalidArgument;
    return storage_resolve_bucket(task, *bucketId);
}

// ---- Registration --------------------------------------------------------------

namespace {

int register_storage_schema() {
    KorvanSchemaRow buckets;
    buckets.parentTable = KorvanTableAccounts;
    buckets.parentAttribute = KorvanAttrAccount;
    // A pre-delete hook, because the reference to the root folder is read from the bucket's own
    // record and would be gone afterwards.
    buckets.preDelete = bucket_pre_delete;
    buckets.notification = KorvanNotifyBucketListChanged;
    buckets.listKind = KorvanOpListBuckets;

    // Folders hold objects and folders; root folders have parent 0.
    KorvanSchemaRow objects;
    // The table is its own parent, so one cascade can descend through folders of any depth.
    objects.parentTable = KorvanTableObjects;
    objects.parentAttribute = KorvanAttrParent;
    objects.postDelete = object_post_delete;
    objects.notification = KorvanNotifyObjectListChanged;
    objects.listKind = KorvanOpListObjects;

    KorvanSchemaRow metadata;
    metadata.parentTable = KorvanTableObjects;
    metadata.parentAttribute = KorvanAttrObject;
    metadata.notification = KorvanNotifyMetaListChanged;
    metadata.listKind = KorvanOpGetObjectMetadata;

    int rc = store_set_schema(KorvanTableBuckets, buckets);
    if (rc == KorvanErrorNone)
        rc = store_set_schema(KorvanTableObjects, objects);
    if (rc == KorvanErrorNone)
        rc = store_set_schema(KorvanTableMetadata, metadata);
    return rc;
}

} // namespace

int storage_register_kind(int kind, KorvanOperationDescriptor descriptor) {
    // The descriptor is passed by value, so the default goes into this copy and the caller's row
    // stays as it was.
    if (!descriptor.cleanup)
        descriptor.cleanup = storage_cleanup;
    return operation_register(kind, descriptor);
}

int register_storage_operations() {
    int (*const families[])() = {
        register_storage_schema,           register_bucket_operations,
        register_object_listing_operations, register_upload_operations,
        register_download_operations,      register_deletion_operations,
        register_metadata_operations,      register_object_policy_operations,
    };
    // The array order is the registration order. The first failure stops the loop, and families
    // registered before it are not rolled back.
    for (auto family : families) {
        int rc = family();
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

int storage_register_rows(const StorageRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int rc = storage_register_kind(rows[i].kind, rows[i].descriptor);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

// ---- Delete hooks --------------------------------------------------------------

int bucket_pre_delete(uint32_t*, uint32_t id) {
    uint32_t rootFolder = 0;
    int rc = store_read_typed(&rootFolder, KorvanTableBuckets, id, KorvanTypeReference,
                              KorvanAttrRootFolder);
    if (rc != KorvanErrorNone)
        return rc;
    // Takes the parent reported by the cascade and is then dropped; the hook's own parentId
    // argument stays untouched, so the bucket's parent is still the one reported.
    uint32_t rootParent = 0;
    return store_delete_cascade(&rootParent, KorvanTableObjects, rootFolder);
}

int object_post_delete(uint32_t* parentId, uint32_t) {
    uint32_t folder = *parentId;
    // Parent 0 means the deleted record was itself a root folder, so there is no folder above it
    // to tidy.
    if (folder == 0)
        return KorvanErrorNone;
    size_t children = 0;
    // A folder that still has children ends the climb, and *parentId keeps naming it as the folder
    // whose contents changed.
    if (store_child_count(KorvanTableObjects, folder, &children) == KorvanErrorNone && children > 0)
        return KorvanErrorNone;
    uint32_t folderParent = 0;
    int rc = store_read_typed(&folderParent, KorvanTableObjects, folder, KorvanTypeReference,
                              KorvanAttrParent);
    if (rc != KorvanErrorNone || folderParent == 0)
        return rc; // root folders stay even when empty
    // Applies this hook again one level up.
    uint32_t changed = 0;
    // Say root 1 holds only folder 2, which holds only folder 3, whose last object goes. The hook
    // starts with parent 3 and deletes 3, the nested call deletes 2, and the next stops at root 1,
    // so *parentId ends as 1. The result is copied out only on success; after a failure *parentId
    // still names the original folder.
    rc = store_delete_cascade(&changed, KorvanTableObjects, folder);
    if (rc == KorvanErrorNone)
        *parentId = changed;
    return rc;
}
