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
    // Whether a top-level operation started with userdata is unfinished.
    virtual bool running(const void* userdata);

    // How far the objects save started with userdata has come, as its
    // activity shows it; found false once it ended (or before it began).
    struct SaveProgress {
        bool found = false;
        uint32_t activity = 0;
        int state = KorvanActivityPreparing;
        unsigned long done = 0;  // objects finished, written or failed
        unsigned long total = 0; // 0 while the objects are being gathered
    };
    virtual SaveProgress objectsSaveProgress(const void* userdata);

    // The calls in use (GUI thread only): the library's unless replaced.
    static AcpRequests& current();
    // Tests: replaces the calls; null restores the library's.
    static void setCurrent(std::unique_ptr<AcpRequests> requests);
};

#endif
