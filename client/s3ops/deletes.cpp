/*
 * Both inits attach an ObjectTaskData before anything else, and the item's perform later builds
 * its single DELETE from the bucket name and key in that data.
 */
#include "s3ops/deletes.h"

#include "engine/operation.h"
#include "s3/requests.h"
#include "s3ops/handler_table.h"
#include "s3ops/object_resolution.h"

int delete_batch_init(KorvanTask* task, const KorvanStartArgs& args) {
    if (!object_data_create<ObjectTaskData>(task))
        return KorvanErrorNoMemory;
    return object_copy_selection(task, args);
}

int delete_item_init(KorvanTask* task, const KorvanStartArgs& args) {
    if (!object_data_create<ObjectTaskData>(task))
        return KorvanErrorNoMemory;
    // The resolver needs somewhere to put the object, but nothing here reads it, because perform
    // works from the task data alone.
    const GatheredObject* object = nullptr;
    return object_item_resolve(task, args, &object);
}

int delete_item_perform(KorvanTask* task) {
    ObjectTaskData* data = object_data(task);
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    return operation_request_result(
        task, s3_delete_object(&task->credentials, &handlers, data->bucketName.c_str(),
                               data->key.c_str(), task));
}
