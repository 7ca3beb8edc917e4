// What the bucket kinds do after their requests: the storage bit, the
// location batch's items, the access control results and the follow-ups.
#include "s3ops/bucket_ops.h"

#include "engine/account_services.h"
#include "engine/activity.h"
#include "engine/callbacks.h"
#include "engine/operation.h"
#include "s3ops/task_data.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"

int bucket_list_finish(KorvanTask* task) {
    // An error document is no list of the account's buckets.
    if (task->reported)
        return KorvanErrorNone;
    return account_set_service_bit(task->subject, KORVAN_SERVICE_STORAGE, task->userdata);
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
