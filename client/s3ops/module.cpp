/*
 * Fills the schema rows of three store tables and registers the storage operation kinds, stopping
 * at the first error. The schema goes in before the kinds, so a failed row leaves no kind
 * registered. Kinds pass through storage_register_kind, which supplies the common cleanup.
 */
#include "s3ops/module.h"

#include "s3ops/bucket_ops.h"
#include "s3ops/delete_hooks.h"
#include "s3ops/object_ops.h"
#include "s3ops/task_data.h"
#include "store/store.h"

namespace {

int register_storage_schema() {
    KorvanSchemaRow buckets;
    buckets.parentTable = KorvanTableAccounts;
    buckets.parentAttribute = KorvanAttrAccount;
    buckets.preDelete = bucket_pre_delete;
    buckets.notification = KorvanNotifyBucketListChanged;
    buckets.listKind = KorvanOpListBuckets;

    // Folders hold objects and folders; root folders have parent 0.
    KorvanSchemaRow objects;
    objects.parentTable = KorvanTableObjects;
    objects.parentAttribute = KorvanAttrParent;
    objects.postDelete = object_post_delete;
    objects.notification = KorvanNotifyObjectListChanged;
    objects.listKind = KorvanOpListObjects;

    // Metadata records hang off an object record through KorvanAttrObject, the reference that
    // insert_pair fills in.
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
    // The descriptor is a by-value copy, so the default never reaches the caller's. A kind that
    // brings its own cleanup keeps it; the object kinds set none and get storage_cleanup.
    if (!descriptor.cleanup)
        descriptor.cleanup = storage_cleanup;
    return operation_register(kind, descriptor);
}

int register_storage_operations() {
    int rc = register_storage_schema();
    if (rc == KorvanErrorNone)
        rc = register_bucket_operations();
    if (rc == KorvanErrorNone)
        rc = register_object_operations();
    return rc;
}
