// The storage module: the schema rows of the buckets, objects and metadata
// tables and the operation kinds 5 to 25, registered during korvan_init.
//
// Adding a kind: fill a KorvanOperationDescriptor and hand it to
// storage_register_kind, which gives it the storage cleanup; the kind keeps
// its own fields in StorageTaskData (task_data.h) and its performs start
// from storage_handler_table_init (handler_table.h).
#ifndef KORVAN_S3OPS_MODULE_H
#define KORVAN_S3OPS_MODULE_H

#include "engine/operation.h"

// The module's entry in the engine's module list.
int register_storage_operations();

// Registers one storage kind; an empty cleanup slot becomes storage_cleanup.
int storage_register_kind(int kind, KorvanOperationDescriptor descriptor);

#endif
