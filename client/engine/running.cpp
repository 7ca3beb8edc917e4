/*
 * Keeps one map from activity id to account id behind a single mutex, because operations enter it
 * on the starting thread and leave it on their own.
 */
#include "engine/running.h"

#include "korvan.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace {
std::mutex runningLock;
std::unordered_map<uint32_t, uint32_t> accountOf; // activity id -> account id
} // namespace

int running_add(uint32_t activityId, uint32_t accountId) {
    try {
        std::lock_guard<std::mutex> guard(runningLock);
        accountOf[activityId] = accountId;
        return KorvanErrorNone;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
}

void running_remove(uint32_t activityId) {
    std::lock_guard<std::mutex> guard(runningLock);
    // An id that is not in the map is ignored, which a failed start relies on.
    accountOf.erase(activityId);
}

// Returns a copy taken under the lock: an operation listed here may have ended by the time the
// caller uses its id.
std::vector<uint32_t> running_activities_of(uint32_t accountId) {
    std::lock_guard<std::mutex> guard(runningLock);
    std::vector<uint32_t> ids;
    for (const auto& [activity, account] : accountOf) {
        if (account == accountId)
            ids.push_back(activity);
    }
    return ids;
}

std::vector<uint32_t> running_activities() {
    std::lock_guard<std::mutex> guard(runningLock);
    std::vector<uint32_t> ids;
    for (const auto& entry : accountOf)
        ids.push_back(entry.first);
    return ids;
}
