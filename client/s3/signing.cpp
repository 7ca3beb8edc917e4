/*
 * Builds the text to be signed for a storage request and adds the resulting Date and Authorization
 * lines to it. s3_sign_request reads the clock once and uses that one date text both in the string
 * to sign and in the Date header, since the signature covers the date. The caller's header list is
 * only read here, so the same list must go out with the request for the signature to match.
 * Running out of memory and an unreadable clock come back as result codes.
 */
#include "s3/signing.h"

#include "korvan.h"
#include "net/http_method.h"
#include "net/signature.h"
#include "s3/times.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <strings.h>
#include <vector>

namespace {

constexpr std::string_view kAmzPrefix = "x-amz-";

// Returns a view into the argument, so it lives only as long as those bytes. The npos check is
// needed because substr throws for a start beyond the end, as a text of blanks alone would give.
std::string_view trimmed(std::string_view text) {
    const std::string_view blanks = " \t";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Byte-wise ASCII: the locale's tolower would change bytes of UTF-8 names.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

// The first header of that name decides, even when its value is blank. An absent header gives the
// same empty view, so both leave an empty line in the string to sign.
std::string_view firstValueOf(const KorvanParam* headers, const char* name) {
    for (const KorvanParam* h = headers; h != nullptr; h = h->next) {
        if (strcasecmp(h->name, name) == 0)
            return trimmed(h->value);
    }
    return {};
}

// The name is an owned copy because it was rewritten in lower case; the value still points into
// the caller's header list.
struct AmzHeader {
    std::string name; // lower case
    std::string_view value;
};

void appendAmzHeaders(std::string& out, const KorvanParam* headers) {
    std::vector<AmzHeader> amz;
    for (const KorvanParam* h = headers; h != nullptr; h = h->next) {
        std::string name = lowered(h->name);
        if (name.compare(0, kAmzPrefix.size(), kAmzPrefix) == 0)
            amz.push_back({std::move(name), trimmed(h->value)});
    }
    // Stable, so the values of one name keep their list order.
    std::stable_sort(amz.begin(), amz.end(),
                     [](const AmzHeader& a, const AmzHeader& b) { return a.name < b.name; });
    // Headers "X-Amz-Meta-B: 2", "x-amz-acl: private", "x-amz-meta-b: 3" become
    // "x-amz-acl:private\nx-amz-meta-b:2,3\n". Sorting has put equal names side by side, so
    // looking one entry back is enough to join them.
    for (size_t i = 0; i < amz.size(); ++i) {
        bool sameAsBefore = i > 0 && amz[i].name == amz[i - 1].name;
        if (sameAsBefore) {
            out += ',';
        } else {
            if (i > 0)
                out += '\n';
            out += amz[i].name;
            out += ':';
        }
        out += amz[i].value;
    }
    if (!amz.empty())
        out += '\n';
}

const char* methodName(int method) {
    if (method < 0 || method >= KORVAN_HTTP_METHOD_COUNT)
        return kHttpMethodNames[KorvanHttpGet]; // the transport sends those as a GET
    return kHttpMethodNames[method];
}

int addLine(KorvanRequest* request, std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + 2 + value.size());
    line.append(name).append(": ").append(value);
    return request_add_header(request, line);
}

} // namespace

std::string s3_string_to_sign(int method, const KorvanParam* headers, std::string_view date,
                              const char* bucket, const char* resource) {
    std::string out;
    out.append(methodName(method)).append("\n");
    out.append(firstValueOf(headers, "Content-MD5")).append("\n");
    out.append(firstValueOf(headers, "Content-Type")).append("\n");
    out.append(date).append("\n");
    appendAmzHeaders(out, headers);
    // Bucket "photos" with resource "/?acl" ends the text as "/photos/?acl"; no line feed follows.
    if (bucket != nullptr)
        out.append("/").append(bucket);
    out.append(resource != nullptr ? resource : "");
    return out;
}

int s3_signature(std::string& out, std::string_view secret, std::string_view text) {
    return hmac_sha1_base64(out, secret, text);
}

int s3_sign_request(KorvanRequest* request, const KorvanCredentials* credentials,
                    const char* bucket, int method, const char* resource,
                    const KorvanParam* headers) {
    std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1))
        return KorvanRequestErrorTimeFormat;
    try {
        std::string date;
        if (!s3_format_http_date(now, date))
            return KorvanRequestErrorTimeFormat;
        std::string signature;
        const char* secret = credentials->secretAccessKey;
        // A null secret is passed as "", because a string_view must not be built from a null
        // pointer.
        int rc = s3_signature(signature, secret != nullptr ? secret : "",
                              s3_string_to_sign(method, headers, date, bucket, resource));
        if (rc != KorvanRequestErrorNone)
            return rc;
        const char* keyId = credentials->accessKeyId;
        std::string authorization =
            std::string("AWS ") + (keyId != nullptr ? keyId : "") + ":" + signature;
        rc = addLine(request, "Date", date);
        return rc != KorvanRequestErrorNone ? rc : addLine(request, "Authorization", authorization);
    } catch (const std::bad_alloc&) {
        // Building the texts can throw, so the exception is turned into a result code here.
        return KorvanRequestErrorNoMemory;
    }
}
