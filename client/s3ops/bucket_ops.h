// The steps of the bucket kinds 5 to 12, registered by bucket_kinds.cpp.
// Inits run on the caller's thread; performs, finishes and the item source
// on the operation's thread.
#ifndef KORVAN_S3OPS_BUCKET_OPS_H
#define KORVAN_S3OPS_BUCKET_OPS_H

#include "engine/task.h"

// Registers kinds 5 to 12.
int register_bucket_operations();

// Inits. Start arguments, by address:
//   create:       (const char* name, const int* location, const uint32_t* accountId)
//   set ACP:      (const KorvanACPOwner* owner, const KorvanACLItem* items,
//                  const size_t* count, const uint32_t* bucketId)
//   set logging:  (const char* targetBucket or null, const char* targetPrefix,
//                  const uint32_t* bucketId)
// The other bucket kinds take the bucket id alone (storage_bucket_init).
int bucket_create_init(KorvanTask* task, const KorvanStartArgs& args);
int bucket_set_acp_init(KorvanTask* task, const KorvanStartArgs& args);
int bucket_set_logging_init(KorvanTask* task, const KorvanStartArgs& args);

int bucket_list_perform(KorvanTask* task);
int bucket_create_perform(KorvanTask* task);
int bucket_delete_perform(KorvanTask* task);
int bucket_location_perform(KorvanTask* task);
int bucket_get_acp_perform(KorvanTask* task);
int bucket_set_acp_perform(KorvanTask* task);
int bucket_get_logging_perform(KorvanTask* task);
int bucket_set_logging_perform(KorvanTask* task);

// Finish of the listing: the account's storage bit, after an answer that
// was no error document.
int bucket_list_finish(KorvanTask* task);
// Item source of the listing: the account's buckets whose location is
// still unknown.
int bucket_unlocated_items(const void** items, size_t* count, KorvanTask* task);
// Finish of get ACP: results 1 (owner) and 2 (grants).
int bucket_get_acp_finish(KorvanTask* task);
// Finishes of the writes: the matching read, as a new operation with the
// same userdata.
int bucket_set_acp_finish(KorvanTask* task);
int bucket_set_logging_finish(KorvanTask* task);

#endif
