// The init steps the object kinds share: which record (or gathered object)
// an operation is about, and the bucket and account behind it.
#ifndef KORVAN_S3OPS_OBJECT_RESOLUTION_H
#define KORVAN_S3OPS_OBJECT_RESOLUTION_H

#include "s3ops/object_task_data.h"

// Reads the record's bucket, key and kind (each with one locked read) into
// the task's object fields, then the bucket, its account and credentials
// (storage_resolve_bucket). The task's data must exist. The first failing
// read ends it: KorvanErrorKeyNotFound for a record that is not in the
// store, KorvanErrorItemNotFound or KorvanErrorTypeMismatch for a missing
// attribute, KorvanErrorNoMemory.
int object_resolve(KorvanTask* task, uint32_t recordId);

// Init of the kinds about one record (listing a folder, reading an
// object's metadata): a const uint32_t* start argument, or the element of
// the batch's id array for an item.
int object_record_init(KorvanTask* task, const KorvanStartArgs& args);

// object_record_init for a folder only (listing it): an object gives
// KorvanErrorInvalidArgument.
int object_folder_init(KorvanTask* task, const KorvanStartArgs& args);

// Copies the chosen record ids of a batch over a selection
// (operation_copy_ids) and files the batch under the account of the first
// one, so that removing the account cancels the whole batch (a record that
// cannot be read leaves the task's account as it is).
int object_copy_selection(KorvanTask* task, const KorvanStartArgs& args);

// First step of the item inits of the gathering batches: the gathered
// object at the item's index, its bucket and a copy of its key into the
// task (whose data must exist), then the bucket resolution.
int object_item_resolve(KorvanTask* task, const KorvanStartArgs& args,
                        const GatheredObject** object);

// Frees the account name and credentials a resolution copied into the
// task, so that the next resolution (another chosen record, maybe of
// another account) starts clean.
void object_forget_account(KorvanTask* task);

#endif
