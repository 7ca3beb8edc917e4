/*
 * Takes a parameter list through versioning, signing, URL building and the exchange, each step
 * running only if the one before it succeeded. "Version" goes in before the signature so that it
 * is covered, and the URL is built from the list as signed. The additions stay in the caller's
 * list, so passing the same list again would add them twice.
 */
#include "query/perform.h"

#include "korvan.h"
#include "net/url_escape.h"
#include "query/signing.h"

#include <cstring>
#include <new>

namespace {

// The name must match in exact case. The returned text belongs to the list and lasts no longer
// than its entry.
const char* actionOf(const KorvanParam* params) {
    for (const KorvanParam* p = params; p != nullptr; p = p->next) {
        if (p->name != nullptr && std::strcmp(p->name, "Action") == 0)
            return p->value;
    }
    return nullptr;
}

} // namespace

const KorvanQueryService kComputeQueryService = {KorvanSetting::EC2Endpoint, "2008-05-05"};
const KorvanQueryService kDatabaseQueryService = {KorvanSetting::SimpleDBEndpoint, "2007-11-07"};

int query_request_url(std::string& out, const KorvanCredentials* credentials,
                      const std::string& endpoint, const KorvanParam* params) {
    try {
        // Only the exact value 1 selects plain HTTP; any other value gives HTTPS.
        out = credentials->plainHttp == 1 ? "http://" : "https://";
        out += endpoint;
        out += "/?";
        for (const KorvanParam* p = params; p != nullptr; p = p->next) {
            // The first entry gets no separator: a=1 then b="x y" gives "/?a=1&b=x%20y".
            if (p != params)
                out += '&';
            url_escape_append(out, p->name);
            out += '=';
            url_escape_append(out, p->value);
        }
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorUrlEncode;
    }
    // The size leaves out the NUL, so 32767 characters pass and 32768 are too long.
    return out.size() < KORVAN_QUERY_URL_MAX ? KorvanRequestErrorNone : KorvanRequestErrorTooLong;
}

int query_perform_request(KorvanRequest* request, const KorvanCredentials* credentials,
                          int method, KorvanParam** params, const KorvanQueryService& service) {
    int rc = param_list_prepend(params, "Version", service.version);
    if (rc == KorvanRequestErrorNone)
        rc = query_sign_request(request, credentials, params);
    std::string url;
    try {
        // query_request_url handles its own allocation failures; the catch below is for those
        // raised while its endpoint argument is made.
        if (rc == KorvanRequestErrorNone)
            rc = query_request_url(url, credentials, library_setting(service.endpoint), *params);
    } catch (const std::bad_alloc&) {
        rc = KorvanRequestErrorNoMemory;
    }
    if (rc != KorvanRequestErrorNone)
        return rc;
    request->urlLimit = KORVAN_QUERY_URL_MAX;
    request->queryAction = actionOf(*params);
    return http_perform(request, method, url.c_str());
}

int query_check_answer(int rc, const KorvanRequest* request, const char* action,
                       const std::string& documentElement) {
    // rc may be 0 here although the status is 300 or above or an XML error was reported, so a 0
    // from this function does not rule out a failure recorded in the request.
    if (rc != KorvanRequestErrorNone || request->status >= 300 || request->xmlErrorReported)
        return rc;
    // An error document fails through the service error it delivered,
    // whatever the status; one that names no error is no answer at all.
    if (documentElement == "Response" || documentElement == "ErrorResponse")
        return request->serviceErrorSeen ? rc : KorvanRequestErrorUnexpectedAnswer;
    // "RunInstances" expects "RunInstancesResponse"; an empty document element fails the
    // comparison too.
    const std::string expected = std::string(action) + "Response";
    return documentElement == expected ? rc : KorvanRequestErrorUnexpectedAnswer;
}
