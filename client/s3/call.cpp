/*
 * Carries one S3Call through set-up, exchange and teardown. The request lives on the stack of
 * s3_call(), so the pointers inside the S3Call need to stay valid only until it returns.
 */
#include "s3/call.h"

#include "net/request.h"
#include "net/url_escape.h"
#include "s3/exchange.h"

#include <new>

namespace {

int initExchange(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task,
                 const S3Call& call) {
    switch (call.exchange) {
    case S3ExchangeKind::Upload:
        return s3_exchange_init_upload(request, handlers, call.body, call.size, task);
    case S3ExchangeKind::File:
        return s3_exchange_init_file(request, handlers, call.size, task);
    case S3ExchangeKind::Parsed:
        break;
    }
    return s3_exchange_init(request, handlers, task);
}

} // namespace

int s3_call(const KorvanCredentials* credentials, KorvanHandlerTable* handlers, KorvanTask* task,
            const S3Call& call, S3ListingPage* page) {
    KorvanRequest request;
    int rc = initExchange(&request, handlers, task, call);
    // No teardown here: attachExchange() and withMetadataHeaders() finish the request themselves
    // when they fail.
    if (rc != KorvanRequestErrorNone)
        return rc;
    request_set_direction(&request, call.direction);
    request.repeatable = call.repeatable;
    rc = s3_perform_request(&request, credentials, call.bucket, call.method, call.resource.c_str(),
                            call.query, call.headers);
    s3_exchange_finish(&request);
    // Filled even when rc is an error, so callers test rc before using the page. The swap takes
    // the key without allocating, as the request is about to go away.
    if (page != nullptr) {
        page->truncated = request.truncated;
        page->entryCount = request.entryCount;
        page->greatestKey.swap(request.greatestKey);
    }
    return rc;
}

int s3_key_resource(std::string& resource, const char* key, const char* subResource) {
    if (key == nullptr)
        return KorvanRequestErrorUrlEncode;
    try {
        resource = "/";
        // Only the key is escaped; the leading "/" and the "?" of the sub-resource must stay
        // separators.
        url_escape_append(resource, key);
        resource += subResource;
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorUrlEncode;
    }
    return KorvanRequestErrorNone;
}

S3Body::~S3Body() {
    xml_free(data);
}
