// The descriptor rows of the object kinds 13 to 25.
#include "s3ops/object_ops.h"

#include "engine/operation.h"
#include "s3ops/deletes.h"
#include "s3ops/downloads.h"
#include "s3ops/gathering.h"
#include "s3ops/module.h"
#include "s3ops/object_acl_ops.h"
#include "s3ops/object_listing.h"
#include "s3ops/object_metadata.h"
#include "s3ops/object_resolution.h"
#include "s3ops/relisting.h"
#include "s3ops/uploads.h"

namespace {

// This and the two getters below read the ObjectTaskData, so they work only after the kind's init
// has created it.
uint32_t record_subject(KorvanTask* task) {
    return object_data(task)->recordId;
}

const char* bucket_name(KorvanTask* task) {
    // The pointer belongs to the task's string and holds only while that string is unchanged.
    return object_data(task)->bucketName.c_str();
}

const char* record_key(KorvanTask* task) {
    return object_data(task)->key.c_str();
}

// A batch item: one request about one object, its key in the title.
KorvanOperationDescriptor transfer_item(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                        int (*perform)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.init = init;
    d.titleArgument = record_key;
    d.perform = perform;
    return d;
}

// The subject is the listed folder's record id, the same id that the listing writes as parent into
// the records it inserts. The init turns away ids of objects, so the subject is a folder.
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

KorvanOperationDescriptor get_metadata() {
    KorvanOperationDescriptor d;
    d.operationClass = KorvanClassList;
    d.table = KorvanTableMetadata;
    // Unlike object_folder_init, this init does not insist on a folder.
    d.init = object_record_init;
    d.subject = record_subject;
    d.detailArguments[0] = record_key;
    d.listStarted = KorvanNotifyMetaListStarted;
    d.listFinished = KorvanNotifyMetaListFinished;
    d.perform = metadata_perform;
    return d;
}

// A batch without a perform of its own: the ids given at the start become items of the listing
// kind. The init has to copy them, because relist_folders passes a vector that its callers drop on
// return.
KorvanOperationDescriptor list_folders() {
    KorvanOperationDescriptor d;
    d.init = operation_copy_ids;
    d.batchItemKind = KorvanOpListObjects;
    return d;
}

KorvanOperationDescriptor upload_files() {
    KorvanOperationDescriptor d;
    d.init = upload_batch_init;
    d.batchItemKind = KorvanOpUploadFile;
    d.itemSource = upload_items;
    // The completion lists the target folder again, with those sub-folders that were listed
    // before; a folder never listed is left alone.
    d.completion = relist_target_folders;
    return d;
}

// A batch over the objects gathered below a selection.
KorvanOperationDescriptor gathering_batch(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                          int (*perform)(KorvanTask*), int itemKind,
                                          int (*completion)(KorvanTask*)) {
    // The perform gathers the objects as results of the batch, and operation_result_items then
    // makes items out of those results. That is why the value size must be that of GatheredObject,
    // the type acl_item_init resolves its argument to.
    KorvanOperationDescriptor d;
    d.init = init;
    d.resultValueSize = sizeof(GatheredObject);
    d.perform = perform;
    d.batchItemKind = itemKind;
    d.itemSource = operation_result_items;
    d.completion = completion;
    return d;
}

// Items about one object's policy: its key in the detail.
KorvanOperationDescriptor policy_item(int (*perform)(KorvanTask*), int (*finish)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.init = acl_item_init;
    d.detailArguments[0] = record_key;
    d.perform = perform;
    // Null for the write kind, which has nothing to hand back. The read kind merges its items into
    // the batch's list here, after its perform has read them.
    d.finish = finish;
    return d;
}


} // namespace

int register_object_operations() {
    // Kind and descriptor stand side by side, and a batch row names its item kind, so changing one
    // kind means checking both rows. The two policy batches differ in their completion: reading
    // delivers the final list, while writing starts the reading batch again for the same
    // selection, so that the host sees what the objects hold now. Downloads have no completion, as
    // they change no record that would need a new listing.
    const struct {
        int kind;
        KorvanOperationDescriptor descriptor;
    } rows[] = {
        {KorvanOpListObjects, list_objects()},
        {KorvanOpUploadFile, transfer_item(upload_item_init, upload_item_perform)},
        {KorvanOpDownloadObject, transfer_item(download_item_init, download_item_perform)},
        {KorvanOpDeleteObject, transfer_item(delete_item_init, delete_item_perform)},
        {KorvanOpGetObjectMetadata, get_metadata()},
        {KorvanOpGetObjectACP, policy_item(acl_read_perform, acl_merge_finish)},
        {KorvanOpSetObjectACP, policy_item(acl_write_perform, nullptr)},
        {KorvanOpListFolders, list_folders()},
        {KorvanOpUploadFiles, upload_files()},
        {KorvanOpDownloadObjects, gathering_batch(download_batch_init, download_batch_perform,
                                                  KorvanOpDownloadObject, nullptr)},
        {KorvanOpDeleteObjects, gathering_batch(delete_batch_init, gather_perform,
                                                KorvanOpDeleteObject, relist_parents)},
        {KorvanOpGetObjectsACP, gathering_batch(acl_read_batch_init, gather_perform,
                                                KorvanOpGetObjectACP, acl_deliver_final)},
        {KorvanOpSetObjectsACP, gathering_batch(acl_write_batch_init, gather_perform,
                                                KorvanOpSetObjectACP, acl_read_again)},
    };
    for (const auto& row : rows) {
        // The first failure ends the loop; rows registered before it are not taken back here.
        int rc = storage_register_kind(row.kind, row.descriptor);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}
