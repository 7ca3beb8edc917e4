#include "s3ops/object_messages.h"

#include "engine/messages.h"
#include "engine/report.h"
#include "store/utf8.h"

#include <new>
#include <string>

namespace {

struct MessageText {
    const char* before; // the text before the name
    const char* after;  // and after it
};

constexpr MessageText kTexts[] = {
    /* ObjectMessageFileShrank */
    {"The file \"", "\" became shorter while it was uploaded; its upload was stopped."},
    /* ObjectMessageUnsafeKey */
    {"\"", "\" was not downloaded: its key names no place inside the chosen directory."},
    /* ObjectMessageSameLocalPath */
    {"\"", "\" was not downloaded: another selected object is saved under the same local name."},
    /* ObjectMessageNotFound */
    {"\"", "\" was not found: the object is no longer in its bucket."},
    /* ObjectMessageSameKey */
    {"", " not uploaded: an earlier chosen file takes the same key."},
};

} // namespace

void report_object_message(int message, const char* name, size_t more, uint32_t activityId,
                           void* userdata) {
    if (message < 0 || message >= static_cast<int>(sizeof kTexts / sizeof kTexts[0]))
        return;
    try {
        std::string text = std::string(kTexts[message].before) + text_or_empty(name) +
                           kTexts[message].after;
        if (more > 0)
            text += " " + std::to_string(more) + " more were skipped for the same reason.";
        utf8_truncate(text, KORVAN_MESSAGE_MAX_BYTES);
        deliver_message(text.c_str(), activityId, userdata);
    } catch (const std::bad_alloc&) {
        report_error(KorvanErrorNoMemory, activityId, userdata);
    }
}
