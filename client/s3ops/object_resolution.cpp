#include "s3ops/object_resolution.h"

#include "engine/operation.h"
#include "s3ops/bucket_resolution.h"
#include "store/store_access.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

int object_resolve(KorvanTask* task, uint32_t recordId) {
    ObjectTaskData* data = object_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    data->recordId = recordId;
    uint32_t bucketId = 0;
    int rc = store_get_ref(&bucketId, KorvanTableObjects, recordId, KorvanAttrBucket);
    char* key = nullptr;
    if (rc == KorvanErrorNone)
        rc = store_get_string(&key, KorvanTableObjects, recordId, KorvanAttrKey);
    if (rc == KorvanErrorNone)
        rc = storage_copy_text(data->key, key);
    std::free(key);
    int32_t kind = 0;
    if (rc == KorvanErrorNone)
        rc = store_get_int(&kind, KorvanTableObjects, recordId, KorvanAttrKind);
    data->recordKind = kind;
    return rc == KorvanErrorNone ? storage_resolve_bucket(task, bucketId) : rc;
}

int object_record_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* recordId = static_cast<const uint32_t*>(operation_pick_argument(args, task));
    if (!recordId)
        return KorvanErrorInvalidArgument;
    if (!object_data_create<ObjectTaskData>(task))
        return KorvanErrorNoMemory;
    return object_resolve(task, *recordId);
}

int object_folder_init(KorvanTask* task, const KorvanStartArgs& args) {
    int rc = object_record_init(task, args);
    // An object has no records below it: listing one would list its key
    // as a prefix.
    if (rc == KorvanErrorNone && object_data(task)->recordKind != 0)
        rc = KorvanErrorInvalidArgument;
    return rc;
}

int object_copy_selection(KorvanTask* task, const KorvanStartArgs& args) {
    int rc = operation_copy_ids(task, args);
    if (rc != KorvanErrorNone || task->idCount == 0)
        return rc;
    uint32_t bucketId = 0;
    uint32_t accountId = 0;
    if (store_get_ref(&bucketId, KorvanTableObjects, task->ids[0], KorvanAttrBucket) ==
            KorvanErrorNone &&
        store_get_ref(&accountId, KorvanTableBuckets, bucketId, KorvanAttrAccount) ==
            KorvanErrorNone)
        task->accountId = accountId;
    return KorvanErrorNone;
}

int object_item_resolve(KorvanTask* task, const KorvanStartArgs& args,
                        const GatheredObject** object) {
    ObjectTaskData* data = object_data(task);
    auto* gathered = static_cast<const GatheredObject*>(operation_pick_argument(args, task));
    if (!data || !gathered || !task->parentTask)
        return data ? KorvanErrorInvalidArgument : KorvanErrorNoMemory;
    int rc = storage_copy_text(data->key, gathered->key);
    if (rc != KorvanErrorNone)
        return rc;
    *object = gathered;
    return storage_resolve_bucket(task, gathered->bucketId);
}

void object_forget_account(KorvanTask* task) {
    std::free(task->accountName);
    std::free(task->credentials.accessKeyId);
    if (char* secret = task->credentials.secretAccessKey) {
        OPENSSL_cleanse(secret, std::strlen(secret));
        std::free(secret);
    }
    task->accountName = nullptr;
    task->credentials.accessKeyId = nullptr;
    task->credentials.secretAccessKey = nullptr;
}
