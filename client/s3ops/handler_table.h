// The handler table of every storage perform, and how a storage upsert
// ends.
#ifndef KORVAN_S3OPS_HANDLER_TABLE_H
#define KORVAN_S3OPS_HANDLER_TABLE_H

#include "engine/handlers.h"
#include "engine/outcomes.h"
#include "store/store.h"

// The shared slots (handler_table_init) and every storage response
// handler. A perform that needs another handler in a slot replaces it
// after this call.
void storage_handler_table_init(KorvanHandlerTable* table, KorvanTask* task);

// The end of an upsert: marks the unchanged record seen, or inserts the new
// one (insert(&id)), marks it seen and only then deletes the record it
// replaces, so that a folder never empties and removes itself meanwhile.
template <typename Insert>
int storage_keep_or_replace(KorvanTask* task, int table, uint32_t same, uint32_t replaced,
                            Insert insert) {
    if (same)
        return operation_mark_seen(task, same);
    uint32_t id = 0;
    int rc = insert(&id);
    if (rc == KorvanErrorNone)
        rc = operation_mark_seen(task, id);
    if (rc == KorvanErrorNone && replaced)
        rc = store_delete(table, replaced, task->userdata);
    return rc;
}

#endif
