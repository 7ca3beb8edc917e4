/*
 * Prepares a task from the arguments of its start call before any request is made. Each init reads
 * the untyped arguments by position, rejects missing ones, copies the texts and lists into the
 * task's storage data, and finally loads the account credentials or resolves the bucket. The
 * positions and pointer types must match the argument lists passed to public_start, because the
 * casts hide a mismatch from the compiler.
 */
#include "s3ops/bucket_ops.h"

#include "engine/default_init.h"
#include "s3ops/bucket_resolution.h"
#include "s3ops/grants.h"
#include "s3ops/task_data.h"

#include <new>

namespace {

} // namespace

int bucket_create_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* name = static_cast<const char*>(args.at(0));
    auto* location = static_cast<const int*>(args.at(1));
    auto* accountId = static_cast<const uint32_t*>(args.at(2));
    StorageTaskData* data = storage_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    if (!name || !location || !accountId)
        return KorvanErrorInvalidArgument;
    int rc = storage_copy_text(data->bucketName, name);
    if (rc != KorvanErrorNone)
        return rc;
    data->locationToCreate = *location;
    // load_account_credentials is given only the task, so the account id has to be stored first.
    task->accountId = *accountId;
    return load_account_credentials(task);
}

int bucket_set_acp_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* owner = static_cast<const KorvanACPOwner*>(args.at(0));
    auto* items = static_cast<const KorvanACLItem*>(args.at(1));
    auto* count = static_cast<const size_t*>(args.at(2));
    auto* bucketId = static_cast<const uint32_t*>(args.at(3));
    StorageTaskData* data = storage_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // Null items are accepted only with a count of 0, which asks for a policy without item grants;
    // a count of 2 with null items is an invalid argument.
    if (!owner || !count || (*count != 0 && !items) || !bucketId)
        return KorvanErrorInvalidArgument;
    // The task keeps deep copies, so it does not depend on the caller's owner or item strings
    // afterwards. The bucket is resolved only when both copies succeeded.
    int rc = acl_owner_copy(data->owner, *owner);
    if (rc == KorvanErrorNone)
        rc = acl_items_copy(data->grants, items, *count);
    return rc == KorvanErrorNone ? storage_resolve_bucket(task, *bucketId) : rc;
}

// A null target bucket is the request to disable logging, and the prefix is then ignored. Only the
// bucket id is mandatory.
int bucket_set_logging_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* targetBucket = static_cast<const char*>(args.at(0));
    auto* targetPrefix = static_cast<const char*>(args.at(1));
    auto* bucketId = static_cast<const uint32_t*>(args.at(2));
    StorageTaskData* data = storage_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    if (!bucketId)
        return KorvanErrorInvalidArgument;
    int rc = KorvanErrorNone;
    if (targetBucket) {
        data->loggingRequest = KorvanLoggingEnabled;
        rc = storage_copy_text(data->loggingTargetBucket, targetBucket);
        // A target without a prefix logs under the empty prefix.
        if (rc == KorvanErrorNone)
            rc = storage_copy_text(data->loggingTargetPrefix, targetPrefix);
    } else {
        data->loggingRequest = KorvanLoggingDisabled;
    }
    return rc == KorvanErrorNone ? storage_resolve_bucket(task, *bucketId) : rc;
}
