/*
 * Connects the library's callbacks to one shared Recorder that the tests read. Callbacks append
 * under the lock and wake waitFor(); readers get copies, so they can go through them while other
 * threads keep recording. The update path lives outside the Recorder under its own lock, so
 * clear() leaves it alone.
 */
#include "support/recorder.h"

#include "engine/operation.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace korvan::test {

namespace {
std::mutex pathLock;
std::string updatePath;
} // namespace

Recorder& Recorder::instance() {
    static Recorder recorder;
    return recorder;
}

void Recorder::addNotification(const Notification& n) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        notifications_.push_back(n);
    }
    // Notified after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    changed_.notify_all();
}

void Recorder::addMessage(const Message& m) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        messages_.push_back(m);
    }
    changed_.notify_all();
}

void Recorder::addResult(const Result& r) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        results_.push_back(r);
    }
    changed_.notify_all();
}

std::vector<Notification> Recorder::notifications() {
    std::lock_guard<std::mutex> guard(lock_);
    return notifications_;
}

std::vector<Message> Recorder::messages() {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
}

std::vector<Result> Recorder::results() {
    std::lock_guard<std::mutex> guard(lock_);
    return results_;
}

void Recorder::clear() {
    std::lock_guard<std::mutex> guard(lock_);
    notifications_.clear();
    messages_.clear();
    results_.clear();
}

// The predicate runs without the lock held, so it may call notifications(), messages() or
// results(), which take that same non-recursive mutex.
bool Recorder::waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!predicate()) {
        std::unique_lock<std::mutex> lock(lock_);
        // Woken by every callback; the short step also covers state the
        // predicate reads elsewhere (the store).
        changed_.wait_for(lock, std::chrono::milliseconds(10));
        // One last check, so a condition that became true during the final wait still counts.
        if (std::chrono::steady_clock::now() > deadline)
            return predicate();
    }
    return true;
}

void recordMimeType(char** contentType, const char*) {
    *contentType = strdup("application/octet-stream");
}

void recordChange(int notification, uint32_t parentId, void* userdata) {
    Recorder& r = Recorder::instance();
    // The hook runs before the entry is stored, so a test that sees the notification can rely on
    // the hook having finished.
    if (r.onNotification)
        r.onNotification(notification, parentId);
    r.addNotification({notification, parentId, userdata});
}

void recordResult(int kind, void* data, size_t count, uint32_t activityId, void* userdata) {
    Recorder& r = Recorder::instance();
    // The hook is the only way to look at `data`; the stored result keeps just the count.
    if (r.onResult)
        r.onResult(kind, data, count);
    r.addResult({kind, count, activityId, userdata});
}

void recordMessage(const char* text, uint32_t activityId, void* userdata) {
    Recorder::instance().addMessage({text, activityId, userdata});
}

void recordUpdatePath(char** path) {
    std::lock_guard<std::mutex> guard(pathLock);
    *path = updatePath.empty() ? nullptr : strdup(updatePath.c_str());
}

void setUpdatePath(const std::string& path) {
    std::lock_guard<std::mutex> guard(pathLock);
    updatePath = path;
}

int initLibrary(const char* applicationId) {
    // Cleared before korvan_init, so anything reported during initialisation stays recorded.
    Recorder::instance().clear();
    return korvan_init(applicationId, 0, recordMimeType, recordChange, recordResult, recordMessage,
                       recordUpdatePath);
}

// A thread ending need not trigger a callback; the 10 ms step in waitFor() notices it anyway.
bool waitForOperations(std::chrono::milliseconds bound) {
    return Recorder::instance().waitFor([] { return operation_threads_running() == 0; }, bound);
}

} // namespace korvan::test
