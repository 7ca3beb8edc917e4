/*
 * Korvan service client library: the public interface.
 *
 * The library keeps what it learns from the storage and compute services in
 * an in-memory record store, runs every service operation on a thread of its
 * own and reports back through five callbacks registered by korvan_init.
 * Every entry point is called from one thread (the host's GUI thread); the
 * callbacks come from operation threads as described at each type.
 *
 * ABI notes
 * - Record ids are unsigned 32-bit, counted from 1 per table; 0 means none.
 * - Times (KorvanTypeTime) are korvan_time_t: signed 64-bit seconds since
 *   1970-01-01 00:00:00 UTC.
 * - Unsigned values (KorvanTypeUInt, object sizes in bytes) are 64-bit, so
 *   objects of 4 GiB and more keep their size.
 * - Text crosses the boundary as NUL-terminated UTF-8, in both directions.
 * - Every function but korvan_free_records returns 0 for success or an error
 *   code (KorvanError, KorvanRequestError).
 */
#ifndef KORVAN_H
#define KORVAN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t korvan_time_t;

/* ---- Store tables, value types, attributes ------------------------------ */

typedef enum KorvanTable {
    KorvanTableAccounts = 0,
    KorvanTableActivities = 1, /* operations; KorvanAttrAccount names an account's own */
    KorvanTableBuckets = 2,
    KorvanTableObjects = 3, /* folders and objects */
    KorvanTableMetadata = 4,
    KorvanTableImages = 5,
    KorvanTableGroups = 6,
    KorvanTableAddresses = 7,
    KorvanTableKeyPairs = 8,
    KorvanTableZones = 9,
    KorvanTableInstances = 10,
    KorvanTableVolumes = 11,
    KorvanTableSnapshots = 12
} KorvanTable;

#define KORVAN_TABLE_COUNT 13

typedef enum KorvanValueType {
    KorvanTypeNone = 0,
    KorvanTypeReference = 1,  /* uint32_t record id */
    KorvanTypeString = 2,     /* UTF-8 text */
    KorvanTypeTime = 3,       /* korvan_time_t */
    KorvanTypeInt = 4,        /* int32_t */
    KorvanTypeUInt = 5,       /* uint64_t */
    KorvanTypeDouble = 6,     /* double */
    KorvanTypePointer = 7,    /* opaque pointer of the caller */
    KorvanTypeAddress = 8,    /* 4 octets in dotted order, then the prefix length */
    KorvanTypeBlob = 9,       /* 256-byte block */
    KorvanTypeStringList = 10 /* null-terminated array of strings */
} KorvanValueType;

#define KORVAN_ADDRESS_SIZE 5
#define KORVAN_BLOB_SIZE 256
#define KORVAN_PLAIN_ADDRESS 255 /* prefix length of an address without a range */

typedef enum KorvanAttribute {
    KorvanAttrName = 1,
    KorvanAttrAccessKeyId = 2,
    KorvanAttrSecretKey = 3,
    KorvanAttrPlainHttp = 4,
    KorvanAttrServices = 5,
    KorvanAttrStateName = 10, /* instances: the state's name as the service gives it */
    KorvanAttrParent = 11,
    KorvanAttrKind = 12,
    KorvanAttrState = 13,
    KorvanAttrProgress = 14,
    KorvanAttrTitle = 15,
    KorvanAttrDetail = 16,
    KorvanAttrUserData = 17,
    KorvanAttrAccount = 18,
    KorvanAttrCreationDate = 19,
    KorvanAttrLocation = 20,
    KorvanAttrDelimiter = 21,
    KorvanAttrRootFolder = 22,
    KorvanAttrLoggingStatus = 23,
    KorvanAttrLoggingTargetBucket = 24,
    KorvanAttrLoggingTargetPrefix = 25,
    KorvanAttrBucket = 26,
    KorvanAttrKey = 27,
    KorvanAttrLastModified = 28,
    KorvanAttrETag = 29,
    KorvanAttrSize = 30,
    KorvanAttrOwnerId = 31,
    KorvanAttrOwnerName = 32,
    KorvanAttrObject = 33,
    KorvanAttrValue = 34,
    KorvanAttrServiceId = 35,
    KorvanAttrImageLocation = 36,
    KorvanAttrIsPublic = 37,
    KorvanAttrProductCode = 38,
    KorvanAttrArchitecture = 39,
    KorvanAttrKernelId = 40,
    KorvanAttrRamdiskId = 41,
    KorvanAttrGroupOwnerId = 42,
    KorvanAttrDescription = 43,
    KorvanAttrPublicIp = 44,
    KorvanAttrInstanceId = 45,
    KorvanAttrFingerprint = 46,
    KorvanAttrImageId = 47,
    KorvanAttrReason = 48,
    KorvanAttrPrivateDnsName = 49,
    KorvanAttrDnsName = 50,
    KorvanAttrKeyName = 51,
    KorvanAttrLaunchTime = 52,
    KorvanAttrZone = 53,
    KorvanAttrGroupNames = 54,
    KorvanAttrSnapshotId = 55,
    KorvanAttrStatus = 56,
    KorvanAttrCreateTime = 57,
    KorvanAttrAttachedInstanceId = 58,
    KorvanAttrAttachedDevice = 59,
    KorvanAttrAttachmentStatus = 60,
    KorvanAttrAttachTime = 61,
    KorvanAttrVolumeId = 62,
    KorvanAttrStartTime = 63
} KorvanAttribute;

#define KORVAN_ATTRIBUTE_SLOTS 64 /* slot 0 is never used */

/* ---- Value sets --------------------------------------------------------- */

typedef enum KorvanActivityState {
    KorvanActivityPreparing = 0, /* a batch that has not started its items */
    KorvanActivityRunning = 1,
    KorvanActivityFailed = 2,
    KorvanActivityCancelled = 3
} KorvanActivityState;

typedef enum KorvanLocation {
    KorvanLocationUnknown = 0,
    KorvanLocationUS = 1,
    KorvanLocationEU = 2
} KorvanLocation;

typedef enum KorvanLoggingStatus {
    KorvanLoggingUnknown = 0,
    KorvanLoggingEnabled = 1,
    KorvanLoggingDisabled = 2
} KorvanLoggingStatus;

typedef enum KorvanGranteeType {
    KorvanGranteeUser = 0,
    KorvanGranteeAuthenticatedUsers = 1,
    KorvanGranteeAllUsers = 2,
    KorvanGranteeLogDelivery = 3
} KorvanGranteeType;

typedef enum KorvanPermissionState {
    KorvanPermissionNo = 0,
    KorvanPermissionYes = 1,
    KorvanPermissionMixed = 2 /* differs between the selected objects */
} KorvanPermissionState;

typedef enum KorvanCannedACL {
    KorvanCannedACLPrivate = 0,          /* "private" */
    KorvanCannedACLPublicRead = 1,       /* "public-read" */
    KorvanCannedACLPublicReadWrite = 2,  /* "public-read-write" */
    KorvanCannedACLAuthenticatedRead = 3 /* "authenticated-read" */
} KorvanCannedACL;

/* Instances, attribute 12. A type name the library does not know reads as
 * KorvanInstanceTypeUnknown, never as one of the known types. */
typedef enum KorvanInstanceType {
    KorvanInstanceTypeUnknown = -1,
    KorvanInstanceM1Small = 0,  /* "m1.small" */
    KorvanInstanceM1Large = 1,  /* "m1.large" */
    KorvanInstanceM1XLarge = 2, /* "m1.xlarge" */
    KorvanInstanceC1Medium = 3, /* "c1.medium" */
    KorvanInstanceC1Large = 4   /* "c1.large" */
} KorvanInstanceType;

/* A protocol name the library does not know ("-1", every protocol, among
 * them) reads as KorvanIPProtocolUnknown. */
typedef enum KorvanIPProtocol {
    KorvanIPProtocolUnknown = -1,
    KorvanIPProtocolTcp = 0,
    KorvanIPProtocolUdp = 1,
    KorvanIPProtocolIcmp = 2
} KorvanIPProtocol;

typedef enum KorvanIPSourceKind {
    KorvanIPSourceGroup = 0, /* a user's security group */
    KorvanIPSourceCidr = 1   /* an address range */
} KorvanIPSourceKind;

typedef enum KorvanLaunchPermissionType {
    KorvanLaunchPermissionUser = 0,
    KorvanLaunchPermissionAll = 1
} KorvanLaunchPermissionType;

/* States and kinds the compute service reports as text. A text outside the
 * known ones is stored as the set's Unknown value. */
typedef enum KorvanImageState {
    KorvanImageStateUnknown = -1,
    KorvanImageAvailable = 0,
    KorvanImageDeregistered = 1
} KorvanImageState;

typedef enum KorvanImageKind {
    KorvanImageKindUnknown = -1,
    KorvanImageMachine = 0,
    KorvanImageKernel = 1,
    KorvanImageRamdisk = 2
} KorvanImageKind;

typedef enum KorvanArchitecture {
    KorvanArchitectureUnknown = -1,
    KorvanArchitectureI386 = 0,
    KorvanArchitectureX86_64 = 1
} KorvanArchitecture;

typedef enum KorvanZoneState {
    KorvanZoneAvailable = 0,
    KorvanZoneOther = 1 /* any other state */
} KorvanZoneState;

typedef enum KorvanInstanceState {
    KorvanInstanceStateUnknown = -1, /* e.g. "stopped", "stopping"; KorvanAttrStateName has it */
    KorvanInstancePending = 0,
    KorvanInstanceRunning = 1,
    KorvanInstanceShuttingDown = 2,
    KorvanInstanceTerminated = 3
} KorvanInstanceState;

typedef enum KorvanVolumeStatus {
    KorvanVolumeUnknown = 0,
    KorvanVolumeAvailable = 1,
    KorvanVolumeInUse = 2,
    KorvanVolumeDeleting = 3
} KorvanVolumeStatus;

typedef enum KorvanAttachmentStatus {
    KorvanAttachmentUnknown = -1,
    KorvanAttachmentNone = 0,
    KorvanAttachmentAttaching = 1,
    KorvanAttachmentAttached = 2,
    KorvanAttachmentBusy = 3,
    KorvanAttachmentDetaching = 4
} KorvanAttachmentStatus;

typedef enum KorvanSnapshotStatus {
    KorvanSnapshotUnknown = 0,
    KorvanSnapshotPending = 1,
    KorvanSnapshotCompleted = 2
} KorvanSnapshotStatus;

/* Bits of an account's KorvanAttrServices. */
#define KORVAN_SERVICE_STORAGE 1 /* a bucket list of the account finished */
#define KORVAN_SERVICE_COMPUTE 2 /* an image list of the account finished */

/* ---- Change notifications ------------------------------------------------ */

/* The first argument of the change callback; its value argument is the id of
 * the parent whose records changed. Tables 2 to 12 have three each:
 * list started (3t-3), list changed (3t-2), list finished (3t-1). */
typedef enum KorvanNotification {
    KorvanNotifyAccountListChanged = 1,
    KorvanNotifyActivityListChanged = 2,
    KorvanNotifyBucketListStarted = 3,
    KorvanNotifyBucketListChanged = 4,
    KorvanNotifyBucketListFinished = 5,
    KorvanNotifyObjectListStarted = 6,
    KorvanNotifyObjectListChanged = 7,
    KorvanNotifyObjectListFinished = 8,
    KorvanNotifyMetaListStarted = 9,
    KorvanNotifyMetaListChanged = 10,
    KorvanNotifyMetaListFinished = 11,
    KorvanNotifyImageListStarted = 12,
    KorvanNotifyImageListChanged = 13,
    KorvanNotifyImageListFinished = 14,
    KorvanNotifyGroupListStarted = 15,
    KorvanNotifyGroupListChanged = 16,
    KorvanNotifyGroupListFinished = 17,
    KorvanNotifyAddressListStarted = 18,
    KorvanNotifyAddressListChanged = 19,
    KorvanNotifyAddressListFinished = 20,
    KorvanNotifyKeyListStarted = 21,
    KorvanNotifyKeyListChanged = 22,
    KorvanNotifyKeyListFinished = 23,
    KorvanNotifyZoneListStarted = 24,
    KorvanNotifyZoneListChanged = 25,
    KorvanNotifyZoneListFinished = 26,
    KorvanNotifyInstanceListStarted = 27,
    KorvanNotifyInstanceListChanged = 28,
    KorvanNotifyInstanceListFinished = 29,
    KorvanNotifyVolumeListStarted = 30,
    KorvanNotifyVolumeListChanged = 31,
    KorvanNotifyVolumeListFinished = 32,
    KorvanNotifySnapshotListStarted = 33,
    KorvanNotifySnapshotListChanged = 34,
    KorvanNotifySnapshotListFinished = 35,
    KorvanNotifyUpdateDownloaded = 36
} KorvanNotification;

/* ---- Operation kinds ------------------------------------------------------ */

typedef enum KorvanOperation {
    KorvanOpNone = 0,
    KorvanOpCheckForUpdate = 3,
    KorvanOpDownloadUpdate = 4,
    KorvanOpListBuckets = 5,
    KorvanOpCreateBucket = 6,
    KorvanOpDeleteBucket = 7,
    KorvanOpGetBucketLocation = 8,
    KorvanOpGetBucketACP = 9,
    KorvanOpSetBucketACP = 10,
    KorvanOpGetBucketLogging = 11,
    KorvanOpSetBucketLogging = 12,
    KorvanOpListObjects = 13,
    KorvanOpUploadFile = 14,
    KorvanOpDownloadObject = 15,
    KorvanOpDeleteObject = 16,
    KorvanOpGetObjectMetadata = 17,
    KorvanOpGetObjectACP = 18,
    KorvanOpSetObjectACP = 19,
    KorvanOpListFolders = 20,
    KorvanOpUploadFiles = 21,
    KorvanOpDownloadObjects = 22,
    KorvanOpDeleteObjects = 23,
    KorvanOpGetObjectsACP = 24,
    KorvanOpSetObjectsACP = 25,
    KorvanOpListImages = 26,
    KorvanOpGetLaunchPermissions = 27,
    KorvanOpSetLaunchPermissions = 28,
    KorvanOpGetBlockDeviceMappings = 29,
    KorvanOpRegisterImage = 30,
    KorvanOpDeregisterImage = 31,
    KorvanOpListGroups = 32,
    KorvanOpGetIPPermissions = 33,
    KorvanOpSetIPPermissions = 34,
    KorvanOpCreateGroup = 35,
    KorvanOpDeleteGroup = 36,
    KorvanOpListAddresses = 37,
    KorvanOpAssociateAddress = 38,
    KorvanOpDisassociateAddress = 39,
    KorvanOpAllocateAddress = 40,
    KorvanOpReleaseAddress = 41,
    KorvanOpListKeyPairs = 42,
    KorvanOpCreateKeyPair = 43,
    KorvanOpDeleteKeyPair = 44,
    KorvanOpListZones = 45,
    KorvanOpListInstances = 46,
    KorvanOpRunInstances = 47,
    KorvanOpRebootInstances = 48,
    KorvanOpTerminateInstances = 49,
    KorvanOpGetConsoleOutput = 50,
    KorvanOpListVolumes = 51,
    KorvanOpAttachVolume = 52,
    KorvanOpDetachVolume = 53,
    KorvanOpCreateVolume = 54,
    KorvanOpDeleteVolume = 55,
    KorvanOpListSnapshots = 56,
    KorvanOpCreateSnapshot = 57,
    KorvanOpDeleteSnapshot = 58
} KorvanOperation;

#define KORVAN_OPERATION_COUNT 59

/* ---- Result codes ----------------------------------------------------------- */

typedef enum KorvanError {
    KorvanErrorNone = 0,
    KorvanErrorNoMemory = 1,
    KorvanErrorThreadCreate = 2,
    KorvanErrorMutexInit = 3,
    KorvanErrorMutexLock = 4,
    KorvanErrorMutexUnlock = 5,
    KorvanErrorCondInit = 6,
    KorvanErrorCondWait = 7,
    KorvanErrorKeyPresent = 8,
    KorvanErrorKeyNotFound = 9,
    KorvanErrorNotMainOperation = 10,
    KorvanErrorParentNotMainOperation = 11,
    KorvanErrorNamePresent = 12,
    KorvanErrorAccessKeyPresent = 13,
    KorvanErrorCancelled = 14,
    KorvanErrorRootModified = 15,
    KorvanErrorInvalidOperation = 16,
    KorvanErrorRemoteRequest = 17, /* the failure was already reported */
    KorvanErrorItemNotFound = 18,
    KorvanErrorTooManyGrants = 19,
    KorvanErrorPathTooLong = 20,
    KorvanErrorOpenFile = 21,
    KorvanErrorStat = 22,
    KorvanErrorOpenDirectory = 23,
    KorvanErrorValuesDiffer = 24,
    KorvanErrorTypeMismatch = 25,
    KorvanErrorSystemTime = 26,
    /* Codes of this library beyond the classic table. */
    KorvanErrorInvalidArgument = 27, /* a table, attribute or pointer out of range */
    KorvanErrorNotInitialized = 28   /* called before korvan_init */
} KorvanError;

/* Result codes of the request layer (transport, request building, parsing). */
typedef enum KorvanRequestError {
    KorvanRequestErrorNone = 0,
    KorvanRequestErrorNoMemory = 1,
    KorvanRequestErrorTimeFormat = 2,
    KorvanRequestErrorSaxStackFull = 3,
    KorvanRequestErrorSaxStackEmpty = 4,
    KorvanRequestErrorUrlEncode = 5,
    KorvanRequestErrorStartFailed = 6,
    KorvanRequestErrorInitFailed = 7,
    KorvanRequestErrorPerformFailed = 8,
    KorvanRequestErrorAborted = 9, /* a cancelled transfer; never reported */
    KorvanRequestErrorResponseCode = 10,
    KorvanRequestErrorTooLong = 11,
    KorvanRequestErrorHttpStatus = 12,    /* a status of 300 or more without a body */
    KorvanRequestErrorTimedOut = 13,      /* no connection, or no byte moved, in time */
    KorvanRequestErrorCertificate = 14,   /* the peer's certificate did not verify */
    KorvanRequestErrorRedirect = 15,      /* too many redirects, or from https to http */
    KorvanRequestErrorHeaderInvalid = 16, /* a header line with CR, LF or NUL */
    KorvanRequestErrorTextInvalid = 17,      /* a text a request body cannot hold as XML */
    KorvanRequestErrorUnexpectedAnswer = 18, /* a success status with another document */
    KorvanRequestErrorEndlessPaging = 19,    /* a listing whose pages never end */
    KorvanRequestErrorInvalidArgument = 20,  /* a request argument out of its range */
    KorvanRequestErrorAnswerLost = 21        /* a change went out, its answer never came */
} KorvanRequestError;

/* ---- Results --------------------------------------------------------------- */

/* What the result callback hands over. */
typedef enum KorvanResultKind {
    KorvanResultBucketOwner = 1,         /* KorvanACPOwner, 1 */
    KorvanResultBucketGrants = 2,        /* KorvanACLItem array */
    KorvanResultObjectGrants = 3,        /* KorvanACLItem array merged over the objects so far */
    KorvanResultObjectGrantsFinal = 4,   /* KorvanACLItem array merged over all objects */
    KorvanResultLaunchPermissions = 5,   /* KorvanLaunchPermission array */
    KorvanResultBlockDeviceMappings = 6, /* KorvanBlockDeviceMapping array */
    KorvanResultIPPermissions = 7,       /* KorvanIPPermission array */
    KorvanResultKeyPair = 8,             /* KorvanKeyPair, 1 */
    KorvanResultConsoleOutput = 9,       /* KorvanConsoleOutput, 1 */
    KorvanResultUpdateOffer = 10         /* KorvanUpdateOffer, 1 (userdata null) */
} KorvanResultKind;

/* The result records: strings are NUL-terminated UTF-8 owned by the library
 * and valid only during the result callback. */
typedef struct KorvanACPOwner {
    char* id; /* canonical user ID */
    char* displayName;
} KorvanACPOwner;

typedef struct KorvanACLItem {
    int granteeType;  /* KorvanGranteeType */
    char* id;         /* user grantees only */
    char* displayName; /* user grantees only */
    int read;         /* KorvanPermissionState each */
    int write;
    int readAcp;
    int writeAcp;
} KorvanACLItem;

typedef struct KorvanLaunchPermission {
    int type;     /* KorvanLaunchPermissionType */
    char* userId; /* KorvanLaunchPermissionUser only */
} KorvanLaunchPermission;

typedef struct KorvanIPPermission {
    int protocol; /* KorvanIPProtocol */
    int fromPort;
    int toPort;
    int sourceKind;      /* KorvanIPSourceKind */
    char* userId;        /* the source group's owner */
    char* groupName;     /* KorvanIPSourceGroup */
    unsigned char address[4]; /* KorvanIPSourceCidr: the range, dotted order */
    unsigned char prefixLength;
} KorvanIPPermission;

typedef struct KorvanConsoleOutput {
    char* instanceId;
    korvan_time_t timestamp;
    char* output; /* the decoded console text */
} KorvanConsoleOutput;

typedef struct KorvanKeyPair {
    char* name;
    char* fingerprint;
    char* material; /* the private key text */
} KorvanKeyPair;

typedef struct KorvanUpdateOffer {
    char* message; /* the text the update service gives */
    char* uri;     /* where the installer can be downloaded */
} KorvanUpdateOffer;

typedef struct KorvanBlockDeviceMapping {
    char* virtualName;
    char* deviceName;
} KorvanBlockDeviceMapping;

/* What an upload of chosen paths takes and what it leaves out
 * (korvan_count_upload_files). */
typedef struct KorvanUploadCount {
    size_t files;  /* regular files uploaded ("...Thumbs.db" files are not counted) */
    size_t links;  /* links below a chosen directory, never followed */
    size_t others; /* pipes, sockets and devices: neither a regular file nor a directory */
} KorvanUploadCount;

/* One user-metadata header of a stored object ("X-Amz-Meta-" + name: value):
 * what an upload sends with every file and what reading an object's metadata
 * delivers. Neither text may hold CR or LF. */
typedef struct KorvanMetadataPair {
    char* name; /* without the "X-Amz-Meta-" prefix */
    char* value;
} KorvanMetadataPair;

/* ---- Callbacks -------------------------------------------------------------- */

/* Stores a malloc'ed content type for the local file (the library frees it).
 * Called on the thread that calls korvan_upload_files, one call at a time. */
typedef void (*KorvanMimeTypeCallback)(char** contentType, const char* localPath);
/* A KorvanNotification and the parent id whose records changed. Called on
 * operation threads and on the calling thread, possibly with the store lock
 * held: the receiver records the notification and returns at once, without
 * calling into the library. */
typedef void (*KorvanChangeCallback)(int notification, uint32_t parentId, void* userdata);
/* A KorvanResultKind with its data (a record or an array of count records),
 * on operation threads only. The data belongs to the library and is freed
 * when the call returns. */
typedef void (*KorvanResultCallback)(int kind, void* data, size_t count, uint32_t activityId,
                                     void* userdata);
/* An error text (UTF-8, at most 1023 bytes), valid only during the call; on
 * operation threads, or the calling thread for failures of a public call
 * (activity id 0). */
typedef void (*KorvanMessageCallback)(const char* text, uint32_t activityId, void* userdata);
/* Stores a malloc'ed local path for the update installer (the library frees
 * it); on the update-check thread. */
typedef void (*KorvanUpdatePathCallback)(char** path);

/* ---- Library set-up ----------------------------------------------------------- */

/* Sets the library setting called name to a copy of value. Call it before
 * korvan_init (the host passes its stored settings this way); any thread.
 * Names and defaults:
 *   "S3Endpoint"           "s3.amazonaws.com"   host[:port] of the storage REST endpoint
 *   "EC2Endpoint"          "ec2.amazonaws.com"  host[:port] of the compute Query endpoint
 *   "SimpleDBEndpoint"     "sdb.amazonaws.com"  host[:port] of the database Query endpoint
 *   "UpdateEndpoint"       ""                   base URL of the update service;
 *                                               empty: no update check
 *   "CABundle"             "/etc/ssl/certs/ca-certificates.crt"
 *                          an empty value restores the default: peer
 *                          verification is never turned off
 *   "CustomerServiceEmail" "aws@amazon.com"     texts two storage messages end with
 *   "SignUpAddress"        "http://aws.amazon.com/s3"
 * Returns 0; KorvanErrorInvalidArgument for a null name or value or a name
 * not listed here (names are case-sensitive); KorvanErrorNoMemory. */
int korvan_set_setting(const char* name, const char* value);

/* Starts the library: keeps a copy of the application identifier (the
 * User-Agent of every request and the name the update service knows),
 * starts the transport and the store, registers the modules and starts the
 * update check when "UpdateEndpoint" is set. All five callbacks are
 * required and language must be 0 (the only language of the messages):
 * otherwise KorvanErrorInvalidArgument. Call once, before anything else;
 * every other entry point returns KorvanErrorNotInitialized before it. */
int korvan_init(const char* applicationId, int language, KorvanMimeTypeCallback mimeType,
                KorvanChangeCallback change, KorvanResultCallback result,
                KorvanMessageCallback message, KorvanUpdatePathCallback updatePath);

/* Undoes korvan_init: cancels the running operations, waits for them to
 * end (up to 30 s), frees the store. Operations still running after the wait
 * keep the store and the callbacks: their memory is left to the process's
 * end instead of being freed under them. */
int korvan_shutdown(void);

/* ---- Accounts ------------------------------------------------------------------ */

/* Adds an account record (its id is written to *id at once when id is not
 * null); plainHttp 1 makes its requests use "http", anything else "https".
 * Raises KorvanNotifyAccountListChanged. Names and keys need not be unique. */
int korvan_account_add(uint32_t* id, const char* name, const char* accessKeyId,
                       const char* secretAccessKey, int plainHttp, void* userdata);
/* Changes the account's values; raises KorvanNotifyAccountListChanged once
 * for each value that really changed. */
int korvan_account_modify(uint32_t id, const char* name, const char* accessKeyId,
                          const char* secretAccessKey, int plainHttp, void* userdata);
/* Cancels the account's running operations, then removes it with every
 * record that belongs to it; one KorvanNotifyAccountListChanged. Failures
 * are returned, not reported. */
int korvan_account_remove(uint32_t id, void* userdata);

/* ---- Operations ----------------------------------------------------------------- */

/* Cancels a running operation: its transfers abort at their next progress
 * call, a batch starts no more items, its messages are dropped. Cancelling
 * an operation that has ended reports "Key not found." and returns
 * KorvanErrorKeyNotFound. */
int korvan_cancel_operation(uint32_t activityId, void* userdata);

/* ---- Storage: buckets ---------------------------------------------------------- */

/* An account's buckets are records of KorvanTableBuckets under the account:
 * korvan_get_records and korvan_refresh_records list them, then look up the
 * location of every bucket whose location is not known yet. Each bucket has
 * one root folder in KorvanTableObjects (KorvanAttrRootFolder); a bucket
 * deleted and created again under its name comes back as a new record.
 * The start functions copy their arguments and run the operation on a
 * thread of its own. They return 0, or the code they also report with
 * activity id 0 and userdata: KorvanErrorKeyNotFound for a record that is
 * not in the store, KorvanErrorInvalidArgument for a null pointer,
 * KorvanErrorNoMemory, KorvanErrorThreadCreate. Later failures, the
 * service's refusals included, come through the message callback. */

/* Creates the bucket name for the account: in the EU for KorvanLocationEU,
 * in the US for any other value. The account's buckets are listed again
 * afterwards, also when the service refused. */
int korvan_create_bucket(const char* name, int location, uint32_t accountId, void* userdata);

/* Deletes the bucket (the service deletes only empty ones); the account's
 * buckets are listed again afterwards. */
int korvan_delete_bucket(uint32_t bucketId, void* userdata);

/* Reads the bucket's access control policy: KorvanResultBucketOwner, then
 * KorvanResultBucketGrants with one item per grantee, both on the
 * operation's thread with this userdata. Grants of grantees or permissions
 * the library does not know are not among the items. After an error answer
 * no results come. */
int korvan_get_bucket_acp(uint32_t bucketId, void* userdata);

/* Writes the bucket's access control policy: owner and the count items
 * (all four states 1 grant FULL_CONTROL; a state other than 1 grants
 * nothing). Grants of the bucket's policy that no item can show are kept.
 * Then the policy is read again as by korvan_get_bucket_acp, with this
 * userdata. */
int korvan_set_bucket_acp(const KorvanACPOwner* owner, const KorvanACLItem* items, size_t count,
                          uint32_t bucketId, void* userdata);

/* Reads the bucket's access logging into its record: KorvanAttrLoggingStatus
 * and, when enabled, KorvanAttrLoggingTargetBucket and
 * KorvanAttrLoggingTargetPrefix (disabled keeps the last target). */
int korvan_get_bucket_logging(uint32_t bucketId, void* userdata);

/* Enables access logging into targetBucket under targetPrefix (null: the
 * empty prefix), or disables it for a null targetBucket; then reads it
 * back as korvan_get_bucket_logging does, with this userdata. */
int korvan_set_bucket_logging(const char* targetBucket, const char* targetPrefix,
                              uint32_t bucketId, void* userdata);

/* Sets the bucket's listing delimiter (copied; "" for none) on the calling
 * thread and drops the records below its root folder, so that the next
 * korvan_get_records of the root folder lists it with the new delimiter,
 * also when the delimiter did not change. KorvanNotifyBucketListChanged
 * comes only for a change, KorvanNotifyObjectListChanged with the root
 * folder's id always. A null delimiter is KorvanErrorInvalidArgument.
 * Failures are also reported with activity id 0. */
int korvan_set_bucket_delimiter(uint32_t bucketId, const char* delimiter, void* userdata);

/* ---- Update ------------------------------------------------------------------ */

/* Starts downloading the update installer at uri into path (the host calls
 * it when the user accepts a KorvanResultUpdateOffer); both texts are
 * copied. uri must be "https" and redirects are followed to "https" only.
 * The directory of path must belong to the user and be writable by nobody
 * else (missing directories are created with mode 0700). The installer is
 * written to a new file beside path that takes path's place only when it is
 * complete (a link at path is replaced, never followed; the installer is
 * synced to the disk first when it replaces a file); then
 * KorvanNotifyUpdateDownloaded comes with value 0 and userdata, on the
 * download's thread. A failed or cancelled download leaves path as it was.
 * Returns 0, or the code it also reports with activity id 0 and userdata:
 * KorvanErrorInvalidArgument for a null text or a URI that is not "https",
 * KorvanErrorOpenFile when the file cannot be created there. */
int korvan_download_update(const char* uri, const char* path, void* userdata);

/* ---- Storage objects --------------------------------------------------------- */

/* A bucket's objects are records of KorvanTableObjects: its root folder
 * (key ""), folders (kind 0, key = the common prefix with its delimiter)
 * and objects (kind 1, the full key). A folder is listed when its records
 * are read (korvan_get_records) or refreshed, one level at a time, by the
 * bucket's delimiter; an object's metadata (KorvanTableMetadata) is read the
 * same way with the object's id as parent. The id arrays below may mix
 * folders and objects of any buckets and accounts; repeated ids and ids
 * below another chosen folder are dropped first. Every function copies its
 * arguments, reports a failure through the message callback with activity
 * id 0 and returns it (KorvanErrorKeyNotFound for an id not in the store). */

/* Uploads the chosen local files and directories ("/"-separated paths; a
 * path inside another chosen directory is dropped) into the target folder,
 * at most 5 files at a time. Directories are walked on this thread, without
 * following links below the chosen path and without "...Thumbs.db" files;
 * the MIME callback is called here once per file. A file's key is the
 * folder's key followed by the parts of its path from the chosen path's own
 * name on, joined with the bucket's delimiter; when the delimiter cannot
 * keep the parts apart (it is empty, a part of a path holds it, or two
 * different files would get one key) every key of this upload joins its
 * parts with "/" instead. Each file goes with its content type, the
 * metadata pairs (copied) and the canned ACL (a KorvanCannedACL; other
 * values mean private). A file that becomes shorter during its upload
 * fails it. Afterwards the listed folders below the target are listed
 * again. KorvanErrorStat / KorvanErrorOpenDirectory when a path cannot be
 * walked. */
int korvan_upload_files(const char* const* paths, size_t pathCount,
                        const KorvanMetadataPair* metadata, size_t metadataCount, int cannedAcl,
                        uint32_t targetFolderId, void* userdata);

/* Counts, into *count, what korvan_upload_files would take of these paths
 * (cleaned and walked the same way) and what it would leave out, without
 * starting anything or calling the MIME callback; on this thread. Fails as
 * the upload would, with KorvanErrorStat / KorvanErrorOpenDirectory. */
int korvan_count_upload_files(KorvanUploadCount* count, const char* const* paths,
                              size_t pathCount);

/* Downloads the chosen objects and everything below the chosen folders into
 * localDirectory ("/"-separated, created when missing), at most 5 at a
 * time. A chosen object is saved under its own name, a chosen folder as a
 * directory of its own name; below that the key's parts (split at the
 * bucket's delimiter and at every "/") become directories. Nothing is
 * written outside localDirectory and no link inside it is followed: a key
 * with an empty, "." or ".." part has no local path and is skipped, as is
 * an object whose local path another chosen object already takes; each
 * reason is reported once, naming the first key. Keys ending in a
 * separator (folder markers) become directories. A file is replaced only
 * after its whole object came; a failed or cancelled download leaves an
 * existing file as it was and nothing partial. The new content is synced to
 * the disk before it takes the place of a file that exists, so a crash
 * leaves either the old file or the whole new one; a file of a new name is
 * left to the system to write out (a crash right after the download may
 * lose it, never an older file). A null or empty
 * localDirectory is KorvanErrorInvalidArgument. */
int korvan_download_objects(const uint32_t* ids, size_t count, const char* localDirectory,
                            void* userdata);

/* Deletes the chosen objects and every object below the chosen folders, at
 * most 5 at a time; then the parents of the chosen records (a chosen root
 * folder itself) are listed again, which takes the deleted records out of
 * the store. */
int korvan_delete_objects(const uint32_t* ids, size_t count, void* userdata);

/* Reads the access control policy of every object chosen or below a chosen
 * folder, at most 5 at a time, and merges them into one list of
 * KorvanACLItems: a state is KorvanPermissionYes when every object grants
 * it, KorvanPermissionNo when none does, KorvanPermissionMixed otherwise (a
 * grantee an object lacks counts as granted nothing there). After each
 * object the list so far comes as KorvanResultObjectGrants (with the
 * batch's lock held: the next object waits until the callback returns);
 * once every object was read, the list comes once more as
 * KorvanResultObjectGrantsFinal (count 0 and no list when nothing was
 * found). Both carry the batch's activity id; the data is valid only
 * during the call.
 * A partial list is never final: when any object's policy could not be
 * read (a failed request, an error answer, a cancelled batch, or objects
 * never started after a failure), no KorvanResultObjectGrantsFinal comes
 * at all; the failures are reported and the last KorvanResultObjectGrants
 * shows the objects read so far. Only a final list may be written back
 * with korvan_set_objects_acp: a partial one would take from the objects
 * not read the grants nobody saw. */
int korvan_get_objects_acp(const uint32_t* ids, size_t count, void* userdata);

/* Writes items (copied) as the policy of every object chosen or below a
 * chosen folder, one object at a time up to 5 at once: each object is read
 * first and keeps its own owner; a KorvanPermissionMixed state takes the
 * object's own state for that grantee and permission; grantees not among
 * the items lose their grants, except grants no item can show, which stay.
 * Nothing is written to an object whose policy could not be read. When one
 * object fails, no further objects are started. Afterwards the policies
 * are read again as by korvan_get_objects_acp, with this userdata. */
int korvan_set_objects_acp(const KorvanACLItem* items, size_t itemCount, const uint32_t* ids,
                           size_t idCount, void* userdata);

/* ---- Compute ------------------------------------------------------------------ */

/* An account's images, security groups, elastic addresses, key pairs, zones,
 * instances, volumes and snapshots are records of tables 5 to 12 under the
 * account: korvan_get_records and korvan_refresh_records list them. A record
 * is found again by its key (images, instances, volumes, snapshots: the
 * service id; groups, key pairs, zones: the name; addresses: the address),
 * so a re-listing keeps its id and raises one list-changed notification per
 * value that changed. An error answer to a listing keeps the table's records
 * and fails the listing; a failed or cancelled one drops them.
 * The start functions below copy every argument before they return (arrays
 * and strings may be the caller's stack memory) and run one operation on a
 * thread of its own; each named record must be in the store. They return 0,
 * or the code they also report with activity id 0 and userdata:
 * KorvanErrorKeyNotFound for an id not in the store (0 included where a
 * record is required), KorvanErrorInvalidArgument for a null pointer, a
 * null array with a count, a count of 0 where records are required or a
 * value outside its set, KorvanErrorValuesDiffer when records of different
 * accounts are named together, KorvanErrorNoMemory, KorvanErrorThreadCreate.
 * The service's refusals come later through the message callback. A change
 * (register, create, delete, run, ...) lists its table for the account
 * again afterwards, whether it succeeded or not. */

/* Reads the image's launch permissions: KorvanResultLaunchPermissions with
 * one KorvanLaunchPermission per user id and one for the group "all" (count
 * 0 when there are none). After an error answer or a failed request no
 * result comes, so that nothing takes a failure for an empty list. */
int korvan_get_launch_permissions(uint32_t imageId, void* userdata);
/* Makes the image's launch permissions the count permissions given: reads
 * the current ones, removes what is not wanted (one request), then adds
 * what is missing (one request), then reads them back as
 * korvan_get_launch_permissions does, with this userdata. When the current
 * ones cannot be read, nothing is changed and no result comes. */
int korvan_set_launch_permissions(const KorvanLaunchPermission* permissions, size_t count,
                                  uint32_t imageId, void* userdata);
/* Reads the image's block device mappings: KorvanResultBlockDeviceMappings;
 * no result after an error answer or a failed request. */
int korvan_get_block_device_mappings(uint32_t imageId, void* userdata);
/* Registers the image whose manifest is manifestPath in bucketName
 * ("bucket/manifest") for the account. */
int korvan_register_image(const char* bucketName, const char* manifestPath, uint32_t accountId,
                          void* userdata);
int korvan_deregister_image(uint32_t imageId, void* userdata);

/* Reads the group's ingress rules: KorvanResultIPPermissions, one entry per
 * address range and one per source group (reported once, with the ports of
 * its tcp rule); no result after an error answer or a failed request. */
int korvan_get_ip_permissions(uint32_t groupId, void* userdata);
/* Makes the group's ingress rules the count rules given: reads the current
 * ones, revokes each rule that is not wanted and authorizes each wanted one
 * that is missing (one request per rule; a refused rule does not stop the
 * others), then reads them back as korvan_get_ip_permissions does. When the
 * current rules cannot be read, nothing is changed and no result comes.
 * Protocols are KorvanIPProtocol, source kinds KorvanIPSourceKind (a group
 * rule needs its user id and group name), prefix lengths at most 32. */
int korvan_set_ip_permissions(const KorvanIPPermission* permissions, size_t count,
                              uint32_t groupId, void* userdata);
int korvan_create_group(const char* name, const char* description, uint32_t accountId,
                        void* userdata);
int korvan_delete_group(uint32_t groupId, void* userdata);

/* Associates the address with the instance, under the address's account;
 * both must belong to one account. */
int korvan_associate_address(uint32_t instanceId, uint32_t addressId, void* userdata);
int korvan_disassociate_address(uint32_t addressId, void* userdata);
int korvan_allocate_address(uint32_t accountId, void* userdata);
int korvan_release_address(uint32_t addressId, void* userdata);

/* Creates the key pair name: KorvanResultKeyPair with its name, fingerprint
 * and private key, the only time the private key is handed over (the
 * library wipes its copy when the callback returns); then the account's key
 * pairs are listed. */
int korvan_create_key_pair(const char* name, uint32_t accountId, void* userdata);
int korvan_delete_key_pair(uint32_t keyPairId, void* userdata);

/* Launches minCount to maxCount instances of the image under the image's
 * account, with the key pair (required), the security groups, the user data
 * (userDataLength raw bytes, zero bytes included; 0: none), the
 * KorvanInstanceType (a value outside the set launches m1.small), the zone
 * (0: the service chooses), a kernel and a ramdisk image (0: the image's
 * own) and the block device mappings, sent in the order given. Every named
 * record must belong to the image's account. */
int korvan_run_instances(int minCount, int maxCount, uint32_t keyPairId, const uint32_t* groupIds,
                         size_t groupCount, const void* userData, size_t userDataLength,
                         int instanceType, uint32_t zoneId, uint32_t imageId,
                         uint32_t kernelImageId, uint32_t ramdiskImageId,
                         const KorvanBlockDeviceMapping* mappings, size_t mappingCount,
                         void* userdata);
/* Reboot or terminate the instances (count at least 1, all of one
 * account) in one request. */
int korvan_reboot_instances(const uint32_t* instanceIds, size_t count, void* userdata);
int korvan_terminate_instances(const uint32_t* instanceIds, size_t count, void* userdata);
/* Reads the instance's console output: KorvanResultConsoleOutput with the
 * decoded text; no result after an error answer. */
int korvan_get_console_output(uint32_t instanceId, void* userdata);

/* Attaches the volume to the instance as device; both must belong to one
 * account. */
int korvan_attach_volume(uint32_t volumeId, uint32_t instanceId, const char* device,
                         void* userdata);
int korvan_detach_volume(uint32_t volumeId, uint32_t instanceId, void* userdata);
/* Creates a volume of sizeGB in the zone, under the zone's account; from a
 * snapshot of that account when snapshotId is not 0, where a sizeGB of 0
 * takes the snapshot's size. Without a snapshot sizeGB must not be 0. */
int korvan_create_volume(unsigned long sizeGB, uint32_t snapshotId, uint32_t zoneId,
                         void* userdata);
int korvan_delete_volume(uint32_t volumeId, void* userdata);
int korvan_create_snapshot(uint32_t volumeId, void* userdata);
int korvan_delete_snapshot(uint32_t snapshotId, void* userdata);

/* ---- Records ----------------------------------------------------------------- */

/* One record of the store, and every copy of one handed out. Slot a of
 * values/types holds attribute a (1 to 63); types[a] is a KorvanValueType,
 * 0 when the slot is empty. Read values with the korvan_record_get_* family. */
typedef struct KorvanRecord {
    int table;
    uint32_t id;
    void* values[KORVAN_ATTRIBUTE_SLOTS];
    int types[KORVAN_ATTRIBUTE_SLOTS];
} KorvanRecord;

/* Getters on a record copy. Each writes the value to its out parameter and
 * returns 0; KorvanErrorTypeMismatch when the slot holds no value of that
 * type (also when it holds nothing); KorvanErrorItemNotFound when the slot is
 * tagged with the type but has no value; KorvanErrorInvalidArgument for a
 * null pointer or an attribute outside 1 to 63. Strings and string lists are
 * fresh copies that the caller frees with free() (a list: each string, then
 * the array); address and blob fill the caller's 5- or 256-byte buffer. */
int korvan_record_get_ref(uint32_t* value, const KorvanRecord* record, int attribute);
int korvan_record_get_time(korvan_time_t* value, const KorvanRecord* record, int attribute);
int korvan_record_get_int(int32_t* value, const KorvanRecord* record, int attribute);
int korvan_record_get_uint(uint64_t* value, const KorvanRecord* record, int attribute);
int korvan_record_get_double(double* value, const KorvanRecord* record, int attribute);
int korvan_record_get_pointer(void** value, const KorvanRecord* record, int attribute);
int korvan_record_get_string(char** value, const KorvanRecord* record, int attribute);
int korvan_record_get_blob(unsigned char* value, const KorvanRecord* record, int attribute);
int korvan_record_get_address(unsigned char* value, const KorvanRecord* record, int attribute);
int korvan_record_get_string_list(char*** value, const KorvanRecord* record, int attribute);

/* Copies every record of the table whose parent is parentId into a new array
 * (free it with korvan_free_records). When the parent was never listed and
 * the table has a list operation, that listing is started (userdata comes
 * back with its notifications) and no records are returned. With no records
 * the array is null and the count 0. A failure is also reported through the
 * message callback with activity id 0. */
int korvan_get_records(KorvanRecord** records, size_t* count, int table, uint32_t parentId,
                       void* userdata);

/* The number of records of the table whose parent is parentId, without
 * copying them; otherwise as korvan_get_records (a parent never listed
 * starts its listing and counts 0). */
int korvan_count_records(size_t* count, int table, uint32_t parentId, void* userdata);

/* Starts the table's list operation for the parent. A listing of the same
 * (table, parent) that is already running is not doubled: the request is
 * remembered and runs once when the running listing ends. Tables without a
 * list operation: nothing happens. */
int korvan_refresh_records(int table, uint32_t parentId, void* userdata);

/* Lists again what a change of the account left unseen: after a change
 * (whatever its outcome, a lost answer included) its table, and after an
 * upload or a deletion the folders it listed again, are owed a listing
 * until one that started after the change succeeds. Starts every owed
 * listing of the account that does not run now, as korvan_refresh_records
 * would (the periodic refresh calls it). Returns 0, or the first code a
 * start failed with, also reported with activity id 0. */
int korvan_refresh_owed_records(uint32_t accountId, void* userdata);

/* Frees an array from korvan_get_records; a null array with count 0 is fine. */
void korvan_free_records(KorvanRecord* records, size_t count);

#ifdef __cplusplus
}
#endif

#endif
