// The access control policies of a selection of objects: reading them all
// into one merged list (kind 24, items of kind 18) and writing a merged
// list back object by object (kind 25, items of kind 19).
//
// The merged list goes to the host after each object (result 3, with the
// batch's lock held) and, once every gathered object was read and merged,
// as the final list (result 4). A batch that did not read every object
// delivers no final list: a list that misses objects is no basis for a
// write-back, which would take from those objects grants nobody saw.
#include "s3ops/operations.h"

#include "engine/callbacks.h"
#include "engine/operation.h"
#include "s3/requests.h"
#include "s3ops/access_control.h"
#include "s3ops/objects.h"

#include <mutex>
#include <system_error>

// Init of kind 24: (const uint32_t* ids (a normalised selection),
// const size_t* count).
int acl_read_batch_init(KorvanTask* task, const KorvanStartArgs& args);
// Completion of kind 24: the final list, when every object was merged.
int acl_deliver_final(KorvanTask* task);

// Init of kind 25: (const uint32_t* ids, const size_t* count,
// const KorvanACLItem* items, const size_t* itemCount); the items are copied.
int acl_write_batch_init(KorvanTask* task, const KorvanStartArgs& args);
// Completion of kind 25: kind 24 for the same selection and userdata.
int acl_read_again(KorvanTask* task);

// Init of kinds 18 and 19: the gathered object and its bucket.
int acl_item_init(KorvanTask* task, const KorvanStartArgs& args);
// Perform of kind 18: the object's owner and items.
int acl_read_perform(KorvanTask* task);
// Finish of kind 18: merges the object's items into the batch's list and
// delivers result 3. An object answered with an error is not merged.
int acl_merge_finish(KorvanTask* task);
// Perform of kind 19: reads the object's policy, resolves the mixed states
// of the desired list against it and writes it with the object's own
// owner (keeping the grants no item can show). Nothing is written after a
// read that failed or was answered with an error.
int acl_write_perform(KorvanTask* task);

// ---- Kinds -----------------------------------------------------------------------

namespace {

// Items about one object's policy: its key in the detail.
KorvanOperationDescriptor policy_item(int (*perform)(KorvanTask*), int (*finish)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.init = acl_item_init;
    d.detailArguments[0] = record_key;
    d.perform = perform;
    d.finish = finish;
    return d;
}

} // namespace

int register_object_policy_operations() {
    const StorageRow rows[] = {
        {KorvanOpGetObjectACP, policy_item(acl_read_perform, acl_merge_finish)},
        {KorvanOpSetObjectACP, policy_item(acl_write_perform, nullptr)},
        {KorvanOpGetObjectsACP, gathering_batch(acl_read_batch_init, gather_perform,
                                                KorvanOpGetObjectACP, acl_deliver_final)},
        {KorvanOpSetObjectsACP, gathering_batch(acl_write_batch_init, gather_perform,
                                                KorvanOpSetObjectACP, acl_read_again)},
    };
    return storage_register_rows(rows);
}

// ---- Start -----------------------------------------------------------------------

extern "C" {

int korvan_get_objects_acp(const uint32_t* ids, size_t count, void* userdata) {
    return start_selection(KorvanOpGetObjectsACP, ids, count, userdata);
}

int korvan_set_objects_acp(const KorvanACLItem* items, size_t itemCount, const uint32_t* ids,
                           size_t idCount, void* userdata) {
    return start_selection(KorvanOpSetObjectsACP, ids, idCount, userdata, items, &itemCount);
}

} // extern "C"

int acl_read_batch_init(KorvanTask* task, const KorvanStartArgs& args) {
    if (!object_data_create<ObjectTaskData>(task))
        return KorvanErrorNoMemory;
    return object_copy_selection(task, args);
}

int acl_write_batch_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* items = static_cast<const KorvanACLItem*>(args.at(2));
    auto* itemCount = static_cast<const size_t*>(args.at(3));
    if (!itemCount || (*itemCount && !items))
        return KorvanErrorInvalidArgument;
    ObjectTaskData* data = object_data_create<ObjectTaskData>(task);
    if (!data)
        return KorvanErrorNoMemory;
    int rc = acl_items_copy(data->grants, items, *itemCount);
    return rc == KorvanErrorNone ? object_copy_selection(task, args) : rc;
}

int acl_item_init(KorvanTask* task, const KorvanStartArgs& args) {
    if (!object_data_create<ObjectTaskData>(task))
        return KorvanErrorNoMemory;
    const GatheredObject* object = nullptr;
    return object_item_resolve(task, args, &object);
}

// ---- Performs --------------------------------------------------------------------

namespace {

// The object's owner and current items, read with the answer parser.
int read_policy(KorvanTask* task) {
    ObjectTaskData* data = object_data(task);
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    return operation_request_result(
        task, s3_get_object_acp(&task->credentials, &handlers, data->bucketName.c_str(),
                                data->key.c_str(), task));
}

} // namespace

int acl_read_perform(KorvanTask* task) {
    return read_policy(task);
}

int acl_write_perform(KorvanTask* task) {
    KorvanTask* batch = task->parentTask;
    if (!batch)
        return KorvanErrorInvalidArgument;
    ObjectTaskData* data = object_data(task);
    int rc = read_policy(task);
    if (rc != KorvanErrorNone || task->reported)
        return rc;
    // Without the object's own owner there is no policy to write.
    if (!data->owner.id || !*data->owner.id)
        return KorvanErrorItemNotFound;
    std::vector<std::string> kept;
    rc = acl_read_kept_grants(task, data->bucketName.c_str(), data->key.c_str(), kept);
    if (rc != KorvanErrorNone)
        return rc;
    std::vector<KorvanACLItem> resolved;
    const std::vector<KorvanACLItem>& desired = object_data(batch)->grants;
    rc = acl_resolve(resolved, desired.data(), desired.size(), data->grants);
    if (rc == KorvanErrorNone)
        rc = acl_write_policy(task, data->bucketName.c_str(), data->key.c_str(), &data->owner,
                              resolved.data(), resolved.size(), kept);
    acl_items_clear(resolved);
    return rc;
}

// ---- Finishes --------------------------------------------------------------------

// The host may hold the hand-over of a result until its own thread takes
// it. One item at a time hands the merge over, outside the batch mutex;
// items that merge meanwhile leave their objects to it, and it hands over
// again until the merge it gave is the newest. So no item waits for the host
// but the one handing over, and the objects go on being read.
int acl_merge_finish(KorvanTask* task) {
    // An error answer brought no policy: the object stays out of the merge
    // (and the engine fails the item).
    if (task->reported)
        return KorvanErrorNone;
    KorvanTask* batch = task->parentTask;
    if (!batch)
        return KorvanErrorInvalidArgument;
    ObjectTaskData* merged = object_data(batch);
    ObjectTaskData* own = object_data(task);
    std::vector<KorvanACLItem> given;
    try {
        size_t givenObjects = 0;
        {
            std::lock_guard<std::mutex> guard(*batch->batchMutex);
            int rc = acl_merge(merged->grants, merged->merged, own->grants);
            if (rc != KorvanErrorNone)
                return rc;
            ++merged->merged;
            if (merged->delivering)
                return KorvanErrorNone;
            merged->delivering = true;
        }
        while (true) {
            {
                std::lock_guard<std::mutex> guard(*batch->batchMutex);
                if (givenObjects == merged->merged) {
                    merged->delivering = false;
                    break;
                }
                acl_items_clear(given);
                int rc = acl_items_copy(given, merged->grants.data(), merged->grants.size());
                if (rc != KorvanErrorNone) {
                    merged->delivering = false;
                    return rc;
                }
                givenObjects = merged->merged;
            }
            deliver_result(KorvanResultObjectGrants, given.data(), given.size(),
                           batch->activityId, task->userdata);
        }
    } catch (const std::system_error&) {
        acl_items_clear(given);
        return KorvanErrorMutexLock;
    }
    acl_items_clear(given);
    return KorvanErrorNone;
}

int acl_deliver_final(KorvanTask* task) {
    ObjectTaskData* merged = object_data(task);
    try {
        std::lock_guard<std::mutex> guard(*task->batchMutex);
        if (merged->merged != hash_set_count(task->resultSet))
            return KorvanErrorNone;
        deliver_result(KorvanResultObjectGrantsFinal,
                       merged->grants.empty() ? nullptr : merged->grants.data(),
                       merged->grants.size(), task->activityId, task->userdata);
    } catch (const std::system_error&) {
        return KorvanErrorMutexLock;
    }
    return KorvanErrorNone;
}

int acl_read_again(KorvanTask* task) {
    const size_t count = task->idCount;
    return operation_start(KorvanOpGetObjectsACP, nullptr, task->userdata, {task->ids, &count});
}
