// One storage request as the request functions describe it, performed from
// set-up to teardown: the shared shape of every request function.
#ifndef KORVAN_S3_CALL_H
#define KORVAN_S3_CALL_H

#include "engine/handlers.h"
#include "net/http_method.h"
#include "net/params.h"

#include <cstdint>
#include <string>

enum class S3ExchangeKind {
    Parsed, // the answer is always parsed
    Upload, // a body from memory (or none); the answer parsed when it is an error
    File    // an object body through slots 33 and 34
};

struct S3Call {
    int method = KorvanHttpGet;
    const char* bucket = nullptr; // null: the service itself
    std::string resource = "/";
    const char* query = nullptr;
    const KorvanParam* headers = nullptr; // not owned
    S3ExchangeKind exchange = S3ExchangeKind::Parsed;
    const void* body = nullptr; // Upload: not owned
    uint64_t size = 0;          // Upload: body size; File: upload size (0 for a download)
    int direction = 0;          // progress counters: 0 none, 1 upload, 2 download
    bool repeatable = false;    // KorvanRequest::repeatable
};

// What the parser left of a listing page, read after teardown (the last
// elements may end only then).
struct S3ListingPage {
    int truncated = 0;
    unsigned entryCount = 0;
    std::string greatestKey; // "" when the page named no key or prefix
};

// Sets up the exchange, performs it with s3_perform_request and tears it
// down; the result of the set-up or of the request. page, when given,
// receives the listing values.
int s3_call(const KorvanCredentials* credentials, KorvanHandlerTable* handlers, KorvanTask* task,
            const S3Call& call, S3ListingPage* page = nullptr);

// "/" + the escaped key + subResource ("" or "?acl").
// 0 or KorvanRequestErrorUrlEncode.
int s3_key_resource(std::string& resource, const char* key, const char* subResource);

// A header list that frees itself; add() keeps the list's order rule
// (each pair goes in front).
class S3HeaderList {
  public:
    S3HeaderList() = default;
    S3HeaderList(const S3HeaderList&) = delete;
    S3HeaderList& operator=(const S3HeaderList&) = delete;
    ~S3HeaderList() { param_list_free(head_); }

    int add(const char* name, const char* value) { return param_list_prepend(&head_, name, value); }
    const KorvanParam* head() const { return head_; }

  private:
    KorvanParam* head_ = nullptr;
};

// A request body built by bodies.h, released with xml_free.
struct S3Body {
    S3Body() = default;
    S3Body(const S3Body&) = delete;
    S3Body& operator=(const S3Body&) = delete;
    ~S3Body();

    char* data = nullptr;
    size_t size = 0;
};

#endif
