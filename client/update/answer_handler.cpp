/*
 * Turns a finished Update of the service into either a running download or an offer to the host.
 * The handler refuses an incomplete answer first, so both branches can dereference the URI and the
 * message unchecked. A download that fails to start is reported against the check's task, because
 * no other activity is known here.
 */
#include "update/answer_handler.h"

#include "engine/activity.h"
#include "engine/callbacks.h"
#include "engine/messages.h"
#include "engine/operation.h"
#include "engine/report.h"

#include <cstdlib>

namespace {

// An empty element counts as a missing one.
bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

void fail_check(int code, KorvanTask* task) {
    report_error(code, task->activityId, task->userdata);
    activity_set_state(task->activityId, KorvanActivityFailed, task->userdata);
    if (task->parentActivityId)
        activity_set_state(task->parentActivityId, KorvanActivityFailed, task->userdata);
}

// The path belongs to this function once the callback has set it, and is freed whether or not the
// start succeeded.
void start_download(KorvanUpdateAnswer* answer, KorvanTask* task) {
    char* path = nullptr;
    if (callbacks().updatePath)
        callbacks().updatePath(&path);
    // A null path fails the download's init, so it is reported below.
    int rc = operation_start(KorvanOpDownloadUpdate, nullptr, task->userdata,
                             {answer->uri->c_str(), path});
    std::free(path);
    if (rc != KorvanErrorNone)
        fail_check(rc, task);
}

// The offer borrows the answer's strings, which die when the handler returns.
void deliver_offer(KorvanUpdateAnswer* answer, KorvanTask* task) {
    KorvanUpdateOffer offer{answer->message->data(), answer->uri->data()};
    deliver_result(KorvanResultUpdateOffer, &offer, 1, task->activityId, task->userdata);
}

} // namespace

void update_answer_handler(KorvanUpdateAnswer* answer, KorvanTask* task) {
    if (!present(answer->uri) || !present(answer->message)) {
        report_service_error(service_error_entry(KorvanService::Update, nullptr), task);
        return;
    }
    if (answer->automatic)
        start_download(answer, task);
    else
        deliver_offer(answer, task);
}
