/*
 * Decides which bucket names are acceptable and assembles the URL of a request. s3_request_url()
 * puts the bucket in the path if either the name or the endpoint calls for it, and in the host
 * otherwise. It does not check the name itself, so s3_bucket_name_valid() must have accepted it
 * first.
 */
#include "s3/bucket_names.h"

#include "engine/settings.h"
#include "net/request.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>

namespace {

constexpr size_t kShortestBucketName = 3;

bool allowedInBucketName(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-' || c == '_';
}

bool holdsUpperCase(const char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z')
            return true;
    }
    return false;
}

} // namespace

bool s3_bucket_name_valid(const char* name) {
    if (name == nullptr || std::strlen(name) < kShortestBucketName)
        return false;
    // Stays true only while every character so far is a dot: "..." is refused, "a.." is accepted.
    bool onlyDots = true;
    for (const char* c = name; *c != '\0'; ++c) {
        if (!allowedInBucketName(static_cast<unsigned char>(*c)))
            return false;
        onlyDots = onlyDots && *c == '.';
    }
    // "." and ".." would be dot segments of the path: another bucket or the
    // service root.
    return !onlyDots;
}

bool s3_bucket_path_style(const char* name, bool https) {
    // Host names ignore case, so an upper-case letter is kept apart from its lower-case form only
    // in the path.
    return holdsUpperCase(name) || (https && std::strchr(name, '.') != nullptr);
}

bool s3_endpoint_path_style(const std::string& endpoint) {
    const std::string authority = endpoint.substr(0, endpoint.find('/'));
    // Must come before the cut at ":", which would reduce "[::1]:9000" to "[".
    if (!authority.empty() && authority.front() == '[')
        return true;
    const std::string host = authority.substr(0, authority.find(':'));
    in_addr address{};
    return host.find('.') == std::string::npos || inet_pton(AF_INET, host.c_str(), &address) == 1;
}

int s3_request_url(std::string& url, const KorvanCredentials* credentials, const char* bucket,
                   const char* resource, const char* query) {
    const bool https = credentials->plainHttp != 1;
    try {
        const std::string endpoint = library_setting(KorvanSetting::S3Endpoint);
        url = https ? "https://" : "http://";
        if (bucket == nullptr) {
            url += endpoint;
        } else if (s3_bucket_path_style(bucket, https) || s3_endpoint_path_style(endpoint)) {
            url.append(endpoint).append("/").append(bucket);
        } else {
            url.append(bucket).append(".").append(endpoint);
        }
        url += resource != nullptr ? resource : "";
        if (query != nullptr && *query != '\0') {
            // The resource "/?acl" with the query "a=b" becomes "/?acl&a=b"; "/" becomes "/?a=b".
            url += resource != nullptr && std::strchr(resource, '?') != nullptr ? '&' : '?';
            url += query;
        }
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
    // The strict comparison leaves one character to spare for a terminating zero.
    return url.size() < KORVAN_REQUEST_TEXT_MAX ? KorvanRequestErrorNone
                                                : KorvanRequestErrorTooLong;
}
