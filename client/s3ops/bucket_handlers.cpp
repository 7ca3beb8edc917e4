/*
 * Turns the service's bucket answers into store records. A list entry passes a name check, is
 * looked up by name within the account that is the task's subject, and is then either kept or
 * replaced by a new bucket and root folder; in both cases its id is marked as seen. Location and
 * logging answers instead update the bucket whose id is in the task's storage data. The helpers
 * return error codes, and the three handlers at the end report them to the task.
 */
#include "s3ops/bucket_handlers.h"

#include "s3/bucket_names.h"
#include "s3ops/handler_table.h"
#include "s3ops/task_data.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"

#include <cstdlib>

namespace {

// The account's bucket of that name, 0 when there is none.
int find_bucket(uint32_t* id, uint32_t accountId, const char* name) {
    *id = 0;
    uint32_t* ids = nullptr;
    size_t count = 0;
    int rc =
        store_find_ids_string(&ids, &count, KorvanTableBuckets, accountId, KorvanAttrName, name);
    // A missing name is a normal outcome here: id stays 0 and the call succeeds, so upsert goes on
    // to insert. Other errors are returned and end the upsert.
    if (rc == KorvanErrorKeyNotFound)
        return KorvanErrorNone;
    // When several records match, the first id is taken. The id array is the caller's to free once
    // the lookup has filled it.
    if (rc == KorvanErrorNone && count > 0)
        *id = ids[0];
    std::free(ids);
    return rc;
}

// Builds the folder record without inserting it. It has parent 0 and refers to its bucket by id;
// if any attribute fails, the partial record is freed and null is returned, which insert_bucket
// reports as KorvanErrorNoMemory.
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

// Sets the starting attributes and stops at the first failure, leaving the record for
// insert_bucket to free. The unknown location matters later: bucket_unlocated_items searches for
// exactly that value, so a new bucket is picked up by the location lookups that follow a listing.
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
    // The two records refer to each other. This works before either is inserted because record_new
    // has already given each its id.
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
        // The store owns the folder now, so the pointer is cleared to keep the cleanup below from
        // freeing it. From here on the folder can only be removed through the store, by folderId.
        folder = nullptr;
        rc = store_insert(bucket, task->userdata);
        if (rc == KorvanErrorNone) {
            *id = bucketId;
            return KorvanErrorNone;
        }
        store_delete(KorvanTableObjects, folderId, task->userdata);
    }
    // Only failures get here. The bucket was not taken over by the store, and folder is non-null
    // only if its own insert did not succeed.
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
        // Equal dates mean the same bucket, whose record and attributes are kept.
        // KorvanErrorValuesDiffer is the expected sign of a re-created bucket and falls through to
        // the delete; any other code is a real failure and is returned.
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
    // insert_bucket overwrites id, so after a replacement the new record is marked as seen: if
    // record 7 had another creation date and the new one gets id 12, then 12 is filed.
    rc = insert_bucket(task, entry, &id);
    return rc == KorvanErrorNone ? operation_mark_seen(task, id) : rc;
}

// The target is the bucket id in the task's storage data, not the task's subject, which upsert
// uses as the account id.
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
    // The status is written last and only if both target texts were stored, so a failure on the
    // way leaves the previous status in place rather than announcing a target that is incomplete.
    if (rc == KorvanErrorNone)
        rc = set_bucket_int(task, KorvanAttrLoggingStatus,
                            target ? KorvanLoggingEnabled : KorvanLoggingDisabled);
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}
