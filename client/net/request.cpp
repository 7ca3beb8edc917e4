#include "net/request.h"

#include "engine/settings.h"
#include "engine/task.h"
#include "net/connection_share.h"
#include "net/handle_pool.h"
#include "net/transfer_callbacks.h"
#include "net/transport_global.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <string>

static_assert(sizeof(curl_off_t) == sizeof(int64_t), "64-bit transfer sizes");

namespace {

constexpr long kMaxRedirects = 5;
constexpr long kFileBufferBytes = 1L << 20;

size_t dropBody(char*, size_t size, size_t count, void* request) {
    static_cast<KorvanRequest*>(request)->bodyBytes += size * count;
    return size * count;
}

int seekBody(void* request, curl_off_t offset, int origin) {
    return request_seek(request, offset, origin);
}

int progressBridge(void* request, curl_off_t downloadTotal, curl_off_t downloadNow,
                   curl_off_t uploadTotal, curl_off_t uploadNow) {
    return request_progress(request, downloadTotal, downloadNow, uploadTotal, uploadNow);
}

bool setProgress(KorvanRequest* request) {
    CURL* h = request->handle;
    return curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, progressBridge) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_XFERINFODATA, request) == CURLE_OK;
}

// Verification is never switched off. The bundle setting is the only trust
// store (libcurl's built-in certificate directory is dropped); an empty
// setting leaves libcurl's built-in bundle and directory in place.
bool setVerification(CURL* h) {
    const std::string caBundle = library_setting(KorvanSetting::CABundle);
    return curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
           (caBundle.empty() ||
            (curl_easy_setopt(h, CURLOPT_CAINFO, caBundle.c_str()) == CURLE_OK &&
             curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK));
}

// Which protocols a redirect may switch to is set per URL by http_perform.
bool setRedirects(CURL* h) {
    return curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK;
}

// Less than one byte a second for stallSeconds ends the transfer; signals
// are not used for the time-outs (operation threads).
bool setTimeouts(CURL* h) {
    const KorvanTransportTimeouts timeouts = transport_timeouts();
    return curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeouts.stallSeconds) == CURLE_OK;
}

// An empty request body and a dropped response until a variant says
// otherwise (libcurl would read stdin and write stdout).
bool setBodies(KorvanRequest* request) {
    CURL* h = request->handle;
    return curl_easy_setopt(h, CURLOPT_READFUNCTION, request_read_memory) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_READDATA, request) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, seekBody) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_SEEKDATA, request) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, dropBody) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_WRITEDATA, request) == CURLE_OK;
}

bool setFixedOptions(KorvanRequest* request) {
    // Paths go out exactly as built: a "." or ".." part of a key or bucket is
    // no dot segment for libcurl to squash.
    return curl_easy_setopt(request->handle, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
           setProgress(request) && setVerification(request->handle) &&
           setRedirects(request->handle) && setTimeouts(request->handle) && setBodies(request);
}

int setWriteFunction(KorvanRequest* request, curl_write_callback function) {
    if (curl_easy_setopt(request->handle, CURLOPT_WRITEFUNCTION, function) != CURLE_OK) {
        request_finish(request);
        return KorvanRequestErrorInitFailed;
    }
    return KorvanRequestErrorNone;
}

bool holdsLineBreakOrNul(std::string_view line) {
    return line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

} // namespace

int request_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task) {
    *request = KorvanRequest{};
    request->handlers = handlers;
    request->task = task;
    request->handle = handle_pool_take();
    if (request->handle == nullptr)
        return KorvanRequestErrorInitFailed;
    if (!setFixedOptions(request)) {
        request_finish(request);
        return KorvanRequestErrorInitFailed;
    }
    // Without the share the request still works, on a connection of its own.
    connection_share_attach(request->handle,
                            task != nullptr ? task->credentials.accessKeyId : nullptr);
    return KorvanRequestErrorNone;
}

int request_init_xml(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task) {
    int rc = request_init(request, handlers, task);
    if (rc != KorvanRequestErrorNone)
        return rc;
    if (curl_easy_setopt(request->handle, CURLOPT_BUFFERSIZE, KORVAN_PARSED_BUFFER_BYTES) !=
        CURLE_OK) {
        request_finish(request);
        return KorvanRequestErrorInitFailed;
    }
    return setWriteFunction(request, request_feed_parser);
}

int request_init_upload_memory(KorvanRequest* request, KorvanHandlerTable* handlers,
                               const void* buffer, uint64_t size, KorvanTask* task) {
    int rc = request_init_xml(request, handlers, task);
    if (rc != KorvanRequestErrorNone)
        return rc;
    request->uploadBuffer = buffer;
    request->uploadSize = buffer != nullptr ? size : 0;
    return setWriteFunction(request, request_write_discard);
}

int request_init_file_transfer(KorvanRequest* request, KorvanHandlerTable* handlers, uint64_t size,
                               KorvanTask* task) {
    int rc = request_init_xml(request, handlers, task);
    if (rc != KorvanRequestErrorNone)
        return rc;
    request->uploadSize = size;
    // Large pieces keep a fast download from spending its time in callbacks
    // and small file writes.
    if (curl_easy_setopt(request->handle, CURLOPT_BUFFERSIZE, kFileBufferBytes) != CURLE_OK ||
        curl_easy_setopt(request->handle, CURLOPT_READFUNCTION, request_read_file) != CURLE_OK) {
        request_finish(request);
        return KorvanRequestErrorInitFailed;
    }
    return setWriteFunction(request, request_write_file);
}

void request_set_direction(KorvanRequest* request, int direction) {
    request->direction = direction;
}

int request_add_header(KorvanRequest* request, std::string_view line) {
    if (holdsLineBreakOrNul(line))
        return KorvanRequestErrorHeaderInvalid;
    if (line.size() >= KORVAN_REQUEST_TEXT_MAX)
        return KorvanRequestErrorTooLong;
    const std::string text(line);
    curl_slist* list = curl_slist_append(request->headers, text.c_str());
    if (list == nullptr)
        return KorvanRequestErrorNoMemory;
    request->headers = list;
    return KorvanRequestErrorNone;
}

int request_add_header(KorvanRequest* request, const char* line) {
    if (line == nullptr)
        return KorvanRequestErrorHeaderInvalid;
    return request_add_header(request, std::string_view(line));
}

int request_set_header_callback(KorvanRequest* request, KorvanHeaderFunction function) {
    if (curl_easy_setopt(request->handle, CURLOPT_HEADERFUNCTION, function) != CURLE_OK ||
        curl_easy_setopt(request->handle, CURLOPT_HEADERDATA, request) != CURLE_OK)
        return KorvanRequestErrorInitFailed;
    return KorvanRequestErrorNone;
}

void request_finish(KorvanRequest* request) {
    curl_slist_free_all(request->headers);
    request->headers = nullptr;
    handle_pool_give(request->handle);
    request->handle = nullptr;
}

void request_end_parse(KorvanRequest* request) {
    if (request->parser == nullptr || request->parseEnded)
        return;
    request->parseEnded = true;
    if (!request->parseFailed)
        request_parse_result(request, xmlParseChunk(request->parser, nullptr, 0, 1));
}

void request_finish_xml(KorvanRequest* request) {
    if (request->parser != nullptr) {
        request_end_parse(request);
        // No tree is built; a document here is the one libxml2 makes to keep
        // the entity declarations of a DTD in SAX mode.
        if (request->parser->myDoc != nullptr)
            xmlFreeDoc(request->parser->myDoc);
        request->parser->myDoc = nullptr;
        xmlFreeParserCtxt(request->parser);
        request->parser = nullptr;
    }
    request_finish(request);
}
