/*
 * Forwards a failure with its task's identifiers; a request without a task is dropped silently.
 */
#include "net/request.h"

#include "engine/report.h"

void request_report_error(const KorvanRequest* request, int code) {
    if (code == KorvanRequestErrorNone || request->task == nullptr)
        return;
    report_request_error(code, request->task->activityId, request->task->userdata,
                         request->status, request->failureCause.c_str());
}
