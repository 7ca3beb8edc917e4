// The object kinds 13 to 25: their registration and the steps that the
// descriptor rows (object_kinds.cpp) name. Inits run on the caller's
// thread (item inits on their batch's thread), performs, finishes and
// completions on the operation's own thread.
#ifndef KORVAN_S3OPS_OBJECT_OPS_H
#define KORVAN_S3OPS_OBJECT_OPS_H

#include "engine/task.h"

// Registers kinds 13 to 25 (called by register_storage_operations).
int register_object_operations();

#endif
