/*
 * Turns each selected id into a bucket listing and files the keys that come back in the task's
 * result set. gather_perform runs gather_one per id, which writes the chosen key, its cut and a
 * folder flag into the task data; the listing calls gatherer per entry, and file_gathered reads
 * those fields back. They describe one id at a time, so the listings must run one after another.
 */
#include "s3ops/gathering.h"

#include "s3/requests.h"
#include "s3ops/handler_table.h"
#include "s3ops/object_messages.h"
#include "s3ops/object_resolution.h"
#include "s3ops/selection.h"

#include <cstdlib>
#include <cstring>

namespace {

int file_gathered(KorvanTask* task, const KorvanObjectEntry* entry) {
    ObjectTaskData* data = object_data(task);
    // Choosing the object "a.txt" can also list "a.txt.bak", so an object needs an exact match,
    // while a folder takes each entry.
    if (!data->chosenFolder && data->chosenKey != entry->key)
        return KorvanErrorNone;
    // Set before acceptGathered is asked, so an object it turns down is not reported as missing
    // afterwards.
    data->chosenFound = true;
    GatheredObject object{data->bucketId, nullptr, data->chosenCut, "", 0};
    try {
        object.key = keep_text(data->gatheredTexts, entry->key);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    // The hook may also fill in fields of object, as the download batch does with localPath, so it
    // has to run before the copy below.
    if (data->acceptGathered && !data->acceptGathered(task, object))
        return KorvanErrorNone;
    auto* value = static_cast<GatheredObject*>(std::malloc(sizeof object));
    if (!value)
        return KorvanErrorNoMemory;
    // Only the pointers are copied; the key's text stays in gatheredTexts, which has to live as
    // long as this entry is used.
    std::memcpy(value, &object, sizeof object);
    int rc = hash_set_add(task->resultSet, ++data->gatherSequence, value);
    if (rc != KorvanErrorNone)
        std::free(value);
    return rc;
}

// Slot 3 while gathering.
void gatherer(const KorvanObjectEntry* entry, KorvanTask* task) {
    int rc = file_gathered(task, entry);
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}

int gather_one(KorvanTask* task, uint32_t id) {
    ObjectTaskData* data = object_data(task);
    object_forget_account(task);
    int rc = object_resolve(task, id);
    if (rc != KorvanErrorNone)
        return rc;
    try {
        data->chosenKey = data->key;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    data->chosenFolder = data->recordKind == 0;
    data->chosenFound = false;
    data->chosenCut = gather_cut(data->chosenKey, data->delimiter, data->chosenFolder);
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    handler_set(&handlers, KorvanS3SlotObject, static_cast<KorvanS3ObjectHandler>(gatherer));
    rc = s3_list_bucket(&task->credentials, &handlers, data->bucketName.c_str(),
                        data->chosenKey.c_str(), nullptr, nullptr, 0, task);
    rc = operation_request_result(task, rc);
    // Deleted at the service since it was listed: said, never skipped
    // silently; the other chosen records go on and the batch ends failed.
    if (rc == KorvanErrorNone && !task->reported && !data->chosenFolder && !data->chosenFound) {
        report_object_message(ObjectMessageNotFound, data->chosenKey.c_str(), 0, task->activityId,
                              task->userdata);
        task->itemFailed = true;
    }
    return rc;
}

} // namespace

int gather_perform(KorvanTask* task) {
    if (!object_data(task))
        return KorvanErrorNoMemory;
    for (size_t i = 0; i < task->idCount && !task->reported; ++i) {
        int rc = gather_one(task, task->ids[i]);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}
