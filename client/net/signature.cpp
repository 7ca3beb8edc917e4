/*
 * Computes the digest in one stack buffer, encodes it into a second and assigns the caller's
 * string last, so a failure before that assignment leaves the string as it was.
 */
#include "net/signature.h"

#include "korvan.h"
#include "net/base64.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <new>

int hmac_sha1_base64(std::string& out, std::string_view secret, std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest,
             &length) == nullptr)
        return KorvanRequestErrorNoMemory;
    // Sized for the largest digest OpenSSL can return; SHA-1 gives 20 bytes, which become 28
    // characters.
    char encoded[base64_encoded_size(EVP_MAX_MD_SIZE)];
    int rc = base64_encode(encoded, digest, length);
    if (rc != KorvanRequestErrorNone)
        return rc;
    try {
        out = encoded;
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
    return KorvanRequestErrorNone;
}
