#include "s3ops/handler_table.h"

#include "engine/activity.h"
#include "engine/batch.h"
#include "engine/report.h"
#include "s3/records.h"
#include "s3ops/bucket_handlers.h"
#include "s3ops/grants.h"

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

void storage_handler_failed(KorvanTask* task, int code) {
    storage_item_failed(task, code);
    batch_item_failed(task);
}

void storage_item_failed(KorvanTask* task, int code) {
    report_error(code, task->activityId, task->userdata);
    activity_set_state(task->activityId, KorvanActivityFailed, task->userdata);
}

int storage_request_result(KorvanTask* task, int requestCode) {
    if (requestCode == KorvanRequestErrorNone)
        return KorvanErrorNone;
    // The one request text with an argument names the last HTTP status.
    report_request_error(requestCode, task->activityId, task->userdata, task->httpStatus);
    return KorvanErrorRemoteRequest;
}

int storage_mark_seen(KorvanTask* task, uint32_t id) {
    int rc = hash_set_add(task->resultSet, id, nullptr);
    return rc == KorvanErrorKeyPresent ? KorvanErrorNone : rc;
}
