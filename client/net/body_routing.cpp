// Where request and response bodies go: the memory buffer or slot 33 feed
// the upload; a response goes to the push parser, slot 34 or nowhere,
// decided by its status.
#include "net/request.h"
#include "net/transfer_callbacks.h"

#include <curl/curl.h>
#include <libxml/parser.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

KorvanRequest* asRequest(void* request) {
    return static_cast<KorvanRequest*>(request);
}

bool createParser(KorvanRequest* request) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = request->sax.startElement;
    sax.endElement = request->sax.endElement;
    sax.characters = request->sax.characters;
    sax.error = request_xml_error;
    sax.fatalError = request_xml_fatal_error;
    request->parser = xmlCreatePushParserCtxt(&sax, request, nullptr, 0, nullptr);
    if (request->parser == nullptr)
        return false;
    // No network, no entity substitution, no DTD loading; the services
    // speak UTF-8, so a declared encoding is not followed (a body then
    // parses alike however it is cut into chunks).
    xmlCtxtUseOptions(request->parser, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
    return true;
}

// Which way a chunk of the response goes: 1 the parser, 0 the non-error
// destination, -1 stop (the status cannot be read).
int routeByStatus(KorvanRequest* request) {
    long status = 0;
    if (request_response_code(request, &status) != KorvanRequestErrorNone)
        return -1;
    // Bodies of a final status of 300 or more are error answers: a redirect
    // that was not followed, a denial, a failure.
    return status >= KORVAN_FIRST_ERROR_STATUS ? 1 : 0;
}

} // namespace

size_t request_feed_parser(char* data, size_t size, size_t count, void* context) {
    KorvanRequest* request = asRequest(context);
    const size_t bytes = size * count;
    request->bodyBytes += bytes;
    if (request->parser == nullptr && !createParser(request))
        return 0;
    // xmlParseChunk takes an int count. Once the parser gave up, the rest of
    // the body is taken and dropped.
    size_t done = 0;
    while (done < bytes && !request->parseFailed) {
        int piece = static_cast<int>(std::min<size_t>(bytes - done, INT_MAX));
        request_parse_result(request, xmlParseChunk(request->parser, data + done, piece, 0));
        done += static_cast<size_t>(piece);
    }
    return bytes;
}

size_t request_write_discard(char* data, size_t size, size_t count, void* context) {
    KorvanRequest* request = asRequest(context);
    switch (routeByStatus(request)) {
    case 1:
        return request_feed_parser(data, size, count, request);
    case 0:
        request->bodyBytes += size * count;
        return size * count;
    default:
        return 0;
    }
}

size_t request_write_file(char* data, size_t size, size_t count, void* context) {
    KorvanRequest* request = asRequest(context);
    switch (routeByStatus(request)) {
    case 1:
        return request_feed_parser(data, size, count, request);
    case 0:
        request->bodyBytes += size * count;
        if (request->handlers == nullptr || request->handlers->writeFile == nullptr)
            return size * count;
        return request->handlers->writeFile(data, size * count, request->task);
    default:
        return 0;
    }
}

size_t request_read_memory(char* buffer, size_t size, size_t count, void* context) {
    KorvanRequest* request = asRequest(context);
    if (request->uploadBuffer == nullptr || request->uploadPosition >= request->uploadSize)
        return 0;
    const uint64_t bytes =
        std::min<uint64_t>(size * count, request->uploadSize - request->uploadPosition);
    std::memcpy(buffer, static_cast<const char*>(request->uploadBuffer) + request->uploadPosition,
                static_cast<size_t>(bytes));
    request->uploadPosition += bytes;
    return static_cast<size_t>(bytes);
}

namespace {

// A file body begins where the task's file stood when the transfer first
// touched it.
void noteFileStart(KorvanRequest* request) {
    if (request->fileStartKnown || request->task == nullptr || request->task->file == nullptr)
        return;
    long long position = ftello(request->task->file);
    if (position >= 0) {
        request->fileStart = position;
        request->fileStartKnown = true;
    }
}

} // namespace

size_t request_read_file(char* buffer, size_t size, size_t count, void* context) {
    KorvanRequest* request = asRequest(context);
    if (request->handlers == nullptr || request->handlers->readFile == nullptr)
        return 0;
    noteFileStart(request);
    size_t bytes = request->handlers->readFile(buffer, size * count, request->task);
    request->uploadPosition += bytes;
    return bytes;
}

int request_seek(void* context, int64_t offset, int origin) {
    KorvanRequest* request = asRequest(context);
    if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > request->uploadSize)
        return CURL_SEEKFUNC_CANTSEEK;
    if (request->uploadBuffer != nullptr || request->uploadSize == 0) {
        request->uploadPosition = static_cast<uint64_t>(offset);
        return CURL_SEEKFUNC_OK;
    }
    // A file body: only the task's own file can be moved back.
    noteFileStart(request);
    if (!request->fileStartKnown ||
        fseeko(request->task->file, request->fileStart + offset, SEEK_SET) != 0)
        return CURL_SEEKFUNC_CANTSEEK;
    request->uploadPosition = static_cast<uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}
