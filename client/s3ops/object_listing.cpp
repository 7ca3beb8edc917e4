#include "s3ops/object_listing.h"

#include "s3/requests.h"
#include "s3ops/handler_table.h"
#include "s3ops/object_task_data.h"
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

// A listed child as the store takes it in: the record's values point at
// the fields here and at the parser's strings, which the store copies, so
// that building it allocates nothing.
struct ListedChild {
    ListedChild(const ObjectTaskData* data, int32_t kind, const char* key)
        : parent(data->recordId), bucket(data->bucketId), kind(kind) {
        set(KorvanAttrParent, KorvanTypeReference, &parent);
        set(KorvanAttrBucket, KorvanTypeReference, &bucket);
        set(KorvanAttrKind, KorvanTypeInt, &this->kind);
        set(KorvanAttrKey, KorvanTypeString, key);
    }
    ListedChild(const ListedChild&) = delete;
    ListedChild& operator=(const ListedChild&) = delete;

    void set(int attribute, int type, const void* value) {
        record.types[attribute] = type;
        record.values[attribute] = const_cast<void*>(value);
    }

    KorvanRecord record{KorvanTableObjects, 0, {}, {}};
    uint32_t parent;
    uint32_t bucket;
    int32_t kind;
    korvan_time_t lastModified = 0;
    uint64_t size = 0;
};

int insert_object(KorvanTask* task, const KorvanObjectEntry* object, uint32_t* id) {
    ListedChild child(object_data(task), 1, object->key);
    child.lastModified = object->lastModified;
    child.size = object->size;
    child.set(KorvanAttrLastModified, KorvanTypeTime, &child.lastModified);
    child.set(KorvanAttrETag, KorvanTypeString, object->etag);
    child.set(KorvanAttrSize, KorvanTypeUInt, &child.size);
    if (object->owner) {
        child.set(KorvanAttrOwnerId, KorvanTypeString, object->owner->id);
        child.set(KorvanAttrOwnerName, KorvanTypeString, object->owner->displayName);
    }
    return store_insert_new(&child.record, id, task->userdata);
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
    ListedChild child(data, 0, prefix);
    uint32_t id = 0;
    rc = store_insert_new(&child.record, &id, task->userdata);
    return rc == KorvanErrorNone ? operation_mark_seen(task, id) : rc;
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
