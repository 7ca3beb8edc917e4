/*
 * Signs a parameter list in place: the key id, signature version and time stamp are prepended
 * first, then the text to sign is built from the list and its HMAC is prepended as "Signature".
 * That entry has to come last, because a parameter added after it would not be covered. Sorting
 * moves only a vector of pointers, so the list keeps its own order.
 */
#include "query/signing.h"

#include "korvan.h"
#include "net/signature.h"
#include "net/time_utc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

unsigned char folded(unsigned char byte) {
    // Folds by hand because tolower depends on the locale, and the signing order must not.
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// < 0, 0, > 0 as a is before, equal to or after b.
int compareNames(const char* a, const char* b) {
    // Stops at the first difference or at a NUL common to both. "Action" precedes "AWSAccessKeyId"
    // since 'c' (99) is below 'w' (119); a name that is a prefix of another comes first, as its
    // NUL is the lowest byte.
    for (;; ++a, ++b) {
        const unsigned char x = folded(static_cast<unsigned char>(*a));
        const unsigned char y = folded(static_cast<unsigned char>(*b));
        if (x != y || x == '\0')
            return static_cast<int>(x) - static_cast<int>(y);
    }
}

} // namespace

std::string query_string_to_sign(const KorvanParam* params) {
    std::vector<const KorvanParam*> signedParams;
    for (const KorvanParam* p = params; p != nullptr; p = p->next) {
        if (std::strcmp(p->name, "Signature") != 0)
            signedParams.push_back(p);
    }
    // Stable: of equal names the first in list order comes first.
    std::stable_sort(signedParams.begin(), signedParams.end(),
                     [](const KorvanParam* a, const KorvanParam* b) {
                         return compareNames(a->name, b->name) < 0;
                     });
    std::string text;
    const KorvanParam* previous = nullptr;
    for (const KorvanParam* p : signedParams) {
        // Sorting has put equal names side by side, so comparing with the last one kept finds
        // every repeat.
        if (previous != nullptr && compareNames(previous->name, p->name) == 0)
            continue;
        // Action=Foo and Version=1 give "ActionFooVersion1".
        text.append(p->name).append(p->value);
        previous = p;
    }
    return text;
}

bool query_time_stamp(std::time_t time, std::string& out) {
    std::tm parts{};
    if (gmtime_copy(time, &parts) == nullptr)
        return false;
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    // On 0 the buffer's contents are undefined and must not be used. With a four-digit year the
    // stamp takes 20 characters.
    if (length == 0)
        return false;
    out.assign(text, length);
    return true;
}

int query_sign_request(KorvanRequest*, const KorvanCredentials* credentials,
                       KorvanParam** params) {
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1))
        return KorvanRequestErrorTimeFormat;
    try {
        std::string stamp;
        if (!query_time_stamp(now, stamp))
            return KorvanRequestErrorTimeFormat;
        const char* keyId = credentials->accessKeyId;
        // A null key id is sent as an empty value. If a later step fails, the parameters already
        // added stay in the list.
        int rc = param_list_prepend(params, "AWSAccessKeyId", keyId != nullptr ? keyId : "");
        if (rc == KorvanRequestErrorNone)
            rc = param_list_prepend(params, "SignatureVersion", "1");
        if (rc == KorvanRequestErrorNone)
            rc = param_list_prepend(params, "Timestamp", stamp.c_str());
        std::string signature;
        const char* secret = credentials->secretAccessKey;
        // The text is built only now, when all the other parameters are in the list.
        if (rc == KorvanRequestErrorNone)
            rc = hmac_sha1_base64(signature, secret != nullptr ? secret : "",
                                  query_string_to_sign(*params));
        if (rc == KorvanRequestErrorNone)
            rc = param_list_prepend(params, "Signature", signature.c_str());
        return rc;
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
}
