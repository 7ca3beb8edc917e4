// The request functions on the service and on buckets (listing a bucket's
// objects is list_bucket.cpp).
#include "s3/bodies.h"
#include "s3/call.h"
#include "s3/requests.h"

namespace {

// The value of S3Call::direction that selects the download progress counters.
constexpr int kDownload = 2;

// Relies on the S3Call defaults for the rest: GET, no query, no progress counters, and the Parsed
// kind, so the answer goes to the storage parser whatever its status.
int bucketGet(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
              const char* bucket, const char* resource, KorvanTask* task) {
    S3Call call;
    call.bucket = bucket;
    call.resource = resource;
    return s3_call(credentials, handlers, task, call);
}

// A PUT or DELETE whose answer matters only when it is an error.
int bucketChange(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                 const char* bucket, int method, const char* resource, const S3Body& body,
                 KorvanTask* task) {
    S3Call call;
    call.method = method;
    call.bucket = bucket;
    call.resource = resource;
    // Used for requests without a body too: a null body with size 0 sends none, and the answer is
    // still parsed only when it is an error.
    call.exchange = S3ExchangeKind::Upload;
    // Borrowed, not copied. The caller's S3Body must live until s3_call() returns, which is after
    // the exchange has been torn down.
    call.body = body.data;
    call.size = body.size;
    return s3_call(credentials, handlers, task, call);
}

} // namespace

int s3_list_buckets(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                    KorvanTask* task) {
    S3Call call;
    // The bucket stays null, which addresses the service itself. This is the one request here that
    // sets progress counters.
    call.direction = kDownload;
    return s3_call(credentials, handlers, task, call);
}

int s3_create_bucket(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                     const char* bucket, int europe, KorvanTask* task) {
    S3Body body;
    // With europe zero this succeeds and leaves data null and size 0, so the PUT goes out without
    // a body.
    int rc = s3_body_create_bucket(europe, &body.data, &body.size);
    if (rc != KorvanRequestErrorNone)
        return rc;
    return bucketChange(credentials, handlers, bucket, KorvanHttpPut, "/", body, task);
}

int s3_delete_bucket(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                     const char* bucket, KorvanTask* task) {
    // The temporary S3Body lives until the end of the full expression, so it outlasts the request.
    return bucketChange(credentials, handlers, bucket, KorvanHttpDelete, "/", S3Body(), task);
}

int s3_get_bucket_location(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           const char* bucket, KorvanTask* task) {
    // The sub-resource belongs in the resource and not in S3Call::query, because the resource is
    // signed and the query is appended unsigned.
    return bucketGet(credentials, handlers, bucket, "/?location", task);
}

int s3_get_bucket_acp(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* bucket, KorvanTask* task) {
    return bucketGet(credentials, handlers, bucket, "/?acl", task);
}

int s3_set_bucket_acp(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* bucket, const KorvanACPOwner* owner, const KorvanGrant* grants,
                      size_t grantCount, KorvanTask* task) {
    S3Body body;
    // A text that XML cannot hold is refused here, before a request is set up, so the result code
    // is the only report and no handler is called.
    int rc = s3_body_access_control_policy(owner, grants, grantCount, &body.data, &body.size);
    if (rc != KorvanRequestErrorNone)
        return rc;
    // The buffer is released by the destructor of body when this function returns, whether or not
    // the request succeeded.
    return bucketChange(credentials, handlers, bucket, KorvanHttpPut, "/?acl", body, task);
}

int s3_get_bucket_logging(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                          const char* bucket, KorvanTask* task) {
    return bucketGet(credentials, handlers, bucket, "/?logging", task);
}

int s3_set_bucket_logging(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                          const char* bucket, const KorvanLoggingTarget* target,
                          KorvanTask* task) {
    S3Body body;
    // A null target still yields a body, an empty BucketLoggingStatus, so switching logging off
    // also sends a document.
    int rc = s3_body_logging_status(target, &body.data, &body.size);
    if (rc != KorvanRequestErrorNone)
        return rc;
    return bucketChange(credentials, handlers, bucket, KorvanHttpPut, "/?logging", body, task);
}
