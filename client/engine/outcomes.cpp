/*
 * Turns failures of requests and response handlers into a report and, for handlers, a failed
 * activity, leaving the exchange itself running.
 */
#include "engine/outcomes.h"

#include "engine/activity.h"
#include "engine/batch.h"
#include "engine/report.h"

void operation_handler_failed(KorvanTask* task, int code) {
    operation_item_failed(task, code);
    batch_item_failed(task);
}

void operation_item_failed(KorvanTask* task, int code) {
    report_error(code, task->activityId, task->userdata);
    activity_set_state(task->activityId, KorvanActivityFailed, task->userdata);
}

int operation_request_result(KorvanTask* task, int requestCode) {
    if (requestCode == KorvanRequestErrorNone)
        return KorvanErrorNone;
    // An aborted transfer produces no text here, yet the code returned below still ends the
    // operation as failed.
    report_task_request_error(requestCode, task);
    return KorvanErrorRemoteRequest;
}

int operation_mark_seen(KorvanTask* task, uint32_t id) {
    if (!task->resultSet)
        return KorvanErrorInvalidOperation;
    // The value is null because a list's set stores ids alone.
    int rc = hash_set_add(task->resultSet, id, nullptr);
    return rc == KorvanErrorKeyPresent ? KorvanErrorNone : rc;
}
