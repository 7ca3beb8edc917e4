// Listing one folder of a bucket into the store (kind 13): the listing
// request and the upserts of its entries. Runs on the listing's thread.
#ifndef KORVAN_S3OPS_OBJECT_LISTING_H
#define KORVAN_S3OPS_OBJECT_LISTING_H

#include "s3/records.h"

// Perform of kind 13: every page of the folder's level (prefix = its key,
// the bucket's delimiter), objects to slot 3, common prefixes to slot 4.
int object_list_perform(KorvanTask* task);

// Slot 3: keeps the folder's object record of that key and ETag, or
// inserts a new one; another ETag replaces the record (the new one goes
// in before the old one goes, so the folder never looks empty and its
// post-delete hook leaves it alone). The id is filed as seen.
void object_upsert(const KorvanObjectEntry* object, KorvanTask* task);

// Slot 4: keeps the folder's folder record of that prefix, or inserts one.
void folder_upsert(const char* prefix, KorvanTask* task);

#endif
