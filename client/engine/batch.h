// Batches: one sub-operation per item, at most 5 in flight.
#ifndef KORVAN_ENGINE_BATCH_H
#define KORVAN_ENGINE_BATCH_H

#include "engine/task.h"

constexpr unsigned kBatchMaxInFlight = 5;

// Runs the batch task's items on its own thread and waits for them all.
// A batch that stopped early (cancelled, an item failed in the transport or
// could not start) still ends successfully once drained: its errors are
// reported. A batch any of whose items failed ends in the failed state.
int batch_run(KorvanTask* task);

// A batch item failed (its message is reported): its batch will end as
// failed. A failure of the item's transport also stops the batch from
// starting further items. Nothing for a task that is no batch item.
void batch_item_failed(KorvanTask* task);

// Starts one operation; a list that is already running for the same parent
// is queued instead (queued is then true and no thread was started).
int operation_start_item(int kind, KorvanTask* parent, void* userdata, const KorvanStartArgs& args,
                         bool* queued);

#endif
