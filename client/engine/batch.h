// Batches: one sub-operation per item, at most 5 in flight.
#ifndef KORVAN_ENGINE_BATCH_H
#define KORVAN_ENGINE_BATCH_H

#include "engine/task.h"

constexpr unsigned kBatchMaxInFlight = 5;

// Runs the batch task's items on its own thread and waits for them all.
// A batch that stopped early (cancelled, an item failed or could not
// start) still ends successfully once drained: its errors are reported.
int batch_run(KorvanTask* task);

// Starts one operation; a list that is already running for the same parent
// is queued instead (queued is then true and no thread was started).
int operation_start_item(int kind, KorvanTask* parent, void* userdata, const KorvanStartArgs& args,
                         bool* queued);

#endif
