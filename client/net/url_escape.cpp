/*
 * Escapes text byte by byte through url_escape_append, which does the work and may throw.
 * url_escape runs it on a temporary string, copies the result to malloc'ed memory and turns an
 * exception into an error code, so none leaves it.
 */
#include "net/url_escape.h"

#include "korvan.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool keptAsIs(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= 'a' && byte <= 'z');
}

} // namespace

void url_escape_append(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    // Room for the worst case, every byte escaped: 10 bytes reserve 30 more, so the loop never has
    // to reallocate.
    out.reserve(out.size() + text.size() * 3);
    for (char c : text) {
        // Where char is signed, 0xE9 would be negative and its shifted value would index before
        // kHex; as unsigned it gives "%E9".
        auto byte = static_cast<unsigned char>(c);
        if (keptAsIs(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
}

int url_escape(char** out, const char* text) {
    *out = nullptr;
    if (text == nullptr)
        return KorvanRequestErrorUrlEncode;
    try {
        std::string escaped;
        url_escape_append(escaped, text);
        char* copy = static_cast<char*>(std::malloc(escaped.size() + 1));
        if (copy == nullptr)
            return KorvanRequestErrorUrlEncode;
        std::memcpy(copy, escaped.c_str(), escaped.size() + 1);
        *out = copy;
        return KorvanRequestErrorNone;
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorUrlEncode;
    }
}

void url_escape_free(char* text) {
    std::free(text);
}
