#include "s3ops/object_metadata.h"

#include "s3/requests.h"
#include "s3ops/handler_table.h"
#include "s3ops/object_task_data.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"

#include <cstdlib>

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
