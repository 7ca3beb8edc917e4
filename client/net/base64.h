// Base64 with the standard alphabet and "=" padding (RFC 4648), through
// OpenSSL's Base64 BIO filter.
#ifndef KORVAN_NET_BASE64_H
#define KORVAN_NET_BASE64_H

#include <cstddef>

// Bytes needed by base64_encode for length input bytes: 4 * ceil(length / 3) + 1.
constexpr std::size_t base64_encoded_size(std::size_t length) {
    return 4 * ((length + 2) / 3) + 1;
}

// Writes the encoding of length bytes, without any line break, then a NUL.
// out holds base64_encoded_size(length) bytes. Returns 0, or
// KorvanRequestErrorNoMemory (out then holds the empty text).
int base64_encode(char* out, const unsigned char* bytes, std::size_t length);

// Decodes length characters of Base64 text into out, skipping line breaks,
// and returns the number of bytes written (no terminator is added). out
// holds at least 3 * (length / 4) + 3 bytes. Text that is not Base64 yields
// what could be decoded before it, possibly 0.
std::size_t base64_decode(unsigned char* out, const char* text, std::size_t length);

#endif
