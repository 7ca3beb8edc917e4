// What the bucket kinds do after their requests: the storage bit, the
// location batch's items, the access control results and the follow-ups.
#include "s3ops/bucket_ops.h"

#include "engine/activity.h"
#include "engine/callbacks.h"
#include "engine/operation.h"
#include "s3ops/task_data.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"

namespace {

// Read and written under one holding of the lock: the compute listing sets
// its own bit of the same attribute from another thread.
int set_storage_bit(uint32_t accountId, void* userdata) {
    StoreLock guard;
    StoredRecord* account = nullptr;
    int rc = store_find(KorvanTableAccounts, accountId, &account);
    int32_t services = 0;
    if (rc == KorvanErrorNone)
        rc = record_get_value(&services, account, KorvanAttrServices, KorvanTypeInt);
    if (rc != KorvanErrorNone || (services & KORVAN_SERVICE_STORAGE))
        return rc;
    rc = record_set_int(account, KorvanAttrServices, services | KORVAN_SERVICE_STORAGE);
    if (rc == KorvanErrorNone)
        notify_change(KorvanNotifyAccountListChanged, 0, userdata);
    return rc;
}

} // namespace

int bucket_list_finish(KorvanTask* task) {
    // An error document is no list of the account's buckets.
    if (task->reported)
        return KorvanErrorNone;
    return set_storage_bit(task->subject, task->userdata);
}

int bucket_unlocated_items(const void** items, size_t* count, KorvanTask* task) {
    uint32_t* ids = nullptr;
    int rc = store_find_ids_int(&ids, count, KorvanTableBuckets, task->subject, KorvanAttrLocation,
                                KorvanLocationUnknown);
    *items = ids;
    return rc;
}

int bucket_get_acp_finish(KorvanTask* task) {
    // After an error answer or a failed handler the owner and grants are not
    // the bucket's: a write of them would drop grants.
    int state = KorvanActivityFailed;
    activity_state(task->activityId, &state);
    if (task->reported || state != KorvanActivityRunning)
        return KorvanErrorNone;
    StorageTaskData* data = storage_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    deliver_result(KorvanResultBucketOwner, &data->owner, 1, task->activityId, task->userdata);
    deliver_result(KorvanResultBucketGrants, data->grants.data(), data->grants.size(),
                   task->activityId, task->userdata);
    return KorvanErrorNone;
}

int bucket_set_acp_finish(KorvanTask* task) {
    uint32_t bucketId = storage_data(task)->bucketId;
    return operation_start(KorvanOpGetBucketACP, nullptr, task->userdata, {&bucketId});
}

int bucket_set_logging_finish(KorvanTask* task) {
    uint32_t bucketId = storage_data(task)->bucketId;
    return operation_start(KorvanOpGetBucketLogging, nullptr, task->userdata, {&bucketId});
}
