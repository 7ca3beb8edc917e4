/*
 * Fills a table for storage requests in two steps: handler_table_init lays down the shared slots,
 * then the storage handlers are set on top, so that order must stay.
 */
#include "s3ops/handler_table.h"

#include "s3/records.h"
#include "s3ops/bucket_handlers.h"
#include "s3ops/grants.h"

void storage_handler_table_init(KorvanHandlerTable* table, KorvanTask* task) {
    handler_table_init(table, task);
    // The cast makes the compiler check the handler's signature against its slot's type.
    handler_set(table, KorvanS3SlotBucket, static_cast<KorvanS3BucketHandler>(bucket_upsert));
    handler_set(table, KorvanS3SlotOwner, static_cast<KorvanS3OwnerHandler>(storage_owner_handler));
    handler_set(table, KorvanS3SlotGrant, static_cast<KorvanS3GrantHandler>(storage_grant_handler));
    handler_set(table, KorvanS3SlotLocation,
                static_cast<KorvanS3LocationHandler>(bucket_location_handler));
    handler_set(table, KorvanS3SlotLogging,
                static_cast<KorvanS3LoggingHandler>(bucket_logging_handler));
}
