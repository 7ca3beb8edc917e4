#include "net/handle_pool.h"

#include <curl/curl.h>

#include <mutex>
#include <new>
#include <vector>

namespace {

// A batch runs five items at a time; a few more cover listings and other
// operations running beside it.
constexpr size_t kKeptHandles = 16;

std::mutex poolLock;
// Never destroyed, so that handles still kept at exit stay reachable
// rather than lying in a freed vector.
std::vector<CURL*>& kept = *new std::vector<CURL*>;

} // namespace

CURL* handle_pool_take() {
    CURL* handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        if (!kept.empty()) {
            handle = kept.back();
            kept.pop_back();
        }
    }
    return handle != nullptr ? handle : curl_easy_init();
}

void handle_pool_give(CURL* handle) {
    if (handle == nullptr)
        return;
    // Nothing of the finished request (its callbacks, data, header list)
    // stays set on a kept handle.
    curl_easy_reset(handle);
    {
        std::lock_guard<std::mutex> guard(poolLock);
        try {
            if (kept.size() < kKeptHandles) {
                kept.push_back(handle);
                return;
            }
        } catch (const std::bad_alloc&) {
            // Not kept: cleaned up below.
        }
    }
    curl_easy_cleanup(handle);
}

void handle_pool_free() {
    std::vector<CURL*> handles;
    {
        std::lock_guard<std::mutex> guard(poolLock);
        handles.swap(kept);
    }
    for (CURL* handle : handles)
        curl_easy_cleanup(handle);
}
