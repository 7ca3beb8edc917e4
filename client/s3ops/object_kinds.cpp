// The descriptor rows of the object kinds 13 to 25.
#include "s3ops/object_ops.h"

#include "engine/operation.h"
#include "s3ops/module.h"
#include "s3ops/object_listing.h"
#include "s3ops/object_resolution.h"

namespace {

uint32_t record_subject(KorvanTask* task) {
    return object_data(task)->recordId;
}

const char* bucket_name(KorvanTask* task) {
    return object_data(task)->bucketName.c_str();
}

KorvanOperationDescriptor list_objects() {
    KorvanOperationDescriptor d;
    d.operationClass = KorvanClassList;
    d.table = KorvanTableObjects;
    d.init = object_record_init;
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

int register_object_operations() {
    const struct {
        int kind;
        KorvanOperationDescriptor descriptor;
    } rows[] = {
        {KorvanOpListObjects, list_objects()},
        {KorvanOpListFolders, list_folders()},
    };
    for (const auto& row : rows) {
        int rc = storage_register_kind(row.kind, row.descriptor);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}
