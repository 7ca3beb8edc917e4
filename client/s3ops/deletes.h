// Deleting objects and folders: the batch (kind 23) deletes every object
// gathered below the selection, one item (kind 16) each, and then lists
// the selection's parents again; the store learns of the deletions only
// from those listings.
#ifndef KORVAN_S3OPS_DELETES_H
#define KORVAN_S3OPS_DELETES_H

#include "engine/task.h"

// Init of kind 23: (const uint32_t* ids (a normalised selection),
// const size_t* count).
int delete_batch_init(KorvanTask* task, const KorvanStartArgs& args);

// Init of kind 16: the gathered object and its bucket.
int delete_item_init(KorvanTask* task, const KorvanStartArgs& args);
// Perform of kind 16: one DELETE of the key.
int delete_item_perform(KorvanTask* task);

#endif
