// The public entry points of the bucket operations.
#include "engine/library.h"
#include "engine/listings.h"
#include "engine/operation.h"
#include "engine/public_start.h"
#include "store/store.h"
#include "store/store_access.h"

extern "C" {

int korvan_create_bucket(const char* name, int location, uint32_t accountId, void* userdata) {
    return public_start(KorvanOpCreateBucket, userdata, {name, &location, &accountId});
}

int korvan_delete_bucket(uint32_t bucketId, void* userdata) {
    return public_start(KorvanOpDeleteBucket, userdata, {&bucketId});
}

int korvan_get_bucket_acp(uint32_t bucketId, void* userdata) {
    return public_start(KorvanOpGetBucketACP, userdata, {&bucketId});
}

int korvan_set_bucket_acp(const KorvanACPOwner* owner, const KorvanACLItem* items, size_t count,
                          uint32_t bucketId, void* userdata) {
    return public_start(KorvanOpSetBucketACP, userdata, {owner, items, &count, &bucketId});
}

int korvan_get_bucket_logging(uint32_t bucketId, void* userdata) {
    return public_start(KorvanOpGetBucketLogging, userdata, {&bucketId});
}

int korvan_set_bucket_logging(const char* targetBucket, const char* targetPrefix, uint32_t bucketId,
                              void* userdata) {
    return public_start(KorvanOpSetBucketLogging, userdata, {targetBucket, targetPrefix, &bucketId});
}

int korvan_set_bucket_delimiter(uint32_t bucketId, const char* delimiter, void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    if (!delimiter)
        return public_fail(KorvanErrorInvalidArgument, userdata);
    int rc =
        store_set_string(KorvanTableBuckets, bucketId, KorvanAttrDelimiter, delimiter, userdata);
    uint32_t rootFolder = 0;
    if (rc == KorvanErrorNone)
        rc = store_get_ref(&rootFolder, KorvanTableBuckets, bucketId, KorvanAttrRootFolder);
    if (rc != KorvanErrorNone)
        return public_fail(rc, userdata);
    // A listing of the root that runs keeps its records and is followed by
    // one with the new delimiter.
    if (listing_running(KorvanTableObjects, rootFolder)) {
        rc = listing_request(KorvanTableObjects, rootFolder, userdata, ListingRequest::Refresh);
        return rc == KorvanErrorNone ? rc : public_fail(rc, userdata);
    }
    // Even for the same delimiter, and after a listing that failed or was
    // cancelled: the next read of the root lists it again.
    rc = store_drop_children(KorvanTableObjects, rootFolder, userdata);
    if (rc == KorvanErrorNone)
        listing_unblock(KorvanTableObjects, rootFolder);
    return rc == KorvanErrorNone ? rc : public_fail(rc, userdata);
}

} // extern "C"
