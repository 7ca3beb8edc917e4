// The handlers every operation shares: progress (the cancellation point of
// every transfer) and the task's open file.
#include "engine/activity.h"
#include "engine/handlers.h"
#include "engine/operation.h"
#include "engine/report.h"
#include "store/store_access.h"

#include <cstring>

int operation_progress(int64_t total, int64_t done, KorvanTask* task) {
    // A total of 0 or less means the size is not known and is stored as -1; otherwise the value is
    // a percentage, so 50 of 200 gives 25.0.
    double progress = total <= 0 ? -1.0 : static_cast<double>(done) / static_cast<double>(total) * 100.0;
    int rc = store_set_double(KorvanTableActivities, task->activityId, KorvanAttrProgress, progress,
                              task->userdata);
    if (rc != KorvanErrorNone) {
        report_error(rc, task->activityId, task->userdata);
        activity_set_state(task->activityId, KorvanActivityFailed, task->userdata);
        // Stops the transfer although the activity is marked failed, not cancelled: this handler
        // has one code for aborting.
        return KorvanErrorCancelled;
    }
    return activity_is_active(task->activityId) ? KorvanErrorNone : KorvanErrorCancelled;
}

// Items of a cancelled batch abort too; items of a failed batch finish.
int operation_item_progress(int64_t total, int64_t done, KorvanTask* task) {
    int rc = operation_progress(total, done, task);
    if (rc != KorvanErrorNone)
        return rc;
    int state = 0;
    // A batch whose state cannot be read counts as cancelled, so its item does not run on without
    // a parent.
    if (activity_state(task->parentActivityId, &state) != KorvanErrorNone ||
        state == KorvanActivityCancelled)
        return KorvanErrorCancelled;
    return KorvanErrorNone;
}

// Without an open file this returns 0 bytes, the same as at the end of a file.
size_t operation_read_file(char* buffer, size_t length, KorvanTask* task) {
    return task->file ? std::fread(buffer, 1, length, task->file) : 0;
}

size_t operation_write_file(const char* buffer, size_t length, KorvanTask* task) {
    return task->file ? std::fwrite(buffer, 1, length, task->file) : 0;
}

void handler_table_init(KorvanHandlerTable* table, KorvanTask* task) {
    // Empties every slot first, so handlers specific to an operation must be set after this call
    // or they are lost.
    std::memset(table, 0, sizeof *table);
    table->readFile = operation_read_file;
    table->writeFile = operation_write_file;
    // The item version reads the parent's activity, so it is chosen only for a task with a parent;
    // a null task gets the plain one.
    table->progress = task && task->parentTask ? operation_item_progress : operation_progress;
    table->serviceError = report_service_error;
    table->xmlError = report_xml_error;
}
