#include "engine/batch.h"

#include "engine/activity.h"
#include "engine/operation.h"
#include "engine/report.h"
#include "store/store.h"
#include "store/store_access.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Detail "%lu of %lu" and progress from the items finished so far; the
// batch mutex is held (batch mutex before store lock).
void show_progress(KorvanTask* task, size_t started, size_t count) {
    unsigned long finished = static_cast<unsigned long>(started - task->inFlight);
    char detail[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(detail, sizeof detail, operation_texts(task->kind).detail, finished,
                  static_cast<unsigned long>(count));
#pragma GCC diagnostic pop
    int rc = activity_set_detail(task->activityId, detail, task->userdata);
    if (rc == KorvanErrorNone)
        rc = store_set_double(KorvanTableActivities, task->activityId, KorvanAttrProgress,
                              count ? 100.0 * finished / count : 0.0, task->userdata);
    if (rc != KorvanErrorNone)
        report_error(rc, task->activityId, task->userdata);
}

int item_source(KorvanTask* task, const void** items, size_t* count, bool* owned) {
    const KorvanOperationDescriptor* descriptor = operation_descriptor(task->kind);
    if (descriptor->itemSource) {
        *owned = true;
        return descriptor->itemSource(items, count, task);
    }
    *owned = false;
    *items = task->ids;
    *count = task->idCount;
    task->itemSize = sizeof(uint32_t);
    return KorvanErrorNone;
}

// Starts item i; false when the batch must stop starting items.
bool start_item(KorvanTask* task, int itemKind, const void* items, size_t i) {
    {
        std::lock_guard<std::mutex> guard(*task->batchMutex);
        ++task->inFlight;
    }
    KorvanStartArgs args;
    args.items = items;
    args.itemSize = task->itemSize;
    args.index = i;
    bool queued = false;
    int rc = operation_start_item(itemKind, task, task->userdata, args, &queued);
    if (rc != KorvanErrorNone || queued) {
        std::lock_guard<std::mutex> guard(*task->batchMutex);
        --task->inFlight;
        // A queued listing runs once the one of its folder has ended.
        if (queued)
            ++task->itemsDone;
    }
    if (rc != KorvanErrorNone) {
        report_error(rc, task->activityId, task->userdata);
        activity_set_state(task->activityId, KorvanActivityFailed, task->userdata);
        return false;
    }
    return true;
}

// Said once when the batch ends with items not done (failed, or never
// started because the batch stopped): how many of how many. A batch of one
// item has said it with that item's failure. The batch's activity still
// exists, so the message of a cancelled batch is dropped.
void report_not_done(KorvanTask* task, size_t count) {
    const char* format = operation_texts(task->kind).notDone;
    size_t done = 0;
    {
        std::lock_guard<std::mutex> guard(*task->batchMutex);
        done = task->itemsDone;
    }
    if (!format || count < 2 || done >= count)
        return;
    char text[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, format, static_cast<unsigned long>(count - done),
                  static_cast<unsigned long>(count));
#pragma GCC diagnostic pop
    deliver_message(text, task->activityId, task->userdata);
}

} // namespace

void batch_item_failed(KorvanTask* task) {
    KorvanTask* batch = task->parentTask;
    if (batch == nullptr)
        return;
    // An error answer about one item says nothing about the others: only a
    // failure of the transport stops the batch from starting the rest.
    if (task->transportFailed)
        activity_set_state(task->parentActivityId, KorvanActivityFailed, task->userdata);
    else
        batch->itemFailed = true;
}

int batch_run(KorvanTask* task) {
    const void* items = nullptr;
    size_t count = 0;
    bool owned = false;
    int rc = item_source(task, &items, &count, &owned);
    if (rc != KorvanErrorNone)
        return rc;
    rc = store_create_child_set(KorvanTableActivities, task->activityId);
    if (rc != KorvanErrorNone) {
        if (owned)
            std::free(const_cast<void*>(items));
        return rc;
    }
    activity_set_state(task->activityId, KorvanActivityRunning, task->userdata);
    int itemKind = operation_descriptor(task->kind)->batchItemKind;
    size_t started = 0;
    while (started < count) {
        int state = 0;
        if (activity_state(task->activityId, &state) != KorvanErrorNone ||
            state != KorvanActivityRunning)
            break;
        if (!start_item(task, itemKind, items, started))
            break;
        ++started;
        std::unique_lock<std::mutex> lock(*task->batchMutex);
        show_progress(task, started, count);
        task->batchCondition->wait(lock, [&] { return task->inFlight < kBatchMaxInFlight; });
    }
    {
        std::unique_lock<std::mutex> lock(*task->batchMutex);
        while (task->inFlight > 0) {
            show_progress(task, started, count);
            task->batchCondition->wait(lock);
        }
    }
    if (task->itemFailed)
        activity_set_state(task->activityId, KorvanActivityFailed, task->userdata);
    report_not_done(task, count);
    store_drop_children(KorvanTableActivities, task->activityId, task->userdata);
    if (owned)
        std::free(const_cast<void*>(items));
    return KorvanErrorNone;
}
