// The request functions on objects.
#include "s3/bodies.h"
#include "s3/call.h"
#include "s3/exchange.h"
#include "s3/names.h"
#include "s3/requests.h"
#include "s3/times.h"

#include <new>
#include <string>

namespace {

constexpr int kUpload = 1;
constexpr int kDownload = 2;

// A time of zero or below means the condition was not given: no header is added and that counts as
// success. Only a time that cannot be formatted is an error.
int addDate(S3HeaderList& headers, const char* name, korvan_time_t time) {
    if (time <= 0)
        return KorvanRequestErrorNone;
    std::string date;
    if (!s3_format_http_date(time, date))
        return KorvanRequestErrorTimeFormat;
    return headers.add(name, date.c_str());
}

// Null leaves the header out. An empty string is not null and still goes to the list.
int addIfGiven(S3HeaderList& headers, const char* name, const char* value) {
    return value != nullptr ? headers.add(name, value) : KorvanRequestErrorNone;
}

// Each step runs only while the code is still KorvanRequestErrorNone, so the first failure is the
// one returned and no later header is tried.
int addConditions(S3HeaderList& headers, korvan_time_t ifModifiedSince,
                  korvan_time_t ifUnmodifiedSince, const char* ifMatch, const char* ifNoneMatch) {
    int rc = addDate(headers, "If-Modified-Since", ifModifiedSince);
    if (rc == KorvanRequestErrorNone)
        rc = addDate(headers, "If-Unmodified-Since", ifUnmodifiedSince);
    if (rc == KorvanRequestErrorNone)
        rc = addIfGiven(headers, "If-Match", ifMatch);
    if (rc == KorvanRequestErrorNone)
        rc = addIfGiven(headers, "If-None-Match", ifNoneMatch);
    return rc;
}

// Builds the three forms of an HTTP byte range. First 0 and last 499 give "bytes=0-499", and first
// 500 alone gives "bytes=500-". Last 500 alone gives "bytes=-500", which HTTP reads as the final
// 500 bytes of the object, not as everything up to byte 500. The flags decide, not the numbers,
// because 0 is a valid first byte.
int addRange(S3HeaderList& headers, bool hasFirst, uint64_t first, bool hasLast, uint64_t last) {
    if (!hasFirst && !hasLast)
        return KorvanRequestErrorNone;
    std::string range = "bytes=";
    if (hasFirst)
        range += std::to_string(first);
    range += '-';
    if (hasLast)
        range += std::to_string(last);
    return headers.add("Range", range.c_str());
}

int addUploadHeaders(S3HeaderList& headers, const char* contentType, const char* contentMd5,
                     const char* contentDisposition, const KorvanMetadataPair* metadata,
                     size_t metadataCount, int cannedAcl) {
    int rc = addIfGiven(headers, "Content-Type", contentType);
    if (rc == KorvanRequestErrorNone)
        rc = addIfGiven(headers, "Content-MD5", contentMd5);
    if (rc == KorvanRequestErrorNone)
        rc = addIfGiven(headers, "Content-Disposition", contentDisposition);
    for (size_t i = 0; rc == KorvanRequestErrorNone && i < metadataCount; ++i) {
        // Adding a null pointer to a std::string is undefined, so a null name becomes an empty one
        // and the header name is then the bare prefix. The joined name is a temporary that lives
        // until add returns.
        const char* name = metadata[i].name != nullptr ? metadata[i].name : "";
        rc = headers.add((std::string("X-Amz-Meta-") + name).c_str(), metadata[i].value);
    }
    // Sent with every upload, even when the caller's number is out of range, since the name lookup
    // then yields "private".
    if (rc == KorvanRequestErrorNone)
        rc = headers.add("X-Amz-Acl", s3_canned_acl_name(cannedAcl));
    return rc;
}

// The common end of the object requests. The caller has already filled in method, headers and
// exchange where they differ from the defaults; this adds the bucket and the resource built from
// the key and subResource, which is "" for the object itself or "?acl" for its policy. If the
// resource cannot be built, nothing is sent.
int objectCall(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
               const char* bucket, const char* key, const char* subResource, S3Call& call,
               KorvanTask* task) {
    call.bucket = bucket;
    int rc = s3_key_resource(call.resource, key, subResource);
    return rc != KorvanRequestErrorNone ? rc : s3_call(credentials, handlers, task, call);
}

int putPolicy(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
              const char* bucket, const char* key, const KorvanACPOwner* owner,
              const KorvanGrant* grants, size_t grantCount, KorvanTask* task) {
    // Declared outside the call record because call.body holds the same data pointer: the body has
    // to stay in scope until objectCall returns.
    S3Body body;
    int rc = s3_body_access_control_policy(owner, grants, grantCount, &body.data, &body.size);
    if (rc != KorvanRequestErrorNone)
        return rc;
    S3Call call;
    call.method = KorvanHttpPut;
    call.exchange = S3ExchangeKind::Upload;
    call.body = body.data;
    call.size = body.size;
    return objectCall(credentials, handlers, bucket, key, "?acl", call, task);
}

} // namespace

int s3_put_object(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                  const char* bucket, const char* key, const char* contentType, uint64_t size,
                  const char* contentMd5, const char* contentDisposition,
                  const KorvanMetadataPair* metadata, size_t metadataCount, int cannedAcl,
                  KorvanTask* task) {
    // A size of exactly KORVAN_S3_MAX_PUT_SIZE still passes. A larger one is refused before any
    // header is built, and the refusal is reported through the handlers as if the service had
    // answered. The return value is therefore KorvanRequestErrorNone, and a caller learns of the
    // refusal only from its handlers.
    if (size > KORVAN_S3_MAX_PUT_SIZE) {
        s3_refuse_as_service(handlers, task, "EntityTooLarge");
        return KorvanRequestErrorNone;
    }
    // Joining header names and formatting dates allocate strings. The functions here report by
    // return code, so running out of memory is turned into one.
    try {
        S3HeaderList headers;
        int rc = addUploadHeaders(headers, contentType, contentMd5, contentDisposition, metadata,
                                  metadataCount, cannedAcl);
        if (rc != KorvanRequestErrorNone)
            return rc;
        S3Call call;
        call.method = KorvanHttpPut;
        // Taken after the last header has been added. The list is declared before the call record
        // in this block and so outlives the objectCall below.
        call.headers = headers.head();
        call.exchange = S3ExchangeKind::File;
        call.size = size;
        call.direction = kUpload;
        // The same bytes put again make the same object: an upload keeps
        // the kept connections that many small files go out on.
        call.repeatable = true;
        return objectCall(credentials, handlers, bucket, key, "", call, task);
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
}

int s3_head_object(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                   const char* bucket, const char* key, korvan_time_t ifModifiedSince,
                   korvan_time_t ifUnmodifiedSince, const char* ifMatch, const char* ifNoneMatch,
                   KorvanTask* task) {
    try {
        S3HeaderList headers;
        int rc = addConditions(headers, ifModifiedSince, ifUnmodifiedSince, ifMatch, ifNoneMatch);
        if (rc != KorvanRequestErrorNone)
            return rc;
        S3Call call;
        call.method = KorvanHttpHead;
        call.headers = headers.head();
        // HEAD sends no body, and body and size keep their defaults. The upload exchange is one of
        // the kinds whose response headers are searched for "X-Amz-Meta-" pairs, and headers are
        // all that a HEAD answer brings.
        call.exchange = S3ExchangeKind::Upload;
        return objectCall(credentials, handlers, bucket, key, "", call, task);
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
}

int s3_get_object(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                  const char* bucket, const char* key, korvan_time_t ifModifiedSince,
                  korvan_time_t ifUnmodifiedSince, const char* ifMatch, const char* ifNoneMatch,
                  bool hasFirst, uint64_t firstByte, bool hasLast, uint64_t lastByte,
                  KorvanTask* task) {
    try {
        S3HeaderList headers;
        int rc = addConditions(headers, ifModifiedSince, ifUnmodifiedSince, ifMatch, ifNoneMatch);
        // The range joins the same header list as the conditions and is tried only when all of
        // them were added. Without either flag the whole object is asked for.
        if (rc == KorvanRequestErrorNone)
            rc = addRange(headers, hasFirst, firstByte, hasLast, lastByte);
        if (rc != KorvanRequestErrorNone)
            return rc;
        S3Call call;
        // The method is not set here and keeps the default of S3Call; the same holds for the
        // policy request further down.
        call.headers = headers.head();
        call.exchange = S3ExchangeKind::File;
        call.direction = kDownload;
        return objectCall(credentials, handlers, bucket, key, "", call, task);
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
}

int s3_delete_object(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                     const char* bucket, const char* key, KorvanTask* task) {
    S3Call call;
    call.method = KorvanHttpDelete;
    call.exchange = S3ExchangeKind::Upload;
    return objectCall(credentials, handlers, bucket, key, "", call, task);
}

// The answer is an access control policy document, which the answer parser hands out as one owner
// and then one call per grant.
int s3_get_object_acp(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* bucket, const char* key, KorvanTask* task) {
    S3Call call;
    return objectCall(credentials, handlers, bucket, key, "?acl", call, task);
}

// A PUT on "?acl" replaces the whole policy of the object, so the grants passed in must include
// those that are to stay.
int s3_set_object_acp(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* bucket, const char* key, const KorvanACPOwner* owner,
                      const KorvanGrant* grants, size_t grantCount, KorvanTask* task) {
    return putPolicy(credentials, handlers, bucket, key, owner, grants, grantCount, task);
}
