/*
 * Keeps the stored record through which the host follows an operation. activity_create builds it
 * from the kind's texts and leaves its id in task->activityId, which the batch runner and
 * activity_delete use afterwards. State changes go through activity_set_state, which asks
 * state_move_allowed under the store lock, so a failed or cancelled activity does not return to
 * running.
 */
#include "engine/activity.h"

#include "engine/messages.h"
#include "store/utf8.h"
#include "engine/operation.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"
#include "engine/callbacks.h"

#include <cstdio>
#include <string>

namespace {

// Preparing is only a starting state, so the default case refuses it as a target. A failed
// activity can still become cancelled, but nothing leaves cancelled.
bool state_move_allowed(int from, int to) {
    switch (to) {
    case KorvanActivityRunning: return from == KorvanActivityPreparing;
    case KorvanActivityFailed: return from == KorvanActivityPreparing || from == KorvanActivityRunning;
    case KorvanActivityCancelled: return from != KorvanActivityCancelled;
    default: return false;
    }
}

// A descriptor fills only the argument slots its text needs; an empty slot yields null, which
// activity_format prints as "".
const char* argument(const char* (*slot)(KorvanTask*), KorvanTask* task) {
    return slot ? slot(task) : nullptr;
}

} // namespace

// All three arguments are passed whatever the format uses, because printf ignores surplus ones:
// "Bucket: %s" takes a and drops b and c. Formats given here may hold only %s.
std::string activity_format(const char* format, const char* a, const char* b, const char* c) {
    char buffer[KORVAN_MESSAGE_MAX_BYTES + 1];
    // The formats are the engine's own texts; only the arguments are data.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, sizeof buffer, format, text_or_empty(a), text_or_empty(b),
                  text_or_empty(c));
#pragma GCC diagnostic pop
    std::string text(buffer);
    utf8_truncate(text, KORVAN_MESSAGE_MAX_BYTES);
    return text;
}

// The kind must already be registered, since operation_descriptor returns null for any other.
int activity_create(KorvanTask* task) {
    const KorvanOperationDescriptor* descriptor = operation_descriptor(task->kind);
    const KorvanOperationTexts& texts = operation_texts(task->kind);
    // A batch's detail text is "%lu of %lu" and would misread string arguments, so a batch starts
    // with batchDetail and show_progress fills in the counts later.
    bool batch = descriptor->batchItemKind != KorvanOpNone;
    std::string title = activity_format(texts.title, argument(descriptor->titleArgument, task),
                                        nullptr, nullptr);
    std::string detail = activity_format(batch ? texts.batchDetail : texts.detail,
                                         argument(descriptor->detailArguments[0], task),
                                         argument(descriptor->detailArguments[1], task),
                                         argument(descriptor->detailArguments[2], task));
    KorvanRecord* record = record_new(KorvanTableActivities);
    if (!record)
        return KorvanErrorNoMemory;
    int rc = record_set_ref(record, KorvanAttrParent, task->parentActivityId);
    if (rc == KorvanErrorNone)
        rc = record_set_int(record, KorvanAttrKind, task->kind);
    // A batch stays in preparing until batch_run has its items; a single operation counts as
    // running at once.
    if (rc == KorvanErrorNone)
        rc = record_set_int(record, KorvanAttrState,
                            batch ? KorvanActivityPreparing : KorvanActivityRunning);
    // Batch progress runs from 0 to 100, so -1 cannot be mistaken for a measured value.
    if (rc == KorvanErrorNone)
        rc = record_set_double(record, KorvanAttrProgress, -1.0);
    if (rc == KorvanErrorNone)
        rc = record_set_string(record, KorvanAttrTitle, title.c_str());
    if (rc == KorvanErrorNone)
        rc = record_set_string(record, KorvanAttrDetail, detail.c_str());
    if (rc == KorvanErrorNone)
        rc = record_set_pointer(record, KorvanAttrUserData, task->userdata);
    // The host tells failures of one account from those of another by it.
    if (rc == KorvanErrorNone && task->accountId != 0)
        rc = record_set_ref(record, KorvanAttrAccount, task->accountId);
    if (rc == KorvanErrorNone) {
        // The id is taken before the insert because the record belongs to the store once that
        // succeeds; only a failed step frees it here and resets the id to 0.
        task->activityId = record->id;
        rc = store_insert(record, task->userdata);
    }
    if (rc != KorvanErrorNone) {
        task->activityId = 0;
        record_free(record);
    }
    return rc;
}

int activity_delete(KorvanTask* task) {
    return store_delete(KorvanTableActivities, task->activityId, task->userdata);
}

int activity_set_state(uint32_t activityId, int state, void* userdata) {
    // Held from the read to the write: otherwise a cancellation arriving between them could be
    // overwritten by a late failure.
    StoreLock guard;
    StoredRecord* record = nullptr;
    int rc = store_find(KorvanTableActivities, activityId, &record);
    if (rc != KorvanErrorNone)
        return rc;
    int32_t current = 0;
    rc = record_get_value(&current, record, KorvanAttrState, KorvanTypeInt);
    if (rc != KorvanErrorNone)
        return rc;
    // A refused move counts as success, so callers may report a failure without first checking
    // whether the activity was cancelled.
    if (!state_move_allowed(current, state))
        return KorvanErrorNone;
    rc = record_set_int(record, KorvanAttrState, state);
    if (rc != KorvanErrorNone)
        return rc;
    // Stays 0 when no parent can be read, and the notification still goes out.
    uint32_t parent = 0;
    store_parent_of(record, &parent);
    notify_change(KorvanNotifyActivityListChanged, parent, userdata);
    return KorvanErrorNone;
}

int activity_state(uint32_t activityId, int* state) {
    int32_t value = 0;
    // The caller's state is assigned even when this fails, so the return code has to be checked
    // before using it.
    int rc = store_get_int(&value, KorvanTableActivities, activityId, KorvanAttrState);
    *state = value;
    return rc;
}

bool activity_is_active(uint32_t activityId) {
    int state = 0;
    // An activity that has been deleted counts as not active.
    if (activity_state(activityId, &state) != KorvanErrorNone)
        return false;
    return state == KorvanActivityPreparing || state == KorvanActivityRunning;
}

int activity_set_detail(uint32_t activityId, const char* detail, void* userdata) {
    std::string text(text_or_empty(detail));
    utf8_truncate(text, KORVAN_MESSAGE_MAX_BYTES);
    return store_set_string(KorvanTableActivities, activityId, KorvanAttrDetail, text.c_str(),
                            userdata);
}
