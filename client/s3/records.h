// The records of the storage service that cross between the request layer
// and the storage operations, and the handler slots that carry them.
//
// Every record the answer parser or the metadata header function hands to
// a slot belongs to the request layer and lives only for the call: a
// handler copies what it keeps. Texts are UTF-8 and never null (an element
// that was absent reads as ""); only the pointers said to be nullable are.
// Handlers run on the thread that performs the request, inside the
// transfer or during its teardown; a null slot is skipped.
#ifndef KORVAN_S3_RECORDS_H
#define KORVAN_S3_RECORDS_H

#include "korvan.h"
#include "engine/task.h"

#include <cstdint>

// The permission of one grant.
enum KorvanGrantPermission {
    KorvanGrantUnknown = -1, // a permission word the library does not know
    KorvanGrantRead = 0,
    KorvanGrantWrite = 1,
    KorvanGrantReadAcp = 2,
    KorvanGrantWriteAcp = 3,
    KorvanGrantFullControl = 4
};

// The grantee type of a grantee the library does not know: an e-mail
// grantee, a group other than the three known ones, a grantee without an ID.
constexpr int KORVAN_GRANTEE_UNKNOWN = -1;

// One grant of an access control policy, read from an answer or written
// into a request body.
// In answers: granteeType is KorvanGranteeUser only when the grantee had an
// ID, and then grantee is set; for the three groups grantee is null. A grant
// whose granteeType is KORVAN_GRANTEE_UNKNOWN or whose permission is
// KorvanGrantUnknown is still delivered, so that nothing is silently turned
// into another grant: handlers skip it.
struct KorvanGrant {
    KorvanACPOwner* grantee; // user grantees only
    int granteeType;         // KorvanGranteeType, or KORVAN_GRANTEE_UNKNOWN
    int permission;          // KorvanGrantPermission
};

// An access-logging target; a null target means logging is off.
struct KorvanLoggingTarget {
    char* targetBucket;
    char* targetPrefix;
};

// One bucket of the bucket list.
struct KorvanBucketEntry {
    char* name;
    korvan_time_t creationDate; // UTC; 0 when absent or unreadable
};

// One object of a bucket listing.
struct KorvanObjectEntry {
    char* key;
    korvan_time_t lastModified; // UTC; 0 when absent or unreadable
    char* etag;                 // as the service sent it, quotes included
    uint64_t size;
    KorvanACPOwner* owner; // null when the entry named no owner
};

// Response handler slots of the storage service (KorvanHandlerTable::response).
enum KorvanS3Slot {
    KorvanS3SlotBucket = 2,       // KorvanS3BucketHandler, at the end of each Bucket
    KorvanS3SlotObject = 3,       // KorvanS3ObjectHandler, at the end of each Contents
    KorvanS3SlotPrefix = 4,       // KorvanS3PrefixHandler, each CommonPrefixes/Prefix
    KorvanS3SlotOwner = 5,        // KorvanS3OwnerHandler, the Owner of a policy
    KorvanS3SlotGrant = 6,        // KorvanS3GrantHandler, each Grant, in document order
    KorvanS3SlotLocation = 7,     // KorvanS3LocationHandler, LocationConstraint
    KorvanS3SlotLogging = 8,      // KorvanS3LoggingHandler, BucketLoggingStatus
    KorvanS3SlotMetadata = 9      // KorvanS3MetadataHandler, each X-Amz-Meta- header
};

using KorvanS3BucketHandler = void (*)(const KorvanBucketEntry* bucket, KorvanTask* task);
using KorvanS3ObjectHandler = void (*)(const KorvanObjectEntry* object, KorvanTask* task);
using KorvanS3PrefixHandler = void (*)(const char* prefix, KorvanTask* task);
using KorvanS3OwnerHandler = void (*)(const KorvanACPOwner* owner, KorvanTask* task);
using KorvanS3GrantHandler = void (*)(const KorvanGrant* grant, KorvanTask* task);
// eu: 1 when the location text was exactly "EU", else 0 (a US bucket).
using KorvanS3LocationHandler = void (*)(int eu, KorvanTask* task);
// target: null when the answer held no LoggingEnabled (logging off).
using KorvanS3LoggingHandler = void (*)(const KorvanLoggingTarget* target, KorvanTask* task);
// Only the headers of the final response, after the transfer completed.
using KorvanS3MetadataHandler = void (*)(const KorvanMetadataPair* pair, KorvanTask* task);

#endif
