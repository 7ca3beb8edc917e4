/*
 * Runs an operation from its start to its release. The calling thread builds the task, claims the
 * listing for a list kind, creates the activity and enters it in the running map; once the
 * detached thread starts, that thread owns the task. It goes through the descriptor's perform and
 * finish, the list merge, the batch run and completion, skipping the rest after the first code
 * other than 0. The epilogue follows on success and failure alike: it settles the listing, removes
 * the activity, signals the parent batch and frees the task.
 */
#include "engine/operation.h"

#include "engine/activity.h"
#include "engine/batch.h"
#include "engine/callbacks.h"
#include "engine/default_init.h"
#include "engine/listings.h"
#include "engine/report.h"
#include "engine/running.h"
#include "store/store.h"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Raised before a thread is created and lowered as its last act, so 0 means that no operation
// thread still holds a task.
std::atomic<unsigned> threadsRunning{0};

void wipe_and_free(char* secret) {
    if (!secret)
        return;
    OPENSSL_cleanse(secret, std::strlen(secret));
    std::free(secret);
}

// Also takes a half-built task, since task_create calls it when init fails: a descriptor's cleanup
// must cope with fields that init never set. Cleanup runs first, while the fields it may read are
// still there.
void task_free(KorvanTask* task) {
    const KorvanOperationDescriptor* descriptor = operation_descriptor(task->kind);
    if (descriptor && descriptor->cleanup)
        descriptor->cleanup(task);
    task->data.reset();
    std::free(task->accountName);
    std::free(task->credentials.accessKeyId);
    wipe_and_free(task->credentials.secretAccessKey);
    std::free(task->ids);
    if (task->resultSet) {
        // A list's set is created with value size 0 and holds ids alone; in other sets the values
        // are heap blocks, freed before the set that leads to them.
        if (hash_set_value_size(task->resultSet) != 0) {
            HashSetIterator it;
            hash_set_iterate(task->resultSet, &it);
            void* value;
            while (hash_set_next(&it, nullptr, &value))
                std::free(value);
        }
        hash_set_free(task->resultSet);
    }
    if (task->file)
        std::fclose(task->file);
    std::free(task->buffer);
    delete task;
}

uint32_t task_subject(KorvanTask* task, const KorvanOperationDescriptor* descriptor) {
    return descriptor->subject ? descriptor->subject(task) : task->accountId;
}

// Builds the task on the calling thread: sets, init, subject.
int task_create(KorvanTask** out, int kind, KorvanTask* parent, void* userdata,
                const KorvanStartArgs& args) {
    const KorvanOperationDescriptor* descriptor = operation_descriptor(kind);
    if (!descriptor)
        return KorvanErrorInvalidArgument;
    auto* task = new (std::nothrow) KorvanTask;
    if (!task)
        return KorvanErrorNoMemory;
    task->kind = kind;
    task->userdata = userdata;
    if (parent) {
        task->parentTask = parent;
        task->parentActivityId = parent->activityId;
    }
    int rc = KorvanErrorNone;
    if (descriptor->operationClass == KorvanClassList) {
        task->resultSet = hash_set_new(0);
        rc = task->resultSet ? KorvanErrorNone : KorvanErrorNoMemory;
    } else if (descriptor->resultValueSize != 0) {
        task->resultSet = hash_set_new(descriptor->resultValueSize);
        rc = task->resultSet ? KorvanErrorNone : KorvanErrorNoMemory;
    }
    if (rc == KorvanErrorNone && descriptor->batchItemKind != KorvanOpNone) {
        // Items count themselves off under this mutex from their own threads, so both objects must
        // exist before the first item starts.
        task->batchMutex.reset(new (std::nothrow) std::mutex);
        task->batchCondition.reset(new (std::nothrow) std::condition_variable);
        if (!task->batchMutex)
            rc = KorvanErrorMutexInit;
        else if (!task->batchCondition)
            rc = KorvanErrorCondInit;
    }
    if (rc == KorvanErrorNone)
        rc = descriptor->init ? descriptor->init(task, args) : operation_default_init(task, args);
    if (rc != KorvanErrorNone) {
        task_free(task);
        return rc;
    }
    // Taken only now, because nothing before init sets accountId or the fields a subject handler
    // reads.
    task->subject = task_subject(task, descriptor);
    *out = task;
    return KorvanErrorNone;
}

// Whether the operation ended well: no failure, and its activity was
// neither failed by a handler nor cancelled.
bool ended_well(int rc, KorvanTask* task) {
    int state = 0;
    // The code alone is not enough: operation_handler_failed marks the activity failed while
    // perform may still return 0.
    return rc == KorvanErrorNone && activity_state(task->activityId, &state) == KorvanErrorNone &&
           state == KorvanActivityRunning;
}

void epilogue(KorvanTask* task, const KorvanOperationDescriptor* descriptor, int rc) {
    if (descriptor->operationClass == KorvanClassList) {
        notify_change(descriptor->listFinished, task->subject, task->userdata);
        // A failed or cancelled listing keeps the records it had; only a
        // refresh lists the parent again.
        listing_ended(descriptor->table, task->subject, ended_well(rc, task));
    } else if (descriptor->operationClass == KorvanClassChange) {
        // Runs whatever rc says, so a change that failed is followed by a new listing request too.
        listing_owe(descriptor->table, task->subject, task->accountId);
        int relist = listing_request(descriptor->table, task->subject, task->userdata,
                                     ListingRequest::Refresh);
        if (relist != KorvanErrorNone) {
            // Has to come before activity_delete, as deliver_message drops the text of an activity
            // it cannot read.
            report_error(relist, task->activityId, task->userdata);
            batch_item_failed(task);
        }
    }
    // Read before the activity goes: whether this item counts as done.
    const bool itemDone = task->parentTask && ended_well(rc, task);
    running_remove(task->activityId);
    activity_delete(task);
    if (KorvanTask* batch = task->parentTask) {
        // The lock is held across notify_all, so a batch waiting on this condition cannot wake,
        // finish and free it while the item is still using it. Past this block the batch may be
        // gone and must not be touched.
        std::lock_guard<std::mutex> guard(*batch->batchMutex);
        --batch->inFlight;
        if (itemDone)
            ++batch->itemsDone;
        batch->batchCondition->notify_all();
    }
    task_free(task);
}

void operation_thread_main(KorvanTask* task) {
    const KorvanOperationDescriptor* descriptor = operation_descriptor(task->kind);
    bool list = descriptor->operationClass == KorvanClassList;
    if (list)
        notify_change(descriptor->listStarted, task->subject, task->userdata);
    int rc = KorvanErrorNone;
    if (descriptor->perform)
        rc = descriptor->perform(task);
    if (rc == KorvanErrorNone && descriptor->finish)
        rc = descriptor->finish(task);
    // An error answer was delivered already: the operation failed.
    if (rc == KorvanErrorNone && task->reported)
        rc = KorvanErrorRemoteRequest;
    // After a service error, perform may return 0 with reported set to 1: rc then becomes
    // KorvanErrorRemoteRequest, the incomplete result set is not merged, and report_error stays
    // silent because the text went out already.
    if (rc == KorvanErrorNone && list)
        rc = store_merge_list(descriptor->table, task->subject, task->resultSet, task->userdata);
    if (rc == KorvanErrorNone && descriptor->batchItemKind != KorvanOpNone)
        rc = batch_run(task);
    if (rc == KorvanErrorNone && descriptor->completion)
        rc = descriptor->completion(task);
    if (rc != KorvanErrorNone) {
        report_error(rc, task->activityId, task->userdata);
        batch_item_failed(task);
    }
    epilogue(task, descriptor, rc);
    --threadsRunning;
}

} // namespace

// A return of 0 with *queued true means that no thread was started for this call, so a batch must
// not wait for such an item.
int operation_start_item(int kind, KorvanTask* parent, void* userdata, const KorvanStartArgs& args,
                         bool* queued) {
    *queued = false;
    KorvanTask* task = nullptr;
    int rc = task_create(&task, kind, parent, userdata, args);
    if (rc != KorvanErrorNone)
        return rc;
    const KorvanOperationDescriptor* descriptor = operation_descriptor(kind);
    bool list = descriptor->operationClass == KorvanClassList;
    // The task is needed this early to work out the subject. Claiming before activity_create means
    // that a listing which is merely queued leaves no activity record to undo.
    if (list && !listing_claim_or_queue(descriptor->table, task->subject, userdata)) {
        task_free(task);
        *queued = true;
        return KorvanErrorNone;
    }
    rc = activity_create(task);
    if (rc == KorvanErrorNone)
        rc = running_add(task->activityId, task->accountId);
    if (rc == KorvanErrorNone) {
        // Counted before the thread exists; otherwise a quick thread could lower the unsigned
        // counter from 0 and make it wrap.
        ++threadsRunning;
        try {
            std::thread(operation_thread_main, task).detach();
            // The thread may have freed the task already, so nothing here may touch it after the
            // detach.
            return KorvanErrorNone;
        } catch (const std::system_error&) {
            --threadsRunning;
            rc = KorvanErrorThreadCreate;
        }
    }
    // Undoes a failed start. running_add may not have run, but removing an unknown id does
    // nothing; activity id 0 means there is no record to delete.
    running_remove(task->activityId);
    if (task->activityId)
        activity_delete(task);
    // Gives back the claim made above, which would otherwise stay with a listing that never runs.
    if (list)
        listing_release(descriptor->table, task->subject);
    task_free(task);
    return rc;
}

// Drops the queued flag, so a listing that was merely queued returns 0 just like a started one.
int operation_start(int kind, KorvanTask* parent, void* userdata, const KorvanStartArgs& args) {
    bool queued = false;
    return operation_start_item(kind, parent, userdata, args, &queued);
}

int operation_start(int kind, KorvanTask* parent, void* userdata,
                    std::initializer_list<const void*> args) {
    KorvanStartArgs start;
    // Points into the caller's list, which is not kept beyond the call; whatever the thread needs
    // later must be copied by init.
    start.values = args.begin();
    start.count = args.size();
    return operation_start(kind, parent, userdata, start);
}

// A batch item finds its element by byte offset in the batch's array: index 3 with itemSize 4
// reads at byte 12. Without a parent or an array, the first start argument is used.
const void* operation_pick_argument(const KorvanStartArgs& args, const KorvanTask* task) {
    if (task->parentTask && args.items)
        return static_cast<const char*>(args.items) + args.index * args.itemSize;
    return args.at(0);
}

int operation_copy_ids(KorvanTask* task, const KorvanStartArgs& args) {
    auto* ids = static_cast<const uint32_t*>(args.at(0));
    auto* count = static_cast<const size_t*>(args.at(1));
    // A count of 0 is accepted even with null ids and leaves the task without an array; a null
    // count, or null ids with a higher count, is refused.
    if (!count || (*count != 0 && !ids))
        return KorvanErrorInvalidArgument;
    if (*count == 0)
        return KorvanErrorNone;
    // Allocated with malloc because task_free releases the array with std::free.
    task->ids = static_cast<uint32_t*>(std::malloc(*count * sizeof(uint32_t)));
    if (!task->ids)
        return KorvanErrorNoMemory;
    std::memcpy(task->ids, ids, *count * sizeof(uint32_t));
    task->idCount = *count;
    return KorvanErrorNone;
}

int operation_result_items(const void** items, size_t* count, KorvanTask* task) {
    void* values = nullptr;
    int rc = hash_set_values(task->resultSet, &values, count);
    *items = values;
    task->itemSize = hash_set_value_size(task->resultSet);
    return rc;
}

unsigned operation_threads_running() {
    return threadsRunning.load();
}
