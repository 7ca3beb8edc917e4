// One running operation: built on the caller's thread by operation_start,
// then owned by the operation's thread until its epilogue frees it.
#ifndef KORVAN_ENGINE_TASK_H
#define KORVAN_ENGINE_TASK_H

#include "korvan.h"
#include "store/hash_set.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

// The account's credentials, copied into every task by the default init.
struct KorvanCredentials {
    char* accessKeyId = nullptr;
    char* secretAccessKey = nullptr;
    int plainHttp = 0; // 1: requests use "http", 0: "https"
};

// The kind's own fields: the copied start arguments. Freed with the task.
struct KorvanTaskData {
    virtual ~KorvanTaskData() = default;
};

struct KorvanTask {
    uint32_t activityId = 0;
    int kind = KorvanOpNone;
    uint32_t parentActivityId = 0;
    KorvanTask* parentTask = nullptr; // the batch of a batch item
    uint32_t accountId = 0;
    char* accountName = nullptr;
    KorvanCredentials credentials;
    int reported = 0; // a service or XML error message was delivered for this task
    long httpStatus = 0; // final status of the task's last exchange (names it in messages)
    // What failed and where in the task's last exchange, when its transfer
    // failed ("Couldn't connect to server (127.0.0.1:9)"); empty otherwise.
    std::string failureCause;
    std::unique_ptr<KorvanTaskData> data;
    uint32_t* ids = nullptr; // owned id array of inits that take record ids
    size_t idCount = 0;
    HashSet* resultSet = nullptr; // seen ids of a list, or collected item records
    FILE* file = nullptr;         // open file of a transfer (closed with the task)
    char* buffer = nullptr;       // owned buffer (malloc'ed)
    void* userdata = nullptr;
    uint32_t subject = 0; // the parent a list fills or a change lists again

    // A batch's items in flight, guarded by batchMutex.
    std::unique_ptr<std::mutex> batchMutex;
    std::unique_ptr<std::condition_variable> batchCondition;
    unsigned inFlight = 0;
    // Items that ended without failing, and listings handed to one of the
    // same folder that ran already; guarded by batchMutex.
    size_t itemsDone = 0;
    size_t itemSize = sizeof(uint32_t); // element size of the item array
    // An item failed without stopping the batch; the batch ends as failed.
    std::atomic<bool> itemFailed{false};
    // A request of this task failed in the transport (not an error answer).
    bool transportFailed = false;

    template <typename T> T* own() { return static_cast<T*>(data.get()); }
};

// What a start function hands to operation_start: each argument by address
// (strings and arrays as they are, as each kind's init documents). A batch
// item gets its batch's item array and its index instead.
struct KorvanStartArgs {
    const void* const* values = nullptr;
    size_t count = 0;
    const void* items = nullptr;
    size_t itemSize = 0;
    size_t index = 0;

    const void* at(size_t i) const { return i < count ? values[i] : nullptr; }
};

// The element at the item index for a batch item, otherwise the first start
// argument: one init serves a kind started alone and as a batch item.
const void* operation_pick_argument(const KorvanStartArgs& args, const KorvanTask* task);

#endif
