/*
 * Adds the storage state to a transport request, performs the request and takes it apart again.
 * Each set-up initialises the transport first and ends in attachExchange(), which stores an
 * S3Exchange in the request's item, where s3_exchange_of() finds it. s3_perform_request() then
 * checks, signs, adds header lines, builds the URL and sends, and an error at one step skips those
 * after it. Teardown deletes the S3Exchange last.
 */
#include "s3/exchange.h"

#include "engine/messages.h"
#include "s3/bucket_names.h"
#include "s3/signing.h"

#include <cstring>
#include <new>
#include <string>

namespace {

void installParser(KorvanRequest* request) {
    request->sax.startElement = s3_start_element;
    request->sax.endElement = s3_end_element;
    request->sax.characters = s3_characters;
}

// The last step of every set-up: the exchange's own state.
int attachExchange(KorvanRequest* request) {
    auto* exchange = new (std::nothrow) S3Exchange;
    if (exchange == nullptr) {
        // s3_call() does not call s3_exchange_finish() after a failed set-up, so the transport
        // part has to be released here.
        request_finish_xml(request);
        return KorvanRequestErrorNoMemory;
    }
    installParser(request);
    request->item = exchange;
    return KorvanRequestErrorNone;
}

int withMetadataHeaders(KorvanRequest* request) {
    // Headers arrive only during the transfer, so the callback can be registered before the
    // exchange it stores into exists.
    int rc = request_set_header_callback(request, s3_metadata_header);
    if (rc != KorvanRequestErrorNone) {
        request_finish_xml(request);
        return rc;
    }
    return attachExchange(request);
}

bool holdsLineBreak(const char* text) {
    // A value such as "a\r\nX: b" would end its header line early and add a second one.
    return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

bool headersValid(const KorvanParam* headers) {
    for (const KorvanParam* h = headers; h != nullptr; h = h->next) {
        if (holdsLineBreak(h->name) || holdsLineBreak(h->value))
            return false;
    }
    return true;
}

int addCallerHeaders(KorvanRequest* request, const KorvanParam* headers) {
    try {
        for (const KorvanParam* h = headers; h != nullptr; h = h->next) {
            // Building the line may throw, which is why the loop sits in a try block; callers
            // expect a result code.
            int rc = request_add_header(request, std::string(h->name) + ": " + h->value);
            if (rc != KorvanRequestErrorNone)
                return rc;
        }
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
    return KorvanRequestErrorNone;
}

} // namespace

S3Exchange* s3_exchange_of(KorvanRequest* request) {
    return static_cast<S3Exchange*>(request->item);
}

int s3_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task) {
    int rc = request_init_xml(request, handlers, task);
    return rc != KorvanRequestErrorNone ? rc : attachExchange(request);
}

int s3_exchange_init_upload(KorvanRequest* request, KorvanHandlerTable* handlers,
                            const void* body, uint64_t size, KorvanTask* task) {
    int rc = request_init_upload_memory(request, handlers, body, size, task);
    return rc != KorvanRequestErrorNone ? rc : withMetadataHeaders(request);
}

int s3_exchange_init_file(KorvanRequest* request, KorvanHandlerTable* handlers, uint64_t size,
                          KorvanTask* task) {
    int rc = request_init_file_transfer(request, handlers, size, task);
    return rc != KorvanRequestErrorNone ? rc : withMetadataHeaders(request);
}

void s3_exchange_finish(KorvanRequest* request) {
    // The final parse step may still call handlers, which read the exchange.
    request_finish_xml(request);
    delete s3_exchange_of(request);
    // With item null, s3_exchange_of() returns null and the metadata functions return early
    // instead of using the deleted exchange.
    request->item = nullptr;
}

void s3_refuse_as_service(KorvanHandlerTable* handlers, KorvanTask* task, const char* codeName) {
    // Without a handler the message is dropped; s3_perform_request() returns 0 either way.
    if (handlers != nullptr && handlers->serviceError != nullptr)
        handlers->serviceError(service_error_entry(KorvanService::Storage, codeName), task);
}

int s3_perform_request(KorvanRequest* request, const KorvanCredentials* credentials,
                       const char* bucket, int method, const char* resource, const char* query,
                       const KorvanParam* headers) {
    // A null bucket means the service itself and skips the check. For any other, this test meets
    // the precondition of s3_request_url().
    if (bucket != nullptr && !s3_bucket_name_valid(bucket)) {
        s3_refuse_as_service(request->handlers, request->task, "InvalidBucketName");
        return KorvanRequestErrorNone;
    }
    // Comes before signing, which is given the same headers, so a refused list is neither signed
    // nor sent.
    if (!headersValid(headers))
        return KorvanRequestErrorHeaderInvalid;
    // Signing goes first so that the caller's lines follow "Date" and "Authorization".
    int rc = s3_sign_request(request, credentials, bucket, method, resource, headers);
    if (rc == KorvanRequestErrorNone)
        rc = addCallerHeaders(request, headers);
    std::string url;
    if (rc == KorvanRequestErrorNone)
        rc = s3_request_url(url, credentials, bucket, resource, query);
    if (rc == KorvanRequestErrorNone)
        rc = http_perform(request, method, url.c_str());
    // An error answer's headers say nothing about the object.
    if (rc == KorvanRequestErrorNone && request->status < 300)
        s3_metadata_deliver(request);
    // Pairs gathered from an answer with status 300 or above were not delivered; they are freed
    // with the exchange in s3_exchange_finish().
    return rc;
}
