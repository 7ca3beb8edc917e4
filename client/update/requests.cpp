/*
 * Runs the check and the download as complete exchanges: set up a request with the update parser,
 * send a GET, tear down, report. A failure before sending goes through reportUnsent, since there
 * is no usable request to report from; a later one goes through request_report_error. Both paths
 * also return the code, so callers must not report it again.
 */
#include "update/requests.h"

#include "engine/library.h"
#include "engine/report.h"
#include "engine/settings.h"
#include "net/url_escape.h"
#include "update/parser.h"

#include <new>
#include <string>
#include <strings.h>

namespace {

constexpr int kDownloadDirection = 2;

// The set-up call is evaluated as the argument, so rc is its result. If it failed, the code passes
// through; if only the parser fails to install, the request is finished here and the caller has
// nothing to tear down.
int withParser(KorvanRequest* request, int rc) {
    if (rc != KorvanRequestErrorNone)
        return rc;
    rc = update_parser_install(request);
    if (rc != KorvanRequestErrorNone)
        request_finish(request);
    return rc;
}

void reportUnsent(int code, KorvanTask* task) {
    report_task_request_error(code, task);
}

} // namespace

int update_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task) {
    return withParser(request, request_init_xml(request, handlers, task));
}

int update_exchange_init_file(KorvanRequest* request, KorvanHandlerTable* handlers, uint64_t size,
                              KorvanTask* task) {
    return withParser(request, request_init_file_transfer(request, handlers, size, task));
}

// The parser's state goes last, because the callbacks still reach it through request->item for as
// long as the XML side is alive.
void update_exchange_finish(KorvanRequest* request) {
    request_finish_xml(request);
    update_parser_release(request);
}

bool update_download_uri_allowed(const char* uri) {
    return uri != nullptr && strncasecmp(uri, "https://", 8) == 0;
}

int update_check_request(KorvanHandlerTable* handlers, KorvanTask* task) {
    std::string url;
    try {
        // Because the identifier is escaped, one such as "a/b" still adds a single path segment.
        url = library_setting(KorvanSetting::UpdateEndpoint) + "/";
        url_escape_append(url, library_application_id());
    } catch (const std::bad_alloc&) {
        reportUnsent(KorvanRequestErrorNoMemory, task);
        return KorvanRequestErrorNoMemory;
    }
    KorvanRequest request;
    int rc = update_exchange_init(&request, handlers, task);
    if (rc != KorvanRequestErrorNone) {
        reportUnsent(rc, task);
        return rc;
    }
    rc = request_get_with_query(&request, url.c_str(), nullptr);
    update_exchange_finish(&request);
    request_report_error(&request, rc);
    return rc;
}

int update_download_request(KorvanHandlerTable* handlers, const char* uri, KorvanTask* task) {
    // Repeats the test made in update_download_init, so that a direct caller is held to the same
    // rule, and reports the refusal like any other failure.
    if (!update_download_uri_allowed(uri)) {
        reportUnsent(KorvanRequestErrorPerformFailed, task);
        return KorvanRequestErrorPerformFailed;
    }
    KorvanRequest request;
    int rc = update_exchange_init_file(&request, handlers, 0, task);
    if (rc != KorvanRequestErrorNone) {
        reportUnsent(rc, task);
        return rc;
    }
    request_set_direction(&request, kDownloadDirection);
    // A redirect without a Location, or a web page, fails in the transport.
    rc = request_get_with_query(&request, uri, nullptr);
    update_exchange_finish(&request);
    request_report_error(&request, rc);
    return rc;
}
