/*
 * Collects metadata headers while a response arrives and hands them over after the transfer.
 * s3_metadata_header() receives one line at a time and stores matching pairs in the exchange;
 * s3_metadata_deliver() later passes them to the handler and empties the store. The delay lets
 * s3_perform_request() look at the status before a handler sees any pair.
 */
#include "s3/metadata_header.h"

#include "net/request.h"
#include "s3/exchange.h"
#include "s3/records.h"

#include <new>
#include <string_view>
#include <strings.h>

namespace {

constexpr std::string_view kMetaPrefix = "X-Amz-Meta-";
constexpr std::string_view kStatusLinePrefix = "HTTP/";

std::string_view withoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

bool startsWithNoCase(std::string_view line, std::string_view prefix) {
    // The length test must come first: a view has no terminating zero, so comparing a shorter line
    // could read past its end.
    return line.size() >= prefix.size() &&
           strncasecmp(line.data(), prefix.data(), prefix.size()) == 0;
}

void gather(S3PendingMetadata& pending, std::string_view line) {
    // One transfer can bring several responses, such as a 100 Continue before the final one. Only
    // the pairs of the last are kept.
    if (startsWithNoCase(line, kStatusLinePrefix)) {
        pending.pairs.clear(); // a new response begins
        return;
    }
    if (!startsWithNoCase(line, kMetaPrefix))
        return;
    // "X-Amz-Meta-Color: a:b" gives the name "Color" and the value "a:b", since only the first
    // colon splits. A blank value is kept as an empty one.
    line.remove_prefix(kMetaPrefix.size());
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    std::string_view value = line.substr(colon + 1);
    size_t start = value.find_first_not_of(" \t");
    value = start == std::string_view::npos ? std::string_view() : value.substr(start);
    pending.pairs.emplace_back(std::string(line.substr(0, colon)), std::string(value));
}

} // namespace

size_t s3_metadata_header(char* line, size_t size, size_t count, void* context) {
    const size_t bytes = size * count;
    auto* request = static_cast<KorvanRequest*>(context);
    S3Exchange* exchange = s3_exchange_of(request);
    if (exchange == nullptr)
        return bytes;
    try {
        gather(exchange->metadata, withoutLineEnd(std::string_view(line, bytes)));
    } catch (const std::bad_alloc&) {
        // A pair that cannot be kept is lost; the transfer goes on.
    }
    // The full byte count is returned on every path, even when nothing was kept, so that the
    // transfer goes on.
    return bytes;
}

void s3_metadata_deliver(KorvanRequest* request) {
    S3Exchange* exchange = s3_exchange_of(request);
    if (exchange == nullptr || request->handlers == nullptr)
        return;
    auto handler = handler_get<KorvanS3MetadataHandler>(request->handlers, KorvanS3SlotMetadata);
    for (auto& [name, value] : exchange->metadata.pairs) {
        if (handler == nullptr)
            break;
        // Points into the stored strings, which are cleared after the loop, so a handler must copy
        // what it wants to keep.
        KorvanMetadataPair pair{name.data(), value.data()};
        handler(&pair, request->task);
    }
    exchange->metadata.pairs.clear();
}
