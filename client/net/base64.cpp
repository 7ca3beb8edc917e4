/*
 * Converts between bytes and Base64 text through an OpenSSL filter pushed in front of a memory
 * BIO. Encoding writes bytes into the chain, flushes it and copies the text out of the memory BIO.
 * Decoding puts the text, without its line breaks, in the memory BIO and reads bytes back through
 * the filter.
 */
#include "net/base64.h"

#include "korvan.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// A Base64 filter in front of a memory BIO; freed with BIO_free_all.
BIO* base64Chain(BIO* memory) {
    BIO* filter = BIO_new(BIO_f_base64());
    if (filter == nullptr || memory == nullptr) {
        // Ownership of memory passes to this function even on failure, so a caller has nothing to
        // free after null.
        BIO_free(filter);
        BIO_free(memory);
        return nullptr;
    }
    BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    return BIO_push(filter, memory);
}

} // namespace

int base64_encode(char* out, const unsigned char* bytes, std::size_t length) {
    out[0] = '\0';
    BIO* chain = base64Chain(BIO_new(BIO_s_mem()));
    if (chain == nullptr)
        return KorvanRequestErrorNoMemory;
    bool written = true;
    std::size_t done = 0;
    while (written && done < length) {
        int piece = static_cast<int>(std::min<std::size_t>(length - done, INT_MAX / 2));
        written = BIO_write(chain, bytes + done, piece) == piece;
        done += static_cast<std::size_t>(piece);
    }
    // The filter holds back an incomplete group of three bytes until the flush writes it with its
    // padding, so the size is read only afterwards.
    written = written && BIO_flush(chain) == 1;
    char* encoded = nullptr;
    long size = BIO_get_mem_data(BIO_next(chain), &encoded);
    // The strict comparison leaves room for the NUL: 4 bytes encode to 8 characters, against a
    // size of 9.
    if (written && size >= 0 && static_cast<std::size_t>(size) < base64_encoded_size(length)) {
        if (size > 0) // an empty input leaves the memory BIO without data
            std::memcpy(out, encoded, static_cast<std::size_t>(size));
        out[size] = '\0';
    } else {
        written = false;
    }
    BIO_free_all(chain);
    return written ? KorvanRequestErrorNone : KorvanRequestErrorNoMemory;
}

std::size_t base64_decode(unsigned char* out, const char* text, std::size_t length) {
    // The filter reads one line at most when told there are no line breaks,
    // so they are taken out first.
    std::string line;
    try {
        line.reserve(length);
        for (std::size_t i = 0; i < length && text[i] != '\0'; ++i) {
            if (text[i] != '\r' && text[i] != '\n')
                line += text[i];
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (line.empty() || line.size() > INT_MAX)
        return 0;
    // The memory BIO reads line in place without copying it, so line must outlive the chain.
    BIO* chain = base64Chain(BIO_new_mem_buf(line.data(), static_cast<int>(line.size())));
    if (chain == nullptr)
        return 0;
    std::size_t written = 0;
    // For 10 characters this is 3 * 2 + 3 = 9; line is never longer than length, so the bound
    // stays within the caller's buffer.
    const std::size_t capacity = 3 * (line.size() / 4) + 3;
    for (;;) {
        int room = static_cast<int>(std::min<std::size_t>(capacity - written, INT_MAX));
        if (room <= 0)
            break;
        int got = BIO_read(chain, out + written, room);
        if (got <= 0)
            break;
        written += static_cast<std::size_t>(got);
    }
    BIO_free_all(chain);
    return written;
}
