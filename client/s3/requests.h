// The request functions of the storage service, one per storage call. Each
// runs on the operation thread that calls it, takes the credentials and the
// caller's handler table first and the task last, performs its exchange
// (signed, see signing.h; addressed, see bucket_names.h) and returns 0 or a
// KorvanRequestError code, releasing everything it built. Records of the
// answer reach the handler slots of records.h while it runs; an error
// answer of the service reaches slot 36 and the result is still 0.
//
// Bucket names go into the URL as they are and must be valid
// (bucket_names.h); a name that is not is refused before anything is sent,
// with the service's "InvalidBucketName" message through slot 36 and result
// 0. Keys are percent-escaped (every byte but an ASCII letter or digit), so
// "docs/a b.txt" is sent and signed as "/docs%2Fa%20b%2Etxt".
#ifndef KORVAN_S3_REQUESTS_H
#define KORVAN_S3_REQUESTS_H

#include "engine/handlers.h"
#include "s3/records.h"

#include <cstddef>
#include <cstdint>

// The largest object one PUT may carry: 5 GiB.
constexpr uint64_t KORVAN_S3_MAX_PUT_SIZE = 5ull * 1024 * 1024 * 1024;

// GET "/" of the service: slot 2 per bucket. Progress counts the download.
int s3_list_buckets(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                    KorvanTask* task);

// PUT "/" on the bucket; with europe set the body asks for location "EU",
// without it there is no body.
int s3_create_bucket(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                     const char* bucket, int europe, KorvanTask* task);

// DELETE "/" on the bucket.
int s3_delete_bucket(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                     const char* bucket, KorvanTask* task);

// GET "/" on the bucket with the query "prefix=", "marker=", "delimiter=",
// "max-keys=" (in this order, escaped; each only when given and not empty,
// so the root folder's empty prefix is left out rather than sent as
// "prefix="), page after page: slot 3 per object and slot 4 per common
// prefix, as one stream over all pages. A truncated page is followed by
// another whose marker is the greatest key or prefix of the page, while
// that key is greater than the marker the page was asked with (a service
// that ignores the marker cannot make the listing loop) and, with a
// maximum (maxKeys > 0), while entries remain to be asked for: the next
// page asks for max-keys = what remains. A truncated page without entries
// ends the listing. A page that fails ends it with its result; earlier
// pages' entries have been delivered.
int s3_list_bucket(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                   const char* bucket, const char* prefix, const char* marker,
                   const char* delimiter, unsigned maxKeys, KorvanTask* task);

// GET "/?location": slot 7.
int s3_get_bucket_location(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           const char* bucket, KorvanTask* task);

// GET "/?acl": slot 5 with the owner, then slot 6 per grant.
int s3_get_bucket_acp(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* bucket, KorvanTask* task);

// PUT "/?acl" with an AccessControlPolicy body (bodies.h).
int s3_set_bucket_acp(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* bucket, const KorvanACPOwner* owner, const KorvanGrant* grants,
                      size_t grantCount, KorvanTask* task);

// GET "/?logging": slot 8.
int s3_get_bucket_logging(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                          const char* bucket, KorvanTask* task);

// PUT "/?logging" with a BucketLoggingStatus body; a null target switches
// logging off.
int s3_set_bucket_logging(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                          const char* bucket, const KorvanLoggingTarget* target,
                          KorvanTask* task);

// PUT of the key with a body of size bytes read through slot 33; progress
// counts the upload. Headers, each when given: "Content-Type",
// "Content-MD5", "Content-Disposition", one "X-Amz-Meta-" + name per pair,
// and always "X-Amz-Acl" with the canned policy's name ("private" for a
// value outside KorvanCannedACL). Refused before anything is sent:
//  - a size above KORVAN_S3_MAX_PUT_SIZE: the service's "EntityTooLarge"
//    message through slot 36, result 0 (as the service would answer);
//  - a text holding CR or LF: KorvanRequestErrorHeaderInvalid.
int s3_put_object(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                  const char* bucket, const char* key, const char* contentType, uint64_t size,
                  const char* contentMd5, const char* contentDisposition,
                  const KorvanMetadataPair* metadata, size_t metadataCount, int cannedAcl,
                  KorvanTask* task);

// HEAD of the key: slot 9 per "X-Amz-Meta-" header of the final response.
// Conditions: a time above 0 adds "If-Modified-Since" / "If-Unmodified-
// Since" (an HTTP date), a text "If-Match" / "If-None-Match".
int s3_head_object(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                   const char* bucket, const char* key, korvan_time_t ifModifiedSince,
                   korvan_time_t ifUnmodifiedSince, const char* ifMatch, const char* ifNoneMatch,
                   KorvanTask* task);

// GET of the key: the body goes through slot 34 (only a successful one;
// an error answer is parsed). Conditions as for HEAD; a range adds
// "Range: bytes=first-", "bytes=first-last" or "bytes=-last" (the last
// `last` bytes). Progress counts the download.
int s3_get_object(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                  const char* bucket, const char* key, korvan_time_t ifModifiedSince,
                  korvan_time_t ifUnmodifiedSince, const char* ifMatch, const char* ifNoneMatch,
                  bool hasFirst, uint64_t firstByte, bool hasLast, uint64_t lastByte,
                  KorvanTask* task);

// DELETE of the key.
int s3_delete_object(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                     const char* bucket, const char* key, KorvanTask* task);

// GET of the key's "?acl": slot 5 with the owner, then slot 6 per grant.
int s3_get_object_acp(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* bucket, const char* key, KorvanTask* task);

// PUT of the key's "?acl" with an AccessControlPolicy body.
int s3_set_object_acp(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* bucket, const char* key, const KorvanACPOwner* owner,
                      const KorvanGrant* grants, size_t grantCount, KorvanTask* task);

#endif
