#include "net/change_rule.h"

#include "korvan.h"
#include "net/http_method.h"

#include <curl/curl.h>

#include <cstring>

namespace {

constexpr const char* kReadPrefixes[] = {"Describe", "Get", "List"};
constexpr const char* kReadActions[] = {"Select", "Query", "DomainMetadata"};

bool isReadAction(const char* action) {
    for (const char* prefix : kReadPrefixes) {
        if (std::strncmp(action, prefix, std::strlen(prefix)) == 0)
            return true;
    }
    for (const char* read : kReadActions) {
        if (std::strcmp(action, read) == 0)
            return true;
    }
    return false;
}

// Whether any byte of the request went out: then the service may have
// acted on it.
bool requestWentOut(CURL* handle) {
    long requestBytes = 0;
    curl_off_t pretransfer = 0;
    const bool sized = curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK;
    const bool timed =
        curl_easy_getinfo(handle, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK;
    // Unknown counts as sent: a change is never reported as not made
    // without proof.
    return !sized || !timed || requestBytes > 0 || pretransfer > 0;
}

} // namespace

bool request_changes_state(int method, const char* queryAction) {
    // A Query request says what it does in its action, whatever its method.
    if (queryAction != nullptr)
        return !isReadAction(queryAction);
    return method != KorvanHttpGet && method != KorvanHttpHead;
}

bool change_rule_set_connection(CURL* handle, bool fresh) {
    const long value = fresh ? 1L : 0L;
    return curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, value) == CURLE_OK &&
           curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, value) == CURLE_OK;
}

int change_rule_result(CURL* handle, bool change, int rc) {
    const bool lost = rc == KorvanRequestErrorPerformFailed || rc == KorvanRequestErrorTimedOut;
    return change && lost && requestWentOut(handle) ? KorvanRequestErrorAnswerLost : rc;
}
