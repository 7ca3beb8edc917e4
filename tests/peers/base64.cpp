/*
 * Converts between raw bytes and Base64 text with OpenSSL's block functions, sizing the buffer
 * first and trimming it to the real length afterwards.
 */
#include "peers/base64.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace korvan::test {

std::string base64Encode(const std::string& bytes) {
    // Four characters for each started group of three, plus the NUL that EVP_EncodeBlock appends:
    // 4 bytes need 8 + 1.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                 reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string base64Decode(const std::string& text) {
    std::string bytes(3 * (text.size() / 4) + 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                 reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    if (length < 0)
        throw std::runtime_error("not Base64: " + text.substr(0, 40));
    // EVP_DecodeBlock counts the padding as decoded zero bytes.
    size_t padding = 0;
    // "TQ==" decodes to length 3; two padding characters come off, leaving 1 byte.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i)
        ++padding;
    bytes.resize(static_cast<size_t>(length) - padding);
    return bytes;
}

} // namespace korvan::test
