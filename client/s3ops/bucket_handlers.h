// Response handlers that turn the service's bucket answers into bucket
// records. Each runs on the operation's thread, holds the store lock only
// for single calls, and fails through operation_handler_failed.
#ifndef KORVAN_S3OPS_BUCKET_HANDLERS_H
#define KORVAN_S3OPS_BUCKET_HANDLERS_H

#include "s3/records.h"

// Slot 2 (listing the account's buckets): keeps the record of a bucket of
// that name and creation date, or inserts a new record with its root
// folder (replacing one of another creation date: a re-created bucket),
// and files its id in the task's seen set.
void bucket_upsert(const KorvanBucketEntry* bucket, KorvanTask* task);

// Slot 7: the task's bucket is in the US (eu 0) or in the EU (eu 1). A
// failure fails the lookup only, never the listing it belongs to.
void bucket_location_handler(int eu, KorvanTask* task);

// Slot 8: logging enabled with its target, or (null) disabled; disabling
// keeps the last target bucket and prefix.
void bucket_logging_handler(const KorvanLoggingTarget* target, KorvanTask* task);

#endif
