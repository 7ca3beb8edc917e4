// One HTTP exchange of the library, from set-up to teardown, on the thread
// of the operation that performs it. Every callback of the exchange
// (progress, read, write, header, parser) runs on that thread, inside
// http_perform or during teardown.
//
// Life of a request:
//   KorvanRequest request;
//   request_init_xml(&request, &handlers, task)   (or one of the variants)
//   request.sax.startElement = ...                (the service's parser)
//   request_add_header(...), request_set_direction(...)
//   rc = http_perform(&request, method, url)      (exactly once)
//   request_finish_xml(&request)                  (always, also after a failure)
//
// Response bodies: a final status of 300 or more is an error answer: its
// body always goes to the XML parser (never to the file of a download), and
// unless the parse delivered a service error (slot 36) or an XML error
// (slot 37), http_perform fails with KorvanRequestErrorHttpStatus.
#ifndef KORVAN_NET_REQUEST_H
#define KORVAN_NET_REQUEST_H

#include "engine/handlers.h"
#include "net/http_method.h"
#include "net/params.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

typedef void CURL;
struct curl_slist;
struct _xmlParserCtxt;

// URLs and header lines are at most this long, with their NUL.
constexpr std::size_t KORVAN_REQUEST_TEXT_MAX = 4096;

// A final status from here on is an error answer.
constexpr long KORVAN_FIRST_ERROR_STATUS = 300;

// libcurl's receive buffer for parsed answers: a listing page is some
// 300 KiB, and larger pieces cost libcurl and the push parser fewer calls.
constexpr long KORVAN_PARSED_BUFFER_BYTES = 256L << 10;

// Saved parse states: 31 levels.
constexpr int KORVAN_SAX_STACK_SIZE = 32;
constexpr int KORVAN_SAX_STACK_USED = 31;

// libxml2's SAX1 element and text callbacks, each given the request as ctx
// (xmlChar is unsigned char).
struct KorvanSaxCallbacks {
    void (*startElement)(void* request, const unsigned char* name,
                         const unsigned char** attributes) = nullptr;
    void (*endElement)(void* request, const unsigned char* name) = nullptr;
    void (*characters)(void* request, const unsigned char* text, int length) = nullptr;
};

// A response header function: receives each response header line (not
// NUL-terminated; size * count bytes) with the request as its data and
// returns size * count to go on.
using KorvanHeaderFunction = size_t (*)(char* line, size_t size, size_t count, void* request);

struct KorvanRequest {
    int xmlErrorKind = 0; // 0 parser error, 1 fatal error; written before slot 37 is called
    KorvanHandlerTable* handlers = nullptr; // not owned
    KorvanTask* task = nullptr;             // not owned; the last argument of every handler
    int direction = 0;                      // progress counters: 0 none, 1 upload, 2 download
    _xmlParserCtxt* parser = nullptr;       // created by the first body chunk that is parsed
    KorvanSaxCallbacks sax;                 // installed by the service layer
    int state = 0;                          // current parse state; 0 is every parser's start
    int stack[KORVAN_SAX_STACK_SIZE] = {};
    int depth = 0;

    // Fields of the answer parsers.
    int truncated = 0;                // storage listings: the answer said it is truncated
    unsigned entryCount = 0;          // storage listings: entries seen
    std::string greatestKey;          // storage listings: greatest key or prefix seen
    std::string nextToken;            // database answers
    void* responseMetadata = nullptr; // database answers
    void* item = nullptr;             // the record being built; owned by the parser

    const void* uploadBuffer = nullptr; // request body in memory (not owned)
    uint64_t uploadSize = 0;            // size of the request body, memory or file
    uint64_t uploadPosition = 0;        // bytes of the body handed to the transfer

    // The longest URL http_perform accepts, with its NUL; a service whose
    // requests carry everything in the query raises it after set-up.
    std::size_t urlLimit = KORVAN_REQUEST_TEXT_MAX;

    CURL* handle = nullptr;        // owned
    curl_slist* headers = nullptr; // owned

    // The transport's own bookkeeping.
    long status = 0;               // final HTTP status, after http_perform
    uint64_t bodyBytes = 0;        // response body bytes received
    bool xmlErrorReported = false; // slot 37 is called once per request
    bool serviceErrorSeen = false; // the answer delivered slot 36
    int skippedDepth = 0;          // elements open below a full state stack
    int skippedState = 0;          // the state restored when the skipped subtree ends
    bool stackFullReported = false;
    bool fileStartKnown = false; // a file body's offset in the task's file
    long long fileStart = 0;
    bool parseEnded = false;  // the document's end was fed to the parser
    bool parseFailed = false; // the parser gave up; nothing more is fed
    // Why a transfer failed, as libcurl names it, and the host it was for
    // ("Could not connect to server (127.0.0.1:8080)"); empty otherwise.
    // Kept in the task's failureCause too.
    std::string failureCause;
    // The "Action" of a Query request (not owned; read only while the
    // request is performed), null for the other services: whether the
    // request changes state (net/change_rule.h).
    const char* queryAction = nullptr;
    // A change that leaves the same state when the service takes it twice
    // (an object's bytes put under its key): it may go out on a kept
    // connection, on which libcurl sends it again when the connection dies
    // before any byte of the answer. Its lost answer is still
    // KorvanRequestErrorAnswerLost.
    bool repeatable = false;
};

// Set-up. Each clears the request first; on failure nothing is left to
// release. Results: 0, or KorvanRequestErrorInitFailed.
//
// request_init: the fixed options (progress through slot 35, verified TLS
// against the "CABundle" setting, up to 5 redirects and never from https to
// http, connect and stall time-outs); no request body, the response body is
// dropped. Connections, TLS sessions and resolved names are kept for the
// next request of the same account (the task's access key id): a read
// reuses an open connection to the same scheme, host and port, and a kept
// connection the server has closed is replaced as libcurl does, sending the
// read again when no byte of its answer came. A change goes out on a
// connection of its own and is never sent again (net/change_rule.h), unless
// it is repeatable (KorvanRequest::repeatable).
int request_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task);
// request_init, then every response body goes to the XML parser.
int request_init_xml(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task);
// request_init_xml; the request body is read from buffer (not copied: it
// must outlive the request; null with size 0 is an empty body). The response
// body is dropped below status 300 and parsed from 300 on.
int request_init_upload_memory(KorvanRequest* request, KorvanHandlerTable* handlers,
                               const void* buffer, uint64_t size, KorvanTask* task);
// request_init_xml; the request body (size bytes, 0 for downloads) is read
// through slot 33, the response body goes to slot 34 below status 300 and to
// the parser from 300 on. A redirected upload is sent again from the start
// by seeking the task's open file back to where the body began. Bodies move
// in pieces of up to 1 MiB.
int request_init_file_transfer(KorvanRequest* request, KorvanHandlerTable* handlers, uint64_t size,
                               KorvanTask* task);

void request_set_direction(KorvanRequest* request, int direction);
// Adds one complete header line ("Name: value"); lines go out in the order
// added. 0; KorvanRequestErrorHeaderInvalid for a null line or one holding
// CR, LF or NUL; KorvanRequestErrorTooLong for KORVAN_REQUEST_TEXT_MAX bytes
// or more; KorvanRequestErrorNoMemory.
int request_add_header(KorvanRequest* request, const char* line);
int request_add_header(KorvanRequest* request, std::string_view line);
// Installs a response header function. Headers of responses that were
// followed (redirects) come through it too. 0 or KorvanRequestErrorInitFailed.
int request_set_header_callback(KorvanRequest* request, KorvanHeaderFunction function);

// Frees the header list and the transfer handle.
void request_finish(KorvanRequest* request);
// Ends the parse (a document cut short reaches slot 37 here), frees the
// parser, then request_finish. Handlers can still be called during it.
void request_finish_xml(KorvanRequest* request);
// Feeds the end of the document to the parser, once; nothing without a
// parser. http_perform does it after every completed transfer.
void request_end_parse(KorvanRequest* request);

// Performs the exchange, blocking; "User-Agent" goes out as the last of the
// request's own header lines. Results:
//   0                                  the transfer completed with a status
//                                      below 300, or an error answer whose
//                                      body delivered slot 36 or 37
//   KorvanRequestErrorHttpStatus       a final status of 300 or more that
//                                      delivered neither (no body, or any other body)
// When the transfer completed, the answer is parsed to its end before
// http_perform returns.
//   KorvanRequestErrorAborted          the progress handler stopped the transfer
//   KorvanRequestErrorTimedOut         no connection, or no byte moved, in time
//   KorvanRequestErrorCertificate      the peer's certificate or host name did not verify
//   KorvanRequestErrorRedirect         too many redirects, or one from https to http
//   KorvanRequestErrorTooLong          the URL (request->urlLimit) or the User-Agent
//                                      line is too long
//   KorvanRequestErrorAnswerLost       a change went out and its transfer failed
//                                      (or timed out) before its answer came
//   KorvanRequestErrorPerformFailed    any other failure
// A method outside KorvanHttpMethod goes out as a GET.
int http_perform(KorvanRequest* request, int method, const char* url);

// GETs baseUrl + "?" + the escaped pairs of params from the head of the list
// ("name=value" joined by "&"); no query part when params is null.
// KorvanRequestErrorUrlEncode when escaping fails, KorvanRequestErrorTooLong
// when the URL does not fit, else the result of http_perform.
int request_get_with_query(KorvanRequest* request, const char* baseUrl, const KorvanParam* params);

// The HTTP status of the transfer so far; KorvanRequestErrorResponseCode
// when libcurl cannot tell.
int request_response_code(KorvanRequest* request, long* status);

// Reports a non-zero result of the request as report_request_error does,
// with the request's status and failure cause.
void request_report_error(const KorvanRequest* request, int code);

// Frees memory that libxml2 allocated; null is ignored.
void xml_free(void* memory);

#endif
