// The requests of the bucket kinds.
#include "s3ops/bucket_ops.h"

#include "engine/activity.h"
#include "s3/requests.h"
#include "s3ops/acl_policy.h"
#include "s3ops/handler_table.h"
#include "s3ops/task_data.h"

namespace {

// Runs one bucket request with every storage handler installed.
template <typename Request> int perform(KorvanTask* task, Request request) {
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    return operation_request_result(task, request(&handlers, storage_data(task)));
}

} // namespace

int bucket_list_perform(KorvanTask* task) {
    return perform(task, [task](KorvanHandlerTable* handlers, StorageTaskData*) {
        return s3_list_buckets(&task->credentials, handlers, task);
    });
}

int bucket_create_perform(KorvanTask* task) {
    return perform(task, [task](KorvanHandlerTable* handlers, StorageTaskData* data) {
        return s3_create_bucket(&task->credentials, handlers, data->bucketName.c_str(),
                                data->locationToCreate == KorvanLocationEU, task);
    });
}

int bucket_delete_perform(KorvanTask* task) {
    return perform(task, [task](KorvanHandlerTable* handlers, StorageTaskData* data) {
        return s3_delete_bucket(&task->credentials, handlers, data->bucketName.c_str(), task);
    });
}

// A lookup that fails, whether its request failed or the service answered
// with an error, fails its own item only: the listing it belongs to keeps
// the account's buckets and goes on with the other lookups. So this item
// ends as a success for the engine, which would fail the whole batch.
int bucket_location_perform(KorvanTask* task) {
    int rc = perform(task, [task](KorvanHandlerTable* handlers, StorageTaskData* data) {
        return s3_get_bucket_location(&task->credentials, handlers, data->bucketName.c_str(), task);
    });
    if (rc != KorvanErrorNone || task->reported) {
        activity_set_state(task->activityId, KorvanActivityFailed, task->userdata);
        task->reported = 0;
    }
    return KorvanErrorNone;
}

int bucket_get_acp_perform(KorvanTask* task) {
    return perform(task, [task](KorvanHandlerTable* handlers, StorageTaskData* data) {
        return s3_get_bucket_acp(&task->credentials, handlers, data->bucketName.c_str(), task);
    });
}

// The service's grants that the caller's items cannot show are read first
// and written again; when they cannot be read, nothing is written.
int bucket_set_acp_perform(KorvanTask* task) {
    StorageTaskData* data = storage_data(task);
    std::vector<std::string> kept;
    int rc = acl_read_kept_grants(task, data->bucketName.c_str(), nullptr, kept);
    if (rc != KorvanErrorNone)
        return rc;
    return acl_write_policy(task, data->bucketName.c_str(), nullptr, &data->owner,
                            data->grants.data(), data->grants.size(), kept);
}

int bucket_get_logging_perform(KorvanTask* task) {
    return perform(task, [task](KorvanHandlerTable* handlers, StorageTaskData* data) {
        return s3_get_bucket_logging(&task->credentials, handlers, data->bucketName.c_str(), task);
    });
}

int bucket_set_logging_perform(KorvanTask* task) {
    return perform(task, [task](KorvanHandlerTable* handlers, StorageTaskData* data) {
        KorvanLoggingTarget target{const_cast<char*>(data->loggingTargetBucket.c_str()),
                                   const_cast<char*>(data->loggingTargetPrefix.c_str())};
        bool enable = data->loggingRequest == KorvanLoggingEnabled;
        return s3_set_bucket_logging(&task->credentials, handlers, data->bucketName.c_str(),
                                     enable ? &target : nullptr, task);
    });
}
