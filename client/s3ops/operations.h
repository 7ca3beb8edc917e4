// The storage resource families: each registers its descriptor rows and
// holds its kinds' start functions, requests, finishes and answer handlers.
// Declared here for the module, for the handler table and for the steps
// one family lends another.
#ifndef KORVAN_S3OPS_OPERATIONS_H
#define KORVAN_S3OPS_OPERATIONS_H

#include "s3/records.h"
#include "s3ops/storage.h"

#include <vector>

// Buckets, their location, access control policy and logging (kinds 5 to 12).
int register_bucket_operations();
// Object listing (13, 20), uploads (14, 21), downloads (15, 22), deletions
// (16, 23), metadata (17) and object policies (18, 19, 24, 25).
int register_object_listing_operations();
int register_upload_operations();
int register_download_operations();
int register_deletion_operations();
int register_metadata_operations();
int register_object_policy_operations();

// ---- Answer handlers (item owned by the parser, task of the operation) --------------

// Response handlers that turn the service's bucket answers into bucket
// records (buckets.cpp), installed by storage_handler_table_init. Each runs
// on the operation's thread, holds the store lock only for single calls,
// and fails through operation_handler_failed.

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

// ---- The listings after a change (object_listing.cpp) ------------------------------

// The listings that follow an upload or a deletion: the folders whose
// contents changed are listed again by one kind-20 batch.

// Starts kind 20 for the folders (nothing for none), with the userdata.
int relist_folders(const std::vector<uint32_t>& folderIds, void* userdata);

// Completion of the upload batch: the target folder and every folder below
// it that has been listed (an unlisted folder is skipped with everything
// below it), depth first.
int relist_target_folders(KorvanTask* task);

// Completion of the delete batch: the parents of the selection (a chosen
// root folder itself), each once.
int relist_parents(KorvanTask* task);

#endif
