// Feeds a fuzz input to a request's push parser in pieces whose sizes the
// input itself chooses: its first byte says how many size bytes follow
// (up to 8), and the body is cut in pieces of 1 + those bytes, in turn.
#ifndef KORVAN_FUZZ_CHUNKED_FEED_H
#define KORVAN_FUZZ_CHUNKED_FEED_H

#include "net/request.h"
#include "net/transfer_callbacks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline void feed_in_chunks(KorvanRequest* request, const uint8_t* data, size_t size) {
    if (size == 0)
        return;
    const size_t sizeCount = std::min<size_t>(data[0] % 9, size - 1);
    std::vector<size_t> sizes;
    for (size_t i = 0; i < sizeCount; ++i)
        sizes.push_back(1 + data[1 + i]);
    if (sizes.empty())
        sizes.push_back(size);
    const uint8_t* body = data + 1 + sizeCount;
    const size_t length = size - 1 - sizeCount;
    std::vector<char> chunk;
    for (size_t at = 0, turn = 0; at < length; ++turn) {
        const size_t piece = std::min(sizes[turn % sizes.size()], length - at);
        chunk.assign(body + at, body + at + piece);
        request_feed_parser(chunk.data(), 1, piece, request);
        at += piece;
    }
}

#endif
