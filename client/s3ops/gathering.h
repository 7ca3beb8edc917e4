// Gathering the objects below a selection (perform of the kinds 22 to 25):
// every chosen id is resolved and its bucket listed without a delimiter
// from the chosen key on, all pages; each key found becomes a
// GatheredObject in the task's result set, numbered in the order found.
// A chosen object gathers only itself, a chosen folder everything below
// it, folder markers included.
#ifndef KORVAN_S3OPS_GATHERING_H
#define KORVAN_S3OPS_GATHERING_H

#include "engine/task.h"

// The task's id array (already a normalised selection) and data must be
// in place. A listing that fails is reported and ends it with
// KorvanErrorRemoteRequest; after an error answer it stops (the engine
// then fails the operation).
int gather_perform(KorvanTask* task);

#endif
