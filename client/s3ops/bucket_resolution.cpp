/*
 * Fills a task from a bucket id, so that the later request works on the task's own copies of the
 * bucket's texts; each step runs only if the one before it succeeded.
 */
#include "s3ops/bucket_resolution.h"

#include "engine/default_init.h"
#include "s3ops/task_data.h"
#include "store/store_access.h"

#include <cstdlib>

namespace {

// One locked read of a string attribute of the bucket into out.
int read_bucket_text(std::string& out, uint32_t bucketId, int attribute) {
    char* text = nullptr;
    int rc = store_get_string(&text, KorvanTableBuckets, bucketId, attribute);
    if (rc == KorvanErrorNone)
        rc = storage_copy_text(out, text);
    // Also reached when the read failed: text starts as null, which free accepts.
    std::free(text);
    return rc;
}

} // namespace

int storage_resolve_bucket(KorvanTask* task, uint32_t bucketId) {
    StorageTaskData* data = storage_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    data->bucketId = bucketId;
    // Must precede load_account_credentials, which gets only the task and so depends on the
    // accountId stored here.
    int rc = store_get_ref(&task->accountId, KorvanTableBuckets, bucketId, KorvanAttrAccount);
    if (rc == KorvanErrorNone)
        rc = read_bucket_text(data->bucketName, bucketId, KorvanAttrName);
    if (rc == KorvanErrorNone)
        rc = read_bucket_text(data->delimiter, bucketId, KorvanAttrDelimiter);
    return rc == KorvanErrorNone ? load_account_credentials(task) : rc;
}

int storage_bucket_init(KorvanTask* task, const KorvanStartArgs& args) {
    // Null when no id was passed, so it is checked before the dereference.
    auto* bucketId = static_cast<const uint32_t*>(operation_pick_argument(args, task));
    if (!bucketId)
        return KorvanErrorInvalidArgument;
    return storage_resolve_bucket(task, *bucketId);
}
