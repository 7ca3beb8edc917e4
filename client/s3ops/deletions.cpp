// Deleting objects and folders: the batch (kind 23) deletes every object
// gathered below the selection, one item (kind 16) each, and then lists
// the selection's parents again; the store learns of the deletions only
// from those listings.
#include "s3ops/operations.h"

#include "engine/operation.h"
#include "s3/requests.h"
#include "s3ops/objects.h"

// Init of kind 23: (const uint32_t* ids (a normalised selection),
// const size_t* count).
int delete_batch_init(KorvanTask* task, const KorvanStartArgs& args);

// Init of kind 16: the gathered object and its bucket.
int delete_item_init(KorvanTask* task, const KorvanStartArgs& args);
// Perform of kind 16: one DELETE of the key.
int delete_item_perform(KorvanTask* task);

// ---- Kinds -----------------------------------------------------------------------

int register_deletion_operations() {
    const StorageRow rows[] = {
        {KorvanOpDeleteObject, transfer_item(delete_item_init, delete_item_perform)},
        {KorvanOpDeleteObjects, gathering_batch(delete_batch_init, gather_perform,
                                                KorvanOpDeleteObject, relist_parents)},
    };
    return storage_register_rows(rows);
}

// ---- Start -----------------------------------------------------------------------

extern "C" {

int korvan_delete_objects(const uint32_t* ids, size_t count, void* userdata) {
    return start_selection(KorvanOpDeleteObjects, ids, count, userdata);
}

} // extern "C"

int delete_batch_init(KorvanTask* task, const KorvanStartArgs& args) {
    if (!object_data_create<ObjectTaskData>(task))
        return KorvanErrorNoMemory;
    return object_copy_selection(task, args);
}

int delete_item_init(KorvanTask* task, const KorvanStartArgs& args) {
    if (!object_data_create<ObjectTaskData>(task))
        return KorvanErrorNoMemory;
    const GatheredObject* object = nullptr;
    return object_item_resolve(task, args, &object);
}

// ---- Performs --------------------------------------------------------------------

int delete_item_perform(KorvanTask* task) {
    ObjectTaskData* data = object_data(task);
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    return operation_request_result(
        task, s3_delete_object(&task->credentials, &handlers, data->bucketName.c_str(),
                               data->key.c_str(), task));
}
