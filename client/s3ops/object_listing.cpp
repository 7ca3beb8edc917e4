#include "s3ops/object_listing.h"

#include "s3/requests.h"
#include "s3ops/handler_table.h"
#include "s3ops/object_task_data.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"

#include <cstdlib>

namespace {

// The listed folder's children of that key (none when it has no child set).
int children_of_key(uint32_t** ids, size_t* count, uint32_t folderId, const char* key) {
    int rc = store_find_ids_string(ids, count, KorvanTableObjects, folderId, KorvanAttrKey, key);
    if (rc == KorvanErrorKeyNotFound) {
        *ids = nullptr;
        *count = 0;
        return KorvanErrorNone;
    }
    return rc;
}

KorvanRecord* new_child(const ObjectTaskData* data, int kind, const char* key) {
    KorvanRecord* record = record_new(KorvanTableObjects);
    if (!record)
        return nullptr;
    int rc = record_set_ref(record, KorvanAttrParent, data->recordId);
    if (rc == KorvanErrorNone)
        rc = record_set_ref(record, KorvanAttrBucket, data->bucketId);
    if (rc == KorvanErrorNone)
        rc = record_set_int(record, KorvanAttrKind, kind);
    if (rc == KorvanErrorNone)
        rc = record_set_string(record, KorvanAttrKey, key);
    if (rc != KorvanErrorNone) {
        record_free(record);
        return nullptr;
    }
    return record;
}

int fill_object(KorvanRecord* record, const KorvanObjectEntry* object) {
    int rc = record_set_time(record, KorvanAttrLastModified, object->lastModified);
    if (rc == KorvanErrorNone)
        rc = record_set_string(record, KorvanAttrETag, object->etag);
    if (rc == KorvanErrorNone)
        rc = record_set_uint(record, KorvanAttrSize, object->size);
    if (rc == KorvanErrorNone && object->owner) {
        rc = record_set_string(record, KorvanAttrOwnerId, object->owner->id);
        if (rc == KorvanErrorNone)
            rc = record_set_string(record, KorvanAttrOwnerName, object->owner->displayName);
    }
    return rc;
}

int insert_object(KorvanTask* task, const KorvanObjectEntry* object, uint32_t* id) {
    KorvanRecord* record = new_child(object_data(task), 1, object->key);
    if (!record)
        return KorvanErrorNoMemory;
    int rc = fill_object(record, object);
    if (rc == KorvanErrorNone) {
        *id = record->id;
        rc = store_insert(record, task->userdata);
    }
    if (rc != KorvanErrorNone)
        record_free(record);
    return rc;
}

// The object record of the key with its ETag compared: *same when it is the
// one listed, *replaced the id of one whose ETag changed. Folder records of
// the same key are no match.
int find_object(KorvanTask* task, const KorvanObjectEntry* object, uint32_t* same,
                uint32_t* replaced) {
    *same = *replaced = 0;
    uint32_t* ids = nullptr;
    size_t count = 0;
    int rc = children_of_key(&ids, &count, object_data(task)->recordId, object->key);
    for (size_t i = 0; rc == KorvanErrorNone && i < count && !*same; ++i) {
        int compared = store_compare_string(KorvanTableObjects, ids[i], KorvanAttrETag,
                                            object->etag);
        if (compared == KorvanErrorNone)
            *same = ids[i];
        else if (compared == KorvanErrorValuesDiffer)
            *replaced = ids[i];
        else if (compared != KorvanErrorTypeMismatch && compared != KorvanErrorItemNotFound)
            rc = compared;
    }
    std::free(ids);
    return rc;
}

int upsert_object(const KorvanObjectEntry* object, KorvanTask* task) {
    uint32_t same = 0;
    uint32_t replaced = 0;
    int rc = find_object(task, object, &same, &replaced);
    if (rc != KorvanErrorNone)
        return rc;
    return storage_keep_or_replace(task, KorvanTableObjects, same, replaced,
                                   [&](uint32_t* id) { return insert_object(task, object, id); });
}

int upsert_folder(const char* prefix, KorvanTask* task) {
    uint32_t* ids = nullptr;
    size_t count = 0;
    ObjectTaskData* data = object_data(task);
    int rc = children_of_key(&ids, &count, data->recordId, prefix);
    uint32_t found = 0;
    for (size_t i = 0; rc == KorvanErrorNone && i < count && !found; ++i) {
        int32_t kind = 1;
        if (store_get_int(&kind, KorvanTableObjects, ids[i], KorvanAttrKind) == KorvanErrorNone &&
            kind == 0)
            found = ids[i];
    }
    std::free(ids);
    if (rc != KorvanErrorNone || found)
        return rc == KorvanErrorNone ? operation_mark_seen(task, found) : rc;
    KorvanRecord* record = new_child(data, 0, prefix);
    if (!record)
        return KorvanErrorNoMemory;
    uint32_t id = record->id;
    rc = store_insert(record, task->userdata);
    if (rc != KorvanErrorNone) {
        record_free(record);
        return rc;
    }
    return operation_mark_seen(task, id);
}

} // namespace

void object_upsert(const KorvanObjectEntry* object, KorvanTask* task) {
    int rc = upsert_object(object, task);
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}

void folder_upsert(const char* prefix, KorvanTask* task) {
    int rc = upsert_folder(prefix, task);
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}

int object_list_perform(KorvanTask* task) {
    ObjectTaskData* data = object_data(task);
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    handler_set(&handlers, KorvanS3SlotObject, static_cast<KorvanS3ObjectHandler>(object_upsert));
    handler_set(&handlers, KorvanS3SlotPrefix, static_cast<KorvanS3PrefixHandler>(folder_upsert));
    int rc = s3_list_bucket(&task->credentials, &handlers, data->bucketName.c_str(),
                            data->key.c_str(), nullptr, data->delimiter.c_str(), 0, task);
    return operation_request_result(task, rc);
}
