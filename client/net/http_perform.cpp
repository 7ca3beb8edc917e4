// Performing one exchange: the User-Agent line, the method, the redirect
// policy of the URL's scheme, and libcurl's result turned into a request code.
#include "net/request.h"

#include "net/change_rule.h"
#include "net/transport_global.h"
#include "net/url_escape.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

namespace {

bool startsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

bool isWebUrl(const char* url) {
    return startsWithNoCase(url, "https://") || startsWithNoCase(url, "http://");
}

// A redirect never leaves https for plain http.
bool setRedirectProtocols(CURL* handle, const char* url) {
    const char* allowed = startsWithNoCase(url, "https://") ? "https" : "http,https";
    return curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, allowed) == CURLE_OK;
}

bool setMethod(KorvanRequest* request, int method) {
    CURL* h = request->handle;
    const auto size = static_cast<curl_off_t>(request->uploadSize);
    switch (method) {
    case KorvanHttpGet:
        return curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    case KorvanHttpPut:
        return curl_easy_setopt(h, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size) == CURLE_OK;
    case KorvanHttpDelete:
        return curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE") == CURLE_OK;
    case KorvanHttpPost:
        // The declared size keeps the body framed by Content-Length.
        return curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size) == CURLE_OK;
    case KorvanHttpHead:
        return curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK;
    default:
        return true; // libcurl's default: a GET
    }
}

int resultOfTransfer(CURLcode result, const char* url) {
    switch (result) {
    case CURLE_OK:
        return KorvanRequestErrorNone;
    case CURLE_ABORTED_BY_CALLBACK:
        return KorvanRequestErrorAborted;
    case CURLE_OPERATION_TIMEDOUT:
        return KorvanRequestErrorTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return KorvanRequestErrorCertificate;
    case CURLE_TOO_MANY_REDIRECTS:
        return KorvanRequestErrorRedirect;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The first URL is http or https, so only a redirect can be refused.
        return isWebUrl(url) ? KorvanRequestErrorRedirect : KorvanRequestErrorPerformFailed;
    default:
        return KorvanRequestErrorPerformFailed;
    }
}

// While a request is performed, its slot 36 goes through a relay that
// notes whether the answer delivered a service error, whatever the caller's
// handler does with it. Every parser callback runs on the performing thread.
class ServiceErrorWatch {
  public:
    explicit ServiceErrorWatch(KorvanRequest* request)
        : request_(request), original_(request->handlers), outer_(current_) {
        if (original_ != nullptr) {
            relay_ = *original_;
            relay_.serviceError = relay;
            request->handlers = &relay_;
        }
        current_ = this;
    }
    ~ServiceErrorWatch() {
        request_->handlers = original_;
        current_ = outer_;
    }
    ServiceErrorWatch(const ServiceErrorWatch&) = delete;
    ServiceErrorWatch& operator=(const ServiceErrorWatch&) = delete;

    bool seen() const { return seen_; }

  private:
    static void relay(int messageIndex, KorvanTask* task) {
        ServiceErrorWatch* watch = current_;
        watch->seen_ = true;
        if (watch->original_->serviceError != nullptr)
            watch->original_->serviceError(messageIndex, task);
    }

    KorvanRequest* request_;
    KorvanHandlerTable* original_;
    ServiceErrorWatch* outer_;
    KorvanHandlerTable relay_{};
    bool seen_ = false;
    static thread_local ServiceErrorWatch* current_;
};

thread_local ServiceErrorWatch* ServiceErrorWatch::current_ = nullptr;

// libcurl's name of the failure and the host of url.
std::string failureCause(CURLcode result, const char* url) {
    std::string host = url;
    const size_t scheme = host.find("://");
    if (scheme != std::string::npos)
        host.erase(0, scheme + 3);
    host.erase(std::min(host.find_first_of("/?#"), host.size()));
    const size_t userinfo = host.rfind('@');
    if (userinfo != std::string::npos)
        host.erase(0, userinfo + 1);
    return std::string(curl_easy_strerror(result)) + " (" + host + ")";
}

// The request and its task keep the cause of a failed transfer until the
// next one, so that whoever reports the failure can name it.
void noteFailureCause(KorvanRequest* request, int rc, CURLcode transfer, const char* url) {
    request->failureCause.clear();
    if (request->task != nullptr)
        request->task->failureCause.clear();
    if (rc != KorvanRequestErrorPerformFailed && rc != KorvanRequestErrorAnswerLost)
        return;
    try {
        request->failureCause = failureCause(transfer, url);
        if (request->task != nullptr)
            request->task->failureCause = request->failureCause;
    } catch (const std::bad_alloc&) {
        // The message goes out without its cause.
    }
}

} // namespace

int http_perform(KorvanRequest* request, int method, const char* url) {
    if (request->handle == nullptr || url == nullptr)
        return KorvanRequestErrorPerformFailed;
    if (std::strlen(url) >= request->urlLimit)
        return KorvanRequestErrorTooLong;
    int rc = KorvanRequestErrorNone;
    try {
        rc = request_add_header(request, "User-Agent: " + transport_user_agent());
    } catch (const std::bad_alloc&) {
        rc = KorvanRequestErrorNoMemory;
    }
    if (rc != KorvanRequestErrorNone)
        return rc;
    CURL* h = request->handle;
    const bool change = request_changes_state(method, request->queryAction);
    if (curl_easy_setopt(h, CURLOPT_HTTPHEADER, request->headers) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_URL, url) != CURLE_OK || !setRedirectProtocols(h, url) ||
        !setMethod(request, method) ||
        !change_rule_set_connection(h, change && !request->repeatable))
        return KorvanRequestErrorPerformFailed;

    ServiceErrorWatch watch(request);
    const CURLcode transfer = curl_easy_perform(h);
    rc = change_rule_result(h, change, resultOfTransfer(transfer, url));
    noteFailureCause(request, rc, transfer, url);
    long status = 0;
    if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        request->status = status;
    if (request->task)
        request->task->httpStatus = request->status;
    if (rc == KorvanRequestErrorNone) {
        // The end of an error document may only be parsed at its end.
        request_end_parse(request);
        // A final status of 300 or more is a failure whatever its body: a
        // proxy's page, a redirect without Location or any document that is
        // no error answer fails the request, naming the status.
        request->serviceErrorSeen = watch.seen();
        const bool explained = watch.seen() || request->xmlErrorReported;
        if (request->status >= KORVAN_FIRST_ERROR_STATUS && !explained)
            rc = KorvanRequestErrorHttpStatus;
    } else if (rc != KorvanRequestErrorAborted && request->task != nullptr) {
        request->task->transportFailed = true;
    }
    return rc;
}

int request_get_with_query(KorvanRequest* request, const char* baseUrl, const KorvanParam* params) {
    if (baseUrl == nullptr)
        return KorvanRequestErrorPerformFailed;
    std::string url;
    try {
        url = baseUrl;
        if (params != nullptr)
            url += '?';
        for (const KorvanParam* p = params; p != nullptr; p = p->next) {
            if (p != params)
                url += '&';
            url_escape_append(url, p->name != nullptr ? p->name : "");
            url += '=';
            url_escape_append(url, p->value != nullptr ? p->value : "");
        }
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorUrlEncode;
    }
    if (url.size() >= KORVAN_REQUEST_TEXT_MAX)
        return KorvanRequestErrorTooLong;
    return http_perform(request, KorvanHttpGet, url.c_str());
}

int request_response_code(KorvanRequest* request, long* status) {
    if (request->handle == nullptr ||
        curl_easy_getinfo(request->handle, CURLINFO_RESPONSE_CODE, status) != CURLE_OK)
        return KorvanRequestErrorResponseCode;
    return KorvanRequestErrorNone;
}
