// What a step of an operation does when its request or one of its response
// handlers fails, and how a list's handlers mark what they listed. Shared by
// the storage and compute operations.
#ifndef KORVAN_ENGINE_OUTCOMES_H
#define KORVAN_ENGINE_OUTCOMES_H

#include "engine/task.h"

// A response handler failed: the code is reported with the task's activity,
// which is marked failed, and so is the batch of a batch item. The exchange
// goes on; the engine ends the operation as failed.
void operation_handler_failed(KorvanTask* task, int code);
// The same, for a step whose failure must stay with its own item: the
// batch goes on.
void operation_item_failed(KorvanTask* task, int code);

// A request that failed (a KorvanRequestError other than 0): reports it
// (nothing for a cancelled transfer) and returns KorvanErrorRemoteRequest,
// which the engine does not report again; 0 for 0.
int operation_request_result(KorvanTask* task, int requestCode);

// Adds a listed record's id to the list's seen set. An id already there (an
// answer that names one record twice) is no failure.
int operation_mark_seen(KorvanTask* task, uint32_t id);

#endif
