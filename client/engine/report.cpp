/*
 * Builds the text for a failure and passes it to the host's message callback. The report functions
 * add the language index to the code, fetch the text and hand it to deliver_message, which alone
 * decides whether the activity or its batch has been silenced. Service and XML errors also set the
 * task's reported flag, which makes the engine end the operation as failed without a second
 * message.
 */
#include "engine/report.h"

#include "engine/activity.h"
#include "engine/callbacks.h"
#include "engine/library.h"
#include "engine/messages.h"
#include "store/utf8.h"
#include "store/store_access.h"

#include <cstdarg>
#include <new>
#include <string>

namespace {

// A message of an activity that ended, or cannot be read, is dropped too.
bool activity_silenced(uint32_t activityId) {
    int state = 0;
    if (activity_state(activityId, &state) != KorvanErrorNone)
        return true;
    return state == KorvanActivityCancelled;
}

} // namespace

// Activity id 0 belongs to no operation and goes straight to the callback. Otherwise the activity
// is checked first, then its parent, where parent 0 means that it is no batch item.
void deliver_message(const char* text, uint32_t activityId, void* userdata) {
    if (activityId != 0) {
        if (activity_silenced(activityId))
            return;
        uint32_t parent = 0;
        if (store_get_ref(&parent, KorvanTableActivities, activityId, KorvanAttrParent) !=
            KorvanErrorNone)
            return;
        if (parent != 0 && activity_silenced(parent))
            return;
    }
    message_callback(text, activityId, userdata);
}

void report_error(int code, uint32_t activityId, void* userdata, ...) {
    if (code == KorvanErrorRemoteRequest)
        return;
    va_list arguments;
    va_start(arguments, userdata);
    std::string text = vformat_store_message(code + library_language(), arguments);
    va_end(arguments);
    deliver_message(text.c_str(), activityId, userdata);
}

void report_request_error(int code, uint32_t activityId, void* userdata, long status,
                          const char* cause) {
    if (code == KorvanRequestErrorAborted)
        return;
    // Only the HTTP status text has an argument; the others ignore it.
    std::string text = format_request_message(code + library_language(), status);
    const std::string suffix = " (rarIRA)";
    const bool transfer = code == KorvanRequestErrorPerformFailed ||
                          code == KorvanRequestErrorAnswerLost ||
                          code == KorvanRequestErrorTimedOut;
    // The cause goes in only where the closing mark is still intact; a text cut short of it stays
    // as it is. With "Failed to perform request. (rarIRA)", 35 characters less the mark's 9 puts
    // the cause at offset 26.
    if (transfer && cause != nullptr && *cause != '\0' && text.size() >= suffix.size() &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        try {
            text.insert(text.size() - suffix.size(), std::string(" ") + cause + ".");
        } catch (const std::bad_alloc&) {
            // Reported without the cause.
        }
    }
    deliver_message(text.c_str(), activityId, userdata);
}

// A task without a recorded cause passes an empty string, which leaves the text unchanged.
void report_task_request_error(int code, const KorvanTask* task) {
    report_request_error(code, task->activityId, task->userdata, task->httpStatus,
                         task->failureCause.c_str());
}

void report_service_error(int index, KorvanTask* task) {
    // Set even if the message is then dropped, so the operation cannot pass as successful.
    task->reported = 1;
    std::string text = service_error_message(index + library_language());
    deliver_message(text.c_str(), task->activityId, task->userdata);
}

void report_xml_error(int index, KorvanTask* task) {
    task->reported = 1;
    deliver_message(xml_error_message(index + library_language()), task->activityId,
                    task->userdata);
}
