// Listing objects: one folder's level of a bucket into the store (kind
// 13), several folders by one batch (kind 20), and the listings that
// follow an upload or a deletion. Runs on the listing's thread.
#include "s3ops/operations.h"

#include "engine/listings.h"
#include "s3/requests.h"
#include "s3ops/objects.h"
#include "store/store_access.h"

#include <cstdlib>
#include <new>
#include <unordered_set>

// object_record_init for a folder only (listing it): an object gives
// KorvanErrorInvalidArgument.
int object_folder_init(KorvanTask* task, const KorvanStartArgs& args);

// Perform of kind 13: every page of the folder's level (prefix = its key,
// the bucket's delimiter), objects to slot 3, common prefixes to slot 4.
int object_list_perform(KorvanTask* task);

// Slot 3: keeps the folder's object record of that key and ETag, with the
// values listed now (the same bytes uploaded again have a new date), or
// inserts a new one; another ETag replaces the record (the new one goes
// in before the old one goes, so the folder never looks empty and its
// post-delete hook leaves it alone). The id is filed as seen.
void object_upsert(const KorvanObjectEntry* object, KorvanTask* task);

// Slot 4: keeps the folder's folder record of that prefix, or inserts one.
void folder_upsert(const char* prefix, KorvanTask* task);

// ---- Kinds -----------------------------------------------------------------------

namespace {

const char* bucket_name(KorvanTask* task) {
    return object_data(task)->bucketName.c_str();
}

KorvanOperationDescriptor list_objects() {
    KorvanOperationDescriptor d;
    d.operationClass = KorvanClassList;
    d.table = KorvanTableObjects;
    d.init = object_folder_init;
    d.subject = record_subject;
    d.detailArguments[0] = bucket_name;
    d.listStarted = KorvanNotifyObjectListStarted;
    d.listFinished = KorvanNotifyObjectListFinished;
    d.perform = object_list_perform;
    return d;
}

KorvanOperationDescriptor list_folders() {
    KorvanOperationDescriptor d;
    d.init = operation_copy_ids;
    d.batchItemKind = KorvanOpListObjects;
    return d;
}

} // namespace

int register_object_listing_operations() {
    const StorageRow rows[] = {
        {KorvanOpListObjects, list_objects()},
        {KorvanOpListFolders, list_folders()},
    };
    return storage_register_rows(rows);
}

// ---- Start -----------------------------------------------------------------------

int object_folder_init(KorvanTask* task, const KorvanStartArgs& args) {
    int rc = object_record_init(task, args);
    // An object has no records below it: listing one would list its key
    // as a prefix.
    if (rc == KorvanErrorNone && object_data(task)->recordKind != 0)
        rc = KorvanErrorInvalidArgument;
    return rc;
}

// ---- Performs --------------------------------------------------------------------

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

// ---- Finishes: the listings after a change ---------------------------------------

namespace {

// A folder and, depth first, its listed sub-folders.
int collect_listed(std::vector<uint32_t>& out, uint32_t folderId) {
    if (!store_has_child_set(KorvanTableObjects, folderId))
        return KorvanErrorNone;
    out.push_back(folderId);
    uint32_t* children = nullptr;
    size_t count = 0;
    int rc = store_child_ids(&children, &count, KorvanTableObjects, folderId);
    for (size_t i = 0; rc == KorvanErrorNone && i < count; ++i) {
        int32_t kind = 1;
        // A child that went meanwhile is passed over.
        if (store_get_int(&kind, KorvanTableObjects, children[i], KorvanAttrKind) ==
                KorvanErrorNone &&
            kind == 0)
            rc = collect_listed(out, children[i]);
    }
    std::free(children);
    return rc;
}

} // namespace

namespace {

// The account of the folder's bucket; 0 when it cannot be read.
uint32_t folder_account(uint32_t folderId) {
    uint32_t bucket = 0;
    uint32_t account = 0;
    if (store_get_ref(&bucket, KorvanTableObjects, folderId, KorvanAttrBucket) != KorvanErrorNone ||
        store_get_ref(&account, KorvanTableBuckets, bucket, KorvanAttrAccount) != KorvanErrorNone)
        return 0;
    return account;
}

} // namespace

int relist_folders(const std::vector<uint32_t>& folderIds, void* userdata) {
    if (folderIds.empty())
        return KorvanErrorNone;
    // Each folder shows what the change did once one listing of it succeeds.
    for (uint32_t folder : folderIds)
        listing_owe(KorvanTableObjects, folder, folder_account(folder));
    const size_t count = folderIds.size();
    return operation_start(KorvanOpListFolders, nullptr, userdata, {folderIds.data(), &count});
}

int relist_target_folders(KorvanTask* task) {
    std::vector<uint32_t> folders;
    try {
        int rc = collect_listed(folders, object_data(task)->recordId);
        if (rc != KorvanErrorNone)
            return rc;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    return relist_folders(folders, task->userdata);
}

int relist_parents(KorvanTask* task) {
    // Only repeats go: a folder below another one is listed too, because
    // listing a folder does not list the folders in it.
    std::vector<uint32_t> parents;
    try {
        std::unordered_set<uint32_t> seen;
        for (size_t i = 0; i < task->idCount; ++i) {
            uint32_t parent = 0;
            // A record that went meanwhile has no parent to list; a root
            // folder has none and is listed itself.
            if (store_get_ref(&parent, KorvanTableObjects, task->ids[i], KorvanAttrParent) !=
                KorvanErrorNone)
                continue;
            uint32_t folder = parent != 0 ? parent : task->ids[i];
            // A folder never listed holds no records to bring up to date.
            if (!store_has_child_set(KorvanTableObjects, folder))
                continue;
            if (seen.insert(folder).second)
                parents.push_back(folder);
        }
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    return relist_folders(parents, task->userdata);
}

// ---- Answer handlers -------------------------------------------------------------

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

// The values the listing gives for an object.
void set_listed_values(ListedChild& child, const KorvanObjectEntry* object) {
    child.lastModified = object->lastModified;
    child.size = object->size;
    child.set(KorvanAttrLastModified, KorvanTypeTime, &child.lastModified);
    child.set(KorvanAttrETag, KorvanTypeString, object->etag);
    child.set(KorvanAttrSize, KorvanTypeUInt, &child.size);
    if (object->owner) {
        child.set(KorvanAttrOwnerId, KorvanTypeString, object->owner->id);
        child.set(KorvanAttrOwnerName, KorvanTypeString, object->owner->displayName);
    }
}

// The kept record takes the listed child's values; each value that changed
// raises the folder's change notification. The child keeps only those
// values afterwards (the record stays where it is).
int refresh_object(ListedChild& child, uint32_t id, void* userdata) {
    for (int place : {KorvanAttrParent, KorvanAttrBucket, KorvanAttrKind, KorvanAttrKey})
        child.set(place, 0, nullptr);
    return store_refresh_values(&child.record, id, userdata);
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
    // A key new to the folder, as every key of a first listing, goes in at once.
    ListedChild child(object_data(task), 1, object->key);
    set_listed_values(child, object);
    uint32_t inserted = 0;
    int rc = store_insert_new_if_absent(&child.record, KorvanAttrKey, &inserted, task->userdata);
    if (rc != KorvanErrorKeyPresent)
        return rc == KorvanErrorNone ? operation_mark_seen(task, inserted) : rc;
    uint32_t same = 0;
    uint32_t replaced = 0;
    rc = find_object(task, object, &same, &replaced);
    if (rc == KorvanErrorNone && same)
        rc = refresh_object(child, same, task->userdata);
    if (rc != KorvanErrorNone)
        return rc;
    return storage_keep_or_replace(task, KorvanTableObjects, same, replaced, [&](uint32_t* id) {
        return store_insert_new(&child.record, id, task->userdata);
    });
}

// The folder record of the prefix among the listed folder's children (0: none).
int find_folder(const ObjectTaskData* data, const char* prefix, uint32_t* found) {
    *found = 0;
    uint32_t* ids = nullptr;
    size_t count = 0;
    int rc = children_of_key(&ids, &count, data->recordId, prefix);
    for (size_t i = 0; rc == KorvanErrorNone && i < count && !*found; ++i) {
        int32_t kind = 1;
        if (store_get_int(&kind, KorvanTableObjects, ids[i], KorvanAttrKind) == KorvanErrorNone &&
            kind == 0)
            *found = ids[i];
    }
    std::free(ids);
    return rc;
}

int upsert_folder(const char* prefix, KorvanTask* task) {
    ObjectTaskData* data = object_data(task);
    ListedChild child(data, 0, prefix);
    uint32_t id = 0;
    int rc = store_insert_new_if_absent(&child.record, KorvanAttrKey, &id, task->userdata);
    if (rc == KorvanErrorKeyPresent) {
        rc = find_folder(data, prefix, &id);
        if (rc == KorvanErrorNone && id == 0)
            rc = store_insert_new(&child.record, &id, task->userdata);
    }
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
