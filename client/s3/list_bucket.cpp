// Listing a bucket page by page, with the greatest key of each page as the
// marker of the next.
#include "net/url_escape.h"
#include "s3/call.h"
#include "s3/requests.h"

#include <new>
#include <string>

namespace {

bool given(const char* text) {
    return text != nullptr && *text != '\0';
}

void appendParameter(std::string& query, const char* name, const char* value) {
    if (!given(value))
        return;
    if (!query.empty())
        query += '&';
    query.append(name).append("=");
    url_escape_append(query, value);
}

// 0 or KorvanRequestErrorUrlEncode.
int pageQuery(std::string& query, const char* prefix, const std::string& marker,
              const char* delimiter, unsigned maxKeys) {
    try {
        query.clear();
        appendParameter(query, "prefix", prefix);
        appendParameter(query, "marker", marker.c_str());
        appendParameter(query, "delimiter", delimiter);
        if (maxKeys > 0)
            appendParameter(query, "max-keys", std::to_string(maxKeys).c_str());
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorUrlEncode;
    }
    return KorvanRequestErrorNone;
}

// Whether another page follows this one; when it does, marker and remaining
// become those of the next page.
bool nextPage(S3ListingPage& page, std::string& marker, unsigned maxKeys, unsigned& remaining) {
    if (!page.truncated || page.greatestKey.empty())
        return false;
    // A service that ignores the marker would answer the same page forever.
    if (!marker.empty() && !(page.greatestKey > marker))
        return false;
    if (maxKeys > 0) {
        remaining = page.entryCount >= remaining ? 0 : remaining - page.entryCount;
        if (remaining == 0)
            return false;
    }
    marker.swap(page.greatestKey);
    return true;
}

} // namespace

int s3_list_bucket(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                   const char* bucket, const char* prefix, const char* marker,
                   const char* delimiter, unsigned maxKeys, KorvanTask* task) {
    std::string pageMarker;
    std::string query;
    try {
        pageMarker = marker != nullptr ? marker : "";
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
    unsigned remaining = maxKeys;
    for (;;) {
        int rc = pageQuery(query, prefix, pageMarker, delimiter, maxKeys > 0 ? remaining : 0);
        if (rc != KorvanRequestErrorNone)
            return rc;
        S3Call call;
        call.bucket = bucket;
        call.query = query.c_str();
        S3ListingPage page;
        rc = s3_call(credentials, handlers, task, call, &page);
        if (rc != KorvanRequestErrorNone || !nextPage(page, pageMarker, maxKeys, remaining))
            return rc;
    }
}
