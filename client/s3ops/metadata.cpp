// Reading an object's user metadata into the store (kind 17): one HEAD of
// the object, whose "X-Amz-Meta-" headers become the object's metadata
// records. Only this kind installs the metadata handler: the headers of a
// download or an upload never reach the store.
#include "s3ops/operations.h"

#include "s3/requests.h"
#include "s3ops/objects.h"
#include "store/record.h"
#include "store/store_access.h"

#include <cstdlib>

#include "s3/records.h"

// Perform of kind 17. An answer with an error status fails the read
// (reported); the object's records stay as they were.
int metadata_perform(KorvanTask* task);

// Slot 9: keeps the object's record of that name and value, or inserts a
// new one (replacing one of another value); the id is filed as seen.
void metadata_upsert(const KorvanMetadataPair* pair, KorvanTask* task);

// ---- Kinds -----------------------------------------------------------------------

namespace {

KorvanOperationDescriptor get_metadata() {
    KorvanOperationDescriptor d;
    d.operationClass = KorvanClassList;
    d.table = KorvanTableMetadata;
    d.init = object_record_init;
    d.subject = record_subject;
    d.detailArguments[0] = record_key;
    d.listStarted = KorvanNotifyMetaListStarted;
    d.listFinished = KorvanNotifyMetaListFinished;
    d.perform = metadata_perform;
    return d;
}

} // namespace

int register_metadata_operations() {
    const StorageRow rows[] = {
        {KorvanOpGetObjectMetadata, get_metadata()},
    };
    return storage_register_rows(rows);
}

// ---- Performs --------------------------------------------------------------------

int metadata_perform(KorvanTask* task) {
    ObjectTaskData* data = object_data(task);
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    handler_set(&handlers, KorvanS3SlotMetadata,
                static_cast<KorvanS3MetadataHandler>(metadata_upsert));
    int rc = s3_head_object(&task->credentials, &handlers, data->bucketName.c_str(),
                            data->key.c_str(), 0, 0, nullptr, nullptr, task);
    return operation_request_result(task, rc);
}

// ---- Answer handlers -------------------------------------------------------------

namespace {

// The object's record of the name: *same with this value, *replaced with another.
int find_pair(KorvanTask* task, const KorvanMetadataPair* pair, uint32_t* same,
              uint32_t* replaced) {
    *same = *replaced = 0;
    uint32_t* ids = nullptr;
    size_t count = 0;
    int rc = store_find_ids_string(&ids, &count, KorvanTableMetadata, object_data(task)->recordId,
                                   KorvanAttrName, pair->name);
    if (rc == KorvanErrorKeyNotFound)
        return KorvanErrorNone;
    for (size_t i = 0; rc == KorvanErrorNone && i < count && !*same; ++i) {
        int compared = store_compare_string(KorvanTableMetadata, ids[i], KorvanAttrValue,
                                            pair->value);
        if (compared == KorvanErrorNone)
            *same = ids[i];
        else if (compared == KorvanErrorValuesDiffer)
            *replaced = ids[i];
        else
            rc = compared;
    }
    std::free(ids);
    return rc;
}

int insert_pair(KorvanTask* task, const KorvanMetadataPair* pair, uint32_t* id) {
    KorvanRecord* record = record_new(KorvanTableMetadata);
    if (!record)
        return KorvanErrorNoMemory;
    int rc = record_set_ref(record, KorvanAttrObject, object_data(task)->recordId);
    if (rc == KorvanErrorNone)
        rc = record_set_string(record, KorvanAttrName, pair->name);
    if (rc == KorvanErrorNone)
        rc = record_set_string(record, KorvanAttrValue, pair->value);
    if (rc == KorvanErrorNone) {
        *id = record->id;
        rc = store_insert(record, task->userdata);
    }
    if (rc != KorvanErrorNone)
        record_free(record);
    return rc;
}

int upsert(const KorvanMetadataPair* pair, KorvanTask* task) {
    uint32_t same = 0;
    uint32_t replaced = 0;
    int rc = find_pair(task, pair, &same, &replaced);
    if (rc != KorvanErrorNone)
        return rc;
    return storage_keep_or_replace(task, KorvanTableMetadata, same, replaced,
                                   [&](uint32_t* id) { return insert_pair(task, pair, id); });
}

} // namespace

void metadata_upsert(const KorvanMetadataPair* pair, KorvanTask* task) {
    int rc = upsert(pair, task);
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}
