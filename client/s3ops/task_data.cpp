/*
 * Creates a task's storage fields on first request, hands back the same ones afterwards and
 * destroys them at cleanup, along with the malloc'ed owner and grant strings they hold.
 */
#include "s3ops/task_data.h"

#include "s3ops/grants.h"

#include <cstdlib>
#include <new>

StorageTaskData::~StorageTaskData() {
    std::free(owner.id);
    std::free(owner.displayName);
    for (KorvanACLItem& item : grants)
        acl_item_free(item);
}

StorageTaskData* storage_data(KorvanTask* task) {
    if (!task->data)
        task->data.reset(new (std::nothrow) StorageTaskData);
    return task->own<StorageTaskData>();
}

void storage_cleanup(KorvanTask* task) {
    task->data.reset();
}

int storage_copy_text(std::string& out, const char* text) {
    try {
        out = text ? text : "";
        // Allocation failure becomes an error code here, so no exception reaches the caller.
        return KorvanErrorNone;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
}
