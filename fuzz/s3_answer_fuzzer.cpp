// Fuzz target of the storage answer parser: the input's first bytes choose
// the sizes of the pieces the rest arrives in, as a network would cut it;
// every record the parser delivers is read whole, so a dangling or
// unterminated text shows up under the sanitizers.
#include "engine/handlers.h"
#include "net/request.h"
#include "net/transfer_callbacks.h"
#include "s3/exchange.h"
#include "s3/records.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

volatile size_t sink;

void readText(const char* text) {
    if (text != nullptr)
        sink += std::strlen(text);
}

void readOwner(const KorvanACPOwner* owner) {
    if (owner != nullptr) {
        readText(owner->id);
        readText(owner->displayName);
    }
}

void onBucket(const KorvanBucketEntry* bucket, KorvanTask*) {
    readText(bucket->name);
}
void onObject(const KorvanObjectEntry* object, KorvanTask*) {
    readText(object->key);
    readText(object->etag);
    readOwner(object->owner);
}
void onPrefix(const char* prefix, KorvanTask*) {
    readText(prefix);
}
void onOwner(const KorvanACPOwner* owner, KorvanTask*) {
    readOwner(owner);
}
void onGrant(const KorvanGrant* grant, KorvanTask*) {
    readOwner(grant->grantee);
}
void onLocation(int eu, KorvanTask*) {
    sink += static_cast<size_t>(eu);
}
void onLogging(const KorvanLoggingTarget* target, KorvanTask*) {
    if (target != nullptr) {
        readText(target->targetBucket);
        readText(target->targetPrefix);
    }
}
void onServiceError(int index, KorvanTask*) {
    sink += static_cast<size_t>(index);
}
void onXmlError(int kind, KorvanTask*) {
    sink += static_cast<size_t>(kind);
}

// Up to four piece sizes of 1 to 256 bytes, used in turn.
size_t pieceSizes(const uint8_t* data, size_t size, std::vector<size_t>& pieces) {
    const size_t count = size > 0 ? 1 + data[0] % 4 : 0;
    size_t used = 0;
    if (count > 0)
        used = 1;
    for (size_t i = 0; i < count && used < size; ++i)
        pieces.push_back(1 + data[used++]);
    if (pieces.empty())
        pieces.push_back(4096);
    return used;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<size_t> pieces;
    const size_t start = pieceSizes(data, size, pieces);

    KorvanHandlerTable handlers;
    std::memset(&handlers, 0, sizeof handlers);
    handler_set(&handlers, KorvanS3SlotBucket, static_cast<KorvanS3BucketHandler>(onBucket));
    handler_set(&handlers, KorvanS3SlotObject, static_cast<KorvanS3ObjectHandler>(onObject));
    handler_set(&handlers, KorvanS3SlotPrefix, static_cast<KorvanS3PrefixHandler>(onPrefix));
    handler_set(&handlers, KorvanS3SlotOwner, static_cast<KorvanS3OwnerHandler>(onOwner));
    handler_set(&handlers, KorvanS3SlotGrant, static_cast<KorvanS3GrantHandler>(onGrant));
    handler_set(&handlers, KorvanS3SlotLocation, static_cast<KorvanS3LocationHandler>(onLocation));
    handler_set(&handlers, KorvanS3SlotLogging, static_cast<KorvanS3LoggingHandler>(onLogging));
    handlers.serviceError = onServiceError;
    handlers.xmlError = onXmlError;

    KorvanTask task;
    KorvanRequest request;
    request.handlers = &handlers;
    request.task = &task;
    request.sax = {s3_start_element, s3_end_element, s3_characters};
    S3Exchange exchange;
    request.item = &exchange;

    std::vector<char> body(data + start, data + size);
    size_t at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
        const size_t piece = std::min(pieces[i % pieces.size()], body.size() - at);
        request_feed_parser(body.data() + at, 1, piece, &request);
        at += piece;
    }
    // Teardown ends the parse: the last elements may end only here.
    request_finish_xml(&request);
    request.item = nullptr;
    return 0;
}
