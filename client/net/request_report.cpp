#include "net/request.h"

#include "engine/library.h"
#include "engine/messages.h"
#include "engine/report.h"

#include <new>
#include <string>

void request_report_error(const KorvanRequest* request, int code) {
    if (code == KorvanRequestErrorNone || request->task == nullptr)
        return;
    if (code == KorvanRequestErrorPerformFailed && !request->failureCause.empty()) {
        // "Failed to perform request." then what failed and where.
        try {
            std::string text = request_error_message(code + library_language());
            const std::string suffix = " (rarIRA)";
            if (text.size() >= suffix.size() &&
                text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
                text.insert(text.size() - suffix.size(), " " + request->failureCause + ".");
            deliver_message(text.c_str(), request->task->activityId, request->task->userdata);
            return;
        } catch (const std::bad_alloc&) {
            // Reported below without the cause.
        }
    }
    report_request_error(code, request->task->activityId, request->task->userdata, request->status);
}
