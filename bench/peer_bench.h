// What the benchmarks against a local peer share: the library started with
// callbacks that a benchmark can wait on, one account, a bucket record in
// the store, and the process's resident memory.
#ifndef KORVAN_BENCH_PEER_BENCH_H
#define KORVAN_BENCH_PEER_BENCH_H

#include "engine/operation.h"
#include "korvan.h"
#include "store/record.h"
#include "store/store.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

struct Events {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<int, uint32_t>> notifications;
    std::vector<std::string> messages;
};

inline Events& events() {
    static Events e;
    return e;
}

inline void onChange(int notification, uint32_t value, void*) {
    // Only the ends of listings (3t-1 for table t) matter here; keeping
    // every notification of a large listing would count against its memory.
    if (notification < KorvanNotifyBucketListFinished || notification % 3 != 2)
        return;
    std::lock_guard<std::mutex> guard(events().lock);
    events().notifications.emplace_back(notification, value);
    events().changed.notify_all();
}

inline void onMessage(const char* text, uint32_t, void*) {
    std::lock_guard<std::mutex> guard(events().lock);
    events().messages.emplace_back(text);
    std::fprintf(stderr, "message: %s\n", text);
}

inline void onMime(char** type, const char*) {
    *type = strdup("application/octet-stream");
}
inline void onResult(int, void*, size_t, uint32_t, void*) {}
inline void onPath(char** path) {
    *path = nullptr;
}

// korvan_init against the storage endpoint (or the endpoint of another
// setting) with one plain-HTTP account.
inline uint32_t startLibrary(const std::string& endpoint, const std::string& keyId,
                             const std::string& secret, const char* setting = "S3Endpoint") {
    korvan_set_setting(setting, endpoint.c_str());
    if (korvan_init("Korvan/bench", 0, onMime, onChange, onResult, onMessage, onPath) != 0)
        return 0;
    uint32_t account = 0;
    korvan_account_add(&account, "bench", keyId.c_str(), secret.c_str(), 1, nullptr);
    return account;
}

// Waits until no operation thread runs.
inline bool waitForOperations(std::chrono::seconds bound = std::chrono::seconds(600)) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (operation_threads_running() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::unique_lock<std::mutex> lock(events().lock);
        events().changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

// Whether a listing of the folder has finished.
inline bool folderListed(uint32_t folder) {
    std::lock_guard<std::mutex> guard(events().lock);
    for (const auto& [notification, value] : events().notifications) {
        if (notification == KorvanNotifyObjectListFinished && value == folder)
            return true;
    }
    return false;
}

// Lists the folder, as a first read of it does, and waits until the
// listing and every other operation have ended.
inline void listFolder(uint32_t folder) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    korvan_get_records(&records, &count, KorvanTableObjects, folder, nullptr);
    korvan_free_records(records, count);
    while (!folderListed(folder)) {
        std::unique_lock<std::mutex> lock(events().lock);
        events().changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    waitForOperations();
}

// A bucket record with its empty root folder, as a bucket listing leaves
// it; returns the root folder's id.
inline uint32_t insertBucket(uint32_t account, const std::string& name) {
    KorvanRecord* bucket = record_new(KorvanTableBuckets);
    KorvanRecord* root = record_new(KorvanTableObjects);
    record_set_ref(bucket, KorvanAttrAccount, account);
    record_set_string(bucket, KorvanAttrName, name.c_str());
    record_set_string(bucket, KorvanAttrDelimiter, "/");
    record_set_ref(bucket, KorvanAttrRootFolder, root->id);
    record_set_ref(root, KorvanAttrParent, 0);
    record_set_ref(root, KorvanAttrBucket, bucket->id);
    record_set_int(root, KorvanAttrKind, 0);
    record_set_string(root, KorvanAttrKey, "");
    uint32_t rootId = root->id;
    store_create_child_set(KorvanTableBuckets, account);
    store_insert(root, nullptr);
    store_insert(bucket, nullptr);
    return rootId;
}

// Resident memory of this process in bytes.
inline long long residentBytes() {
    long long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace bench

#endif
