// The descriptor rows of the bucket kinds 5 to 12.
#include "s3ops/bucket_ops.h"

#include "s3ops/bucket_resolution.h"
#include "s3ops/module.h"
#include "s3ops/task_data.h"

namespace {

// Text callback for the descriptors; the pointer belongs to the task.
const char* account_name(KorvanTask* task) {
    return task->accountName;
}

// The returned pointer refers to the string inside the storage data, so it holds only while that
// string is unchanged. It is null when the task has no storage data.
const char* bucket_name(KorvanTask* task) {
    StorageTaskData* data = storage_data(task);
    return data ? data->bucketName.c_str() : nullptr;
}

// The listing has a second stage: bucket_unlocated_items supplies the ids of the account's buckets
// whose location is still unknown, and KorvanOpGetBucketLocation is the kind named for these
// items. Buckets with a known location are not looked up again.
KorvanOperationDescriptor list_buckets() {
    KorvanOperationDescriptor d;
    d.operationClass = KorvanClassList;
    d.table = KorvanTableBuckets;
    d.detailArguments[0] = account_name;
    d.listStarted = KorvanNotifyBucketListStarted;
    d.listFinished = KorvanNotifyBucketListFinished;
    d.perform = bucket_list_perform;
    d.finish = bucket_list_finish;
    d.batchItemKind = KorvanOpGetBucketLocation;
    d.itemSource = bucket_unlocated_items;
    return d;
}

// Creating and deleting: the account's buckets are listed again afterwards.
KorvanOperationDescriptor bucket_change(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                        int (*perform)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.operationClass = KorvanClassChange;
    d.table = KorvanTableBuckets;
    d.init = init;
    d.titleArgument = bucket_name;
    d.detailArguments[0] = account_name;
    d.perform = perform;
    return d;
}

// Row for a kind that works on one existing bucket; class and table keep the descriptor's
// defaults. finish may be null when the response handlers already store the whole result, as for
// location and logging. The two setting kinds use it to start the matching read, so that the new
// state is fetched again.
KorvanOperationDescriptor on_bucket(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                    int (*perform)(KorvanTask*), int (*finish)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.init = init;
    d.detailArguments[0] = bucket_name;
    d.perform = perform;
    d.finish = finish;
    return d;
}

} // namespace

// Kinds that need nothing but a bucket id share storage_bucket_init, while those with more
// arguments bring their own init. A new kind needs a row here.
int register_bucket_operations() {
    const struct {
        int kind;
        KorvanOperationDescriptor descriptor;
    } rows[] = {
        {KorvanOpListBuckets, list_buckets()},
        {KorvanOpCreateBucket, bucket_change(bucket_create_init, bucket_create_perform)},
        {KorvanOpDeleteBucket, bucket_change(storage_bucket_init, bucket_delete_perform)},
        {KorvanOpGetBucketLocation,
         on_bucket(storage_bucket_init, bucket_location_perform, nullptr)},
        {KorvanOpGetBucketACP,
         on_bucket(storage_bucket_init, bucket_get_acp_perform, bucket_get_acp_finish)},
        {KorvanOpSetBucketACP,
         on_bucket(bucket_set_acp_init, bucket_set_acp_perform, bucket_set_acp_finish)},
        {KorvanOpGetBucketLogging,
         on_bucket(storage_bucket_init, bucket_get_logging_perform, nullptr)},
        {KorvanOpSetBucketLogging,
         on_bucket(bucket_set_logging_init, bucket_set_logging_perform, bucket_set_logging_finish)},
    };
    // Registration stops at the first error and returns it; rows before the failing one have
    // already been registered and are not undone here.
    for (const auto& row : rows) {
        int rc = storage_register_kind(row.kind, row.descriptor);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}
