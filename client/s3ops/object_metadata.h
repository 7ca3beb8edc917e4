// Reading an object's user metadata into the store (kind 17): one HEAD of
// the object, whose "X-Amz-Meta-" headers become the object's metadata
// records. Only this kind installs the metadata handler: the headers of a
// download or an upload never reach the store.
#ifndef KORVAN_S3OPS_OBJECT_METADATA_H
#define KORVAN_S3OPS_OBJECT_METADATA_H

#include "s3/records.h"

// Perform of kind 17. An answer with an error status fails the read
// (reported); the object's records stay as they were.
int metadata_perform(KorvanTask* task);

// Slot 9: keeps the object's record of that name and value, or inserts a
// new one (replacing one of another value); the id is filed as seen.
void metadata_upsert(const KorvanMetadataPair* pair, KorvanTask* task);

#endif
