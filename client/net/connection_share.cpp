/*
 * Keeps one libcurl share object per account key in a process-wide map and attaches transfer
 * handles to it. The first attach for a key creates the share, and later ones find it. One mutex
 * guards the map, while libcurl locks the shared data itself through the callbacks, which reach
 * each share's own mutexes.
 */
#include "net/connection_share.h"

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

// libcurl locks one kind of shared data at a time; a mutex per kind lets a
// name lookup on one thread run beside a connection hand-over on another.
struct Share {
    CURLSH* handle = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    ~Share() {
        // libcurl calls the lock callbacks during this clean-up; the mutexes still exist because
        // members are destroyed after the destructor's body.
        if (handle != nullptr)
            curl_share_cleanup(handle);
    }
};

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* share) {
    static_cast<Share*>(share)->locks[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void* share) {
    static_cast<Share*>(share)->locks[data].unlock();
}

std::unique_ptr<Share> newShare() {
    std::unique_ptr<Share> share(new (std::nothrow) Share);
    if (!share || !(share->handle = curl_share_init()))
        return nullptr;
    CURLSH* h = share->handle;
    bool ok = curl_share_setopt(h, CURLSHOPT_LOCKFUNC, lockShare) == CURLSHE_OK &&
              curl_share_setopt(h, CURLSHOPT_UNLOCKFUNC, unlockShare) == CURLSHE_OK &&
              curl_share_setopt(h, CURLSHOPT_USERDATA, share.get()) == CURLSHE_OK &&
              curl_share_setopt(h, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
              curl_share_setopt(h, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK &&
              curl_share_setopt(h, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    return ok ? std::move(share) : nullptr;
}

std::mutex sharesLock;
std::map<std::string, std::unique_ptr<Share>> shares;

} // namespace

bool connection_share_attach(CURL* handle, const char* accountKey) {
    Share* share = nullptr;
    try {
        std::lock_guard<std::mutex> guard(sharesLock);
        std::unique_ptr<Share>& slot = shares[accountKey != nullptr ? accountKey : ""];
        // A failed set-up leaves the slot null, so the next request of the account tries again.
        if (!slot)
            slot = newShare();
        // The pointer stays valid after the guard is released, since entries leave the map only in
        // connection_shares_free.
        share = slot.get();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return share != nullptr && curl_easy_setopt(handle, CURLOPT_SHARE, share->handle) == CURLE_OK;
}

// libcurl refuses to free a share that a handle is still attached to, and pooled handles keep
// their last share, so handle_pool_free has to run first.
void connection_shares_free() {
    std::lock_guard<std::mutex> guard(sharesLock);
    shares.clear();
}
