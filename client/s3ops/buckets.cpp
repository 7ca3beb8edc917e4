// Buckets: the account's bucket list (kind 5) and the location lookup of
// each bucket it found (8), creating (6) and deleting (7) a bucket, its
// access control policy (9, 10) and logging status (11, 12), and the
// delimiter its objects are browsed by. Inits run on the caller's thread;
// performs, finishes, the item source and the answer handlers on the
// operation's thread.
#include "s3ops/operations.h"

#include "engine/account_services.h"
#include "engine/activity.h"
#include "engine/callbacks.h"
#include "engine/default_init.h"
#include "engine/library.h"
#include "engine/listings.h"
#include "engine/public_start.h"
#include "s3/bucket_names.h"
#include "s3/requests.h"
#include "s3ops/access_control.h"
#include "store/record.h"
#include "store/store_access.h"

#include <cstdlib>

// Inits. Start arguments, by address:
//   create:       (const char* name, const int* location, const uint32_t* accountId)
//   set ACP:      (const KorvanACPOwner* owner, const KorvanACLItem* items,
//                  const size_t* count, const uint32_t* bucketId)
//   set logging:  (const char* targetBucket or null, const char* targetPrefix,
//                  const uint32_t* bucketId)
// The other bucket kinds take the bucket id alone (storage_bucket_init).
int bucket_create_init(KorvanTask* task, const KorvanStartArgs& args);
int bucket_set_acp_init(KorvanTask* task, const KorvanStartArgs& args);
int bucket_set_logging_init(KorvanTask* task, const KorvanStartArgs& args);

int bucket_list_perform(KorvanTask* task);
int bucket_create_perform(KorvanTask* task);
int bucket_delete_perform(KorvanTask* task);
int bucket_location_perform(KorvanTask* task);
int bucket_get_acp_perform(KorvanTask* task);
int bucket_set_acp_perform(KorvanTask* task);
int bucket_get_logging_perform(KorvanTask* task);
int bucket_set_logging_perform(KorvanTask* task);

// Finish of the listing: the account's storage bit, after an answer that
// was no error document.
int bucket_list_finish(KorvanTask* task);
// Item source of the listing: the account's buckets whose location is
// still unknown.
int bucket_unlocated_items(const void** items, size_t* count, KorvanTask* task);
// Finish of get ACP: results 1 (owner) and 2 (grants).
int bucket_get_acp_finish(KorvanTask* task);
// Finishes of the writes: the matching read, as a new operation with the
// same userdata.
int bucket_set_acp_finish(KorvanTask* task);
int bucket_set_logging_finish(KorvanTask* task);

// ---- Kinds ---------------------------------------------------------------------

namespace {

const char* account_name(KorvanTask* task) {
    return task->accountName;
}

const char* bucket_name(KorvanTask* task) {
    StorageTaskData* data = storage_data(task);
    return data ? data->bucketName.c_str() : nullptr;
}

KorvanOperationDescriptor list_buckets() {
    KorvanOperationDescriptor d;
    d.operationClass = KorvanClassList;
    d.table = KorvanTableBuckets;
    d.detailArguments[0] = account_name;
    d.listStarted = KorvanNotifyBucketListStarted;
    d.listFinished = KorvanNotifyBucketListFinished;
    d.perform = bucket_list_perform;
    d.finish = bucket_list_finish;
    d.batchItemKind = KorvanOpGetBucketLocation;
    d.itemSource = bucket_unlocated_items;
    return d;
}

// Creating and deleting: the account's buckets are listed again afterwards.
KorvanOperationDescriptor bucket_change(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                        int (*perform)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.operationClass = KorvanClassChange;
    d.table = KorvanTableBuckets;
    d.init = init;
    d.titleArgument = bucket_name;
    d.detailArguments[0] = account_name;
    d.perform = perform;
    return d;
}

KorvanOperationDescriptor on_bucket(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                    int (*perform)(KorvanTask*), int (*finish)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.init = init;
    d.detailArguments[0] = bucket_name;
    d.perform = perform;
    d.finish = finish;
    return d;
}

} // namespace

int register_bucket_operations() {
    const StorageRow rows[] = {
        {KorvanOpListBuckets, list_buckets()},
        {KorvanOpCreateBucket, bucket_change(bucket_create_init, bucket_create_perform)},
        {KorvanOpDeleteBucket, bucket_change(storage_bucket_init, bucket_delete_perform)},
        {KorvanOpGetBucketLocation,
         on_bucket(storage_bucket_init, bucket_location_perform, nullptr)},
        {KorvanOpGetBucketACP,
         on_bucket(storage_bucket_init, bucket_get_acp_perform, bucket_get_acp_finish)},
        {KorvanOpSetBucketACP,
         on_bucket(bucket_set_acp_init, bucket_set_acp_perform, bucket_set_acp_finish)},
        {KorvanOpGetBucketLogging,
         on_bucket(storage_bucket_init, bucket_get_logging_perform, nullptr)},
        {KorvanOpSetBucketLogging,
         on_bucket(bucket_set_logging_init, bucket_set_logging_perform, bucket_set_logging_finish)},
    };
    return storage_register_rows(rows);
}

// ---- Start ---------------------------------------------------------------------

extern "C" {

int korvan_create_bucket(const char* name, int location, uint32_t accountId, void* userdata) {
    return public_start(KorvanOpCreateBucket, userdata, {name, &location, &accountId});
}

int korvan_delete_bucket(uint32_t bucketId, void* userdata) {
    return public_start(KorvanOpDeleteBucket, userdata, {&bucketId});
}

int korvan_get_bucket_acp(uint32_t bucketId, void* userdata) {
    return public_start(KorvanOpGetBucketACP, userdata, {&bucketId});
}

int korvan_set_bucket_acp(const KorvanACPOwner* owner, const KorvanACLItem* items, size_t count,
                          uint32_t bucketId, void* userdata) {
    return public_start(KorvanOpSetBucketACP, userdata, {owner, items, &count, &bucketId});
}

int korvan_get_bucket_logging(uint32_t bucketId, void* userdata) {
    return public_start(KorvanOpGetBucketLogging, userdata, {&bucketId});
}

int korvan_set_bucket_logging(const char* targetBucket, const char* targetPrefix, uint32_t bucketId,
                              void* userdata) {
    return public_start(KorvanOpSetBucketLogging, userdata, {targetBucket, targetPrefix, &bucketId});
}

int korvan_set_bucket_delimiter(uint32_t bucketId, const char* delimiter, void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    if (!delimiter)
        return public_fail(KorvanErrorInvalidArgument, userdata);
    int rc =
        store_set_string(KorvanTableBuckets, bucketId, KorvanAttrDelimiter, delimiter, userdata);
    uint32_t rootFolder = 0;
    if (rc == KorvanErrorNone)
        rc = store_get_ref(&rootFolder, KorvanTableBuckets, bucketId, KorvanAttrRootFolder);
    if (rc != KorvanErrorNone)
        return public_fail(rc, userdata);
    // A listing of the root that runs keeps its records and is followed by
    // one with the new delimiter.
    if (listing_running(KorvanTableObjects, rootFolder)) {
        rc = listing_request(KorvanTableObjects, rootFolder, userdata, ListingRequest::Refresh);
        return rc == KorvanErrorNone ? rc : public_fail(rc, userdata);
    }
    // Even for the same delimiter, and after a listing that failed or was
    // cancelled: the next read of the root lists it again.
    rc = store_drop_children(KorvanTableObjects, rootFolder, userdata);
    if (rc == KorvanErrorNone)
        listing_unblock(KorvanTableObjects, rootFolder);
    return rc == KorvanErrorNone ? rc : public_fail(rc, userdata);
}

} // extern "C"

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
    if (!owner || !count || (*count != 0 && !items) || !bucketId)
        return KorvanErrorInvalidArgument;
    int rc = acl_owner_copy(data->owner, *owner);
    if (rc == KorvanErrorNone)
        rc = acl_items_copy(data->grants, items, *count);
    return rc == KorvanErrorNone ? storage_resolve_bucket(task, *bucketId) : rc;
}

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

// ---- Performs ------------------------------------------------------------------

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

// ---- Finishes ------------------------------------------------------------------

int bucket_list_finish(KorvanTask* task) {
    // An error document is no list of the account's buckets.
    if (task->reported)
        return KorvanErrorNone;
    return account_set_service_bit(task->subject, KORVAN_SERVICE_STORAGE, task->userdata);
}

int bucket_unlocated_items(const void** items, size_t* count, KorvanTask* task) {
    uint32_t* ids = nullptr;
    int rc = store_find_ids_int(&ids, count, KorvanTableBuckets, task->subject, KorvanAttrLocation,
                                KorvanLocationUnknown);
    *items = ids;
    return rc;
}

int bucket_get_acp_finish(KorvanTask* task) {
    // After an error answer or a failed handler the owner and grants are not
    // the bucket's: a write of them would drop grants.
    int state = KorvanActivityFailed;
    activity_state(task->activityId, &state);
    if (task->reported || state != KorvanActivityRunning)
        return KorvanErrorNone;
    StorageTaskData* data = storage_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    deliver_result(KorvanResultBucketOwner, &data->owner, 1, task->activityId, task->userdata);
    deliver_result(KorvanResultBucketGrants, data->grants.data(), data->grants.size(),
                   task->activityId, task->userdata);
    return KorvanErrorNone;
}

int bucket_set_acp_finish(KorvanTask* task) {
    uint32_t bucketId = storage_data(task)->bucketId;
    return operation_start(KorvanOpGetBucketACP, nullptr, task->userdata, {&bucketId});
}

int bucket_set_logging_finish(KorvanTask* task) {
    uint32_t bucketId = storage_data(task)->bucketId;
    return operation_start(KorvanOpGetBucketLogging, nullptr, task->userdata, {&bucketId});
}

// ---- Answer handlers -----------------------------------------------------------

namespace {

// The account's bucket of that name, 0 when there is none.
int find_bucket(uint32_t* id, uint32_t accountId, const char* name) {
    *id = 0;
    uint32_t* ids = nullptr;
    size_t count = 0;
    int rc =
        store_find_ids_string(&ids, &count, KorvanTableBuckets, accountId, KorvanAttrName, name);
    if (rc == KorvanErrorKeyNotFound)
        return KorvanErrorNone;
    if (rc == KorvanErrorNone && count > 0)
        *id = ids[0];
    std::free(ids);
    return rc;
}

KorvanRecord* new_root_folder(uint32_t bucketId) {
    KorvanRecord* folder = record_new(KorvanTableObjects);
    if (!folder)
        return nullptr;
    int rc = record_set_ref(folder, KorvanAttrParent, 0);
    if (rc == KorvanErrorNone)
        rc = record_set_ref(folder, KorvanAttrBucket, bucketId);
    if (rc == KorvanErrorNone)
        rc = record_set_int(folder, KorvanAttrKind, 0);
    if (rc == KorvanErrorNone)
        rc = record_set_string(folder, KorvanAttrKey, "");
    if (rc != KorvanErrorNone) {
        record_free(folder);
        return nullptr;
    }
    return folder;
}

int fill_bucket(KorvanRecord* bucket, uint32_t accountId, const KorvanBucketEntry* entry) {
    int rc = record_set_ref(bucket, KorvanAttrAccount, accountId);
    if (rc == KorvanErrorNone)
        rc = record_set_string(bucket, KorvanAttrName, entry->name);
    if (rc == KorvanErrorNone)
        rc = record_set_time(bucket, KorvanAttrCreationDate, entry->creationDate);
    if (rc == KorvanErrorNone)
        rc = record_set_int(bucket, KorvanAttrLocation, KorvanLocationUnknown);
    if (rc == KorvanErrorNone)
        rc = record_set_string(bucket, KorvanAttrDelimiter, "/");
    if (rc == KorvanErrorNone)
        rc = record_set_int(bucket, KorvanAttrLoggingStatus, KorvanLoggingUnknown);
    return rc;
}

// A new bucket record with its root folder: the folder goes in first, so
// that a bucket in the store always has one; it is taken out again when
// the bucket cannot follow.
int insert_bucket(KorvanTask* task, const KorvanBucketEntry* entry, uint32_t* id) {
    KorvanRecord* bucket = record_new(KorvanTableBuckets);
    if (!bucket)
        return KorvanErrorNoMemory;
    KorvanRecord* folder = nullptr;
    int rc = fill_bucket(bucket, task->subject, entry);
    if (rc == KorvanErrorNone && !(folder = new_root_folder(bucket->id)))
        rc = KorvanErrorNoMemory;
    if (rc == KorvanErrorNone)
        rc = record_set_ref(bucket, KorvanAttrRootFolder, folder->id);
    // Both records belong to the store once inserted: ids are read before.
    const uint32_t folderId = folder ? folder->id : 0;
    const uint32_t bucketId = bucket->id;
    if (rc == KorvanErrorNone)
        rc = store_insert(folder, task->userdata);
    if (rc == KorvanErrorNone) {
        folder = nullptr;
        rc = store_insert(bucket, task->userdata);
        if (rc == KorvanErrorNone) {
            *id = bucketId;
            return KorvanErrorNone;
        }
        store_delete(KorvanTableObjects, folderId, task->userdata);
    }
    record_free(folder);
    record_free(bucket);
    return rc;
}

int upsert(const KorvanBucketEntry* entry, KorvanTask* task) {
    // A name no request could address (".", "..", "ab", "a/b") never becomes
    // a record: requests about it would reach another bucket or the service.
    if (!s3_bucket_name_valid(entry->name))
        return KorvanErrorNone;
    uint32_t id = 0;
    int rc = find_bucket(&id, task->subject, entry->name);
    if (rc != KorvanErrorNone)
        return rc;
    if (id != 0) {
        rc =
            store_compare_time(KorvanTableBuckets, id, KorvanAttrCreationDate, entry->creationDate);
        if (rc == KorvanErrorNone)
            return operation_mark_seen(task, id);
        if (rc != KorvanErrorValuesDiffer)
            return rc;
        // Deleted and created again under the same name: a new record.
        rc = store_delete(KorvanTableBuckets, id, task->userdata);
        if (rc != KorvanErrorNone)
            return rc;
    }
    rc = insert_bucket(task, entry, &id);
    return rc == KorvanErrorNone ? operation_mark_seen(task, id) : rc;
}

int set_bucket_int(KorvanTask* task, int attribute, int32_t value) {
    StorageTaskData* data = storage_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    return store_set_int(KorvanTableBuckets, data->bucketId, attribute, value, task->userdata);
}

int set_bucket_text(KorvanTask* task, int attribute, const char* value) {
    StorageTaskData* data = storage_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    return store_set_string(KorvanTableBuckets, data->bucketId, attribute, value, task->userdata);
}

} // namespace

void bucket_upsert(const KorvanBucketEntry* bucket, KorvanTask* task) {
    int rc = upsert(bucket, task);
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}

void bucket_location_handler(int eu, KorvanTask* task) {
    int rc = set_bucket_int(task, KorvanAttrLocation, eu ? KorvanLocationEU : KorvanLocationUS);
    if (rc != KorvanErrorNone)
        operation_item_failed(task, rc);
}

void bucket_logging_handler(const KorvanLoggingTarget* target, KorvanTask* task) {
    int rc = KorvanErrorNone;
    if (target) {
        rc = set_bucket_text(task, KorvanAttrLoggingTargetBucket, target->targetBucket);
        if (rc == KorvanErrorNone)
            rc = set_bucket_text(task, KorvanAttrLoggingTargetPrefix, target->targetPrefix);
    }
    if (rc == KorvanErrorNone)
        rc = set_bucket_int(task, KorvanAttrLoggingStatus,
                            target ? KorvanLoggingEnabled : KorvanLoggingDisabled);
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}
