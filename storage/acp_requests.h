// The library calls of the access-control editor. Replaceable, so that
// tests can hold the answers back and hand them over in any order, which a
// real peer cannot be made to do.
#ifndef KORVAN_STORAGE_ACP_REQUESTS_H
#define KORVAN_STORAGE_ACP_REQUESTS_H

#include "korvan.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class RequestTokens;

class AcpRequests {
  public:
    virtual ~AcpRequests();

    virtual int getBucketAcp(uint32_t bucketId, void* userdata);
    virtual int setBucketAcp(const KorvanACPOwner* owner, const KorvanACLItem* items, size_t count,
                             uint32_t bucketId, void* userdata);
    virtual int getObjectsAcp(const uint32_t* ids, size_t count, void* userdata);
    virtual int setObjectsAcp(const KorvanACLItem* items, size_t itemCount, const uint32_t* ids,
                              size_t idCount, void* userdata);
    // Cancels the unfinished top-level operations started with the tokens.
    virtual void cancel(const RequestTokens& tokens);

    // The calls in use (GUI thread only): the library's unless replaced.
    static AcpRequests& current();
    // Tests: replaces the calls; null restores the library's.
    static void setCurrent(std::unique_ptr<AcpRequests> requests);
};

#endif
