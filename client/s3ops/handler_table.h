// The handler table of every storage perform, and what a storage step does
// when it fails.
#ifndef KORVAN_S3OPS_HANDLER_TABLE_H
#define KORVAN_S3OPS_HANDLER_TABLE_H

#include "engine/handlers.h"
#include "store/store.h"

// The shared slots (handler_table_init) and every storage response
// handler. A perform that needs another handler in a slot replaces it
// after this call.
void storage_handler_table_init(KorvanHandlerTable* table, KorvanTask* task);

// A response handler failed: the code is reported with the task's activity,
// which is marked failed, and so is the batch of a batch item. The exchange
// goes on; the engine ends the operation as failed.
void storage_handler_failed(KorvanTask* task, int code);
// The same, for a step whose failure must stay with its own item: the
// batch goes on.
void storage_item_failed(KorvanTask* task, int code);

// A request that failed (a KorvanRequestError other than 0): reports it
// (nothing for a cancelled transfer) and returns KorvanErrorRemoteRequest,
// which the engine does not report again; 0 for 0.
int storage_request_result(KorvanTask* task, int requestCode);

// Adds a listed record's id to the list's seen set (once).
int storage_mark_seen(KorvanTask* task, uint32_t id);

// The end of an upsert: marks the unchanged record seen, or inserts the new
// one (insert(&id)), marks it seen and only then deletes the record it
// replaces, so that a folder never empties and removes itself meanwhile.
template <typename Insert>
int storage_keep_or_replace(KorvanTask* task, int table, uint32_t same, uint32_t replaced,
                            Insert insert) {
    if (same)
        return storage_mark_seen(task, same);
    uint32_t id = 0;
    int rc = insert(&id);
    if (rc == KorvanErrorNone)
        rc = storage_mark_seen(task, id);
    if (rc == KorvanErrorNone && replaced)
        rc = store_delete(table, replaced, task->userdata);
    return rc;
}

#endif
