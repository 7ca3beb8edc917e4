// The init step shared by every storage kind that works on one bucket.
#ifndef KORVAN_S3OPS_BUCKET_RESOLUTION_H
#define KORVAN_S3OPS_BUCKET_RESOLUTION_H

#include "engine/task.h"

// Reads the bucket's account, name and delimiter into the task (each with
// one locked read), then the account's name and credentials. The first
// failing read ends it: KorvanErrorKeyNotFound for a bucket that is not in
// the store, KorvanErrorItemNotFound or KorvanErrorTypeMismatch for a
// missing attribute, KorvanErrorNoMemory.
int storage_resolve_bucket(KorvanTask* task, uint32_t bucketId);

// Init of the kinds that take only a bucket id (a const uint32_t* start
// argument, or the item's element for a batch item).
int storage_bucket_init(KorvanTask* task, const KorvanStartArgs& args);

#endif
