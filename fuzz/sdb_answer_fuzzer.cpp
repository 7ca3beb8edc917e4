// libFuzzer target: the database answer parser over any bytes, fed in
// pieces of sizes drawn from the input; every delivered record is read.
#include "chunked_feed.h"
#include "sdb/exchange.h"
#include "sdb/records.h"

#include <cstring>

namespace {

// Volatile, so that the additions, and the reads they depend on, are not optimised away.
volatile size_t sink;

void metadata(const KorvanDbResponseMetadata* m, KorvanTask*) {
    // The comparison adds 0 or 1, so the usage figure itself is never cast to size_t.
    sink += std::strlen(m->requestId) + static_cast<size_t>(m->boxUsage > 0);
}
// Unlike the compute target's handler, this one does not accept null: strlen needs a real text.
void text(const char* value, KorvanTask*) { sink += std::strlen(value); }
void attribute(const KorvanDbAttribute* a, KorvanTask*) {
    sink += std::strlen(a->name) + std::strlen(a->value);
}
void serviceError(int index, KorvanTask*) { sink += static_cast<size_t>(index); }
void xmlError(int kind, KorvanTask*) { sink += static_cast<size_t>(kind); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KorvanHandlerTable handlers;
    std::memset(&handlers, 0, sizeof handlers);
    handler_set(&handlers, KorvanSdbSlotMetadata, metadata);
    handler_set(&handlers, KorvanSdbSlotDomain, text);
    handler_set(&handlers, KorvanSdbSlotItem, text);
    handler_set(&handlers, KorvanSdbSlotAttribute, attribute);
    handlers.serviceError = serviceError;
    handlers.xmlError = xmlError;
    KorvanRequest request;
    if (sdb_exchange_init(&request, &handlers, nullptr) != 0)
        return 0;
    feed_in_chunks(&request, data, size);
    // The token and the entry count are read after the last piece but before the exchange is
    // finished, while the request still holds what the parser gathered.
    sink += request.nextToken.size() + request.entryCount;
    sdb_exchange_finish(&request);
    return 0;
}
