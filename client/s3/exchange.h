// Set-up and teardown of storage exchanges, and performing one: signing,
// the caller's header lines, the URL.
//
// Every storage exchange parses its error answers (and its answer, for the
// parsed kind) with the storage parser. The upload and file kinds also read
// the response's "X-Amz-Meta-" headers into slot 9.
//
//   KorvanRequest request;
//   s3_exchange_init(&request, handlers, task)            (or a variant)
//   s3_perform_request(&request, credentials, ...)        (once)
//   s3_exchange_finish(&request)                          (always)
#ifndef KORVAN_S3_EXCHANGE_H
#define KORVAN_S3_EXCHANGE_H

#include "engine/handlers.h"
#include "net/params.h"
#include "net/request.h"
#include "s3/metadata_header.h"
#include "s3/parser.h"

#include <cstdint>

// What a storage exchange keeps beside the transport's request; the
// request's item points to it from set-up to teardown.
struct S3Exchange {
    S3ParserState parser;
    S3PendingMetadata metadata;
};

S3Exchange* s3_exchange_of(KorvanRequest* request);

// Answers that are always parsed. 0, or the set-up's code
// (KorvanRequestErrorInitFailed, KorvanRequestErrorNoMemory).
int s3_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task);
// A small body from memory (not copied; null with size 0 for none), the
// answer parsed only when it is an error.
int s3_exchange_init_upload(KorvanRequest* request, KorvanHandlerTable* handlers,
                            const void* body, uint64_t size, KorvanTask* task);
// An object body: uploads read size bytes through slot 33, downloads (size
// 0) write through slot 34; error answers are parsed.
int s3_exchange_init_file(KorvanRequest* request, KorvanHandlerTable* handlers, uint64_t size,
                          KorvanTask* task);
// Ends the parse (handlers may still be called), releases the request and
// whatever the parser was building.
void s3_exchange_finish(KorvanRequest* request);

// Signs the request, adds the caller's header lines after "Date" and
// "Authorization" in list order, builds the URL and performs the exchange.
// bucket: null for the service itself; resource: the path, sub-resource
// included; query: appended unsigned, or null.
// Refused before anything is sent:
//  - a bucket name that is not valid (bucket_names.h): the service's own
//    "InvalidBucketName" message goes to slot 36 and the result is 0, as
//    if the service had answered so;
//  - a header value holding CR or LF: KorvanRequestErrorHeaderInvalid.
// Otherwise the result of the signing, the URL or http_perform.
int s3_perform_request(KorvanRequest* request, const KorvanCredentials* credentials,
                       const char* bucket, int method, const char* resource, const char* query,
                       const KorvanParam* headers);

// Delivers the service's message for an error code name through slot 36,
// as an error answer would (for refusals made before sending).
void s3_refuse_as_service(KorvanHandlerTable* handlers, KorvanTask* task, const char* codeName);

#endif
