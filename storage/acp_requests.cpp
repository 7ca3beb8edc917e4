#include "acp_requests.h"

#include "request_tokens.h"

namespace {

std::unique_ptr<AcpRequests>& replaced() {
    static std::unique_ptr<AcpRequests> requests;
    return requests;
}

} // namespace

AcpRequests::~AcpRequests() = default;

int AcpRequests::getBucketAcp(uint32_t bucketId, void* userdata) {
    return korvan_get_bucket_acp(bucketId, userdata);
}

int AcpRequests::setBucketAcp(const KorvanACPOwner* owner, const KorvanACLItem* items,
                              size_t count, uint32_t bucketId, void* userdata) {
    return korvan_set_bucket_acp(owner, items, count, bucketId, userdata);
}

int AcpRequests::getObjectsAcp(const uint32_t* ids, size_t count, void* userdata) {
    return korvan_get_objects_acp(ids, count, userdata);
}

int AcpRequests::setObjectsAcp(const KorvanACLItem* items, size_t itemCount, const uint32_t* ids,
                               size_t idCount, void* userdata) {
    return korvan_set_objects_acp(items, itemCount, ids, idCount, userdata);
}

void AcpRequests::cancel(const RequestTokens& tokens) {
    tokens.cancelOperations();
}

AcpRequests& AcpRequests::current() {
    static AcpRequests library;
    return replaced() ? *replaced() : library;
}

void AcpRequests::setCurrent(std::unique_ptr<AcpRequests> requests) {
    replaced() = std::move(requests);
}
