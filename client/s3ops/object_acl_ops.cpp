#include "s3ops/object_acl_ops.h"

#include "engine/callbacks.h"
#include "engine/operation.h"
#include "s3/requests.h"
#include "s3ops/acl_policy.h"
#include "s3ops/grants.h"
#include "s3ops/handler_table.h"
#include "s3ops/object_acl.h"
#include "s3ops/object_resolution.h"

#include <mutex>
#include <system_error>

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

int acl_read_perform(KorvanTask* task) {
    return read_policy(task);
}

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
