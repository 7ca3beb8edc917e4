/*
 * Provides an operation that stays in its perform step until a test releases it, so that running
 * activities can be observed at leisure. A test registers the kind, starts operations, waits until
 * enough are held, looks at them and releases them. The list of held activities and the release
 * flag are shared by all operations, so reset() is needed before a later test can hold any again.
 */
#include "held_operation.h"
#include "waits.h"

#include "engine/activity.h"
#include "engine/operation.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace korvan::test {

namespace {

// Guards held and released; changed is notified when either of them changes, except by reset().
std::mutex lock;
std::condition_variable changed;
std::vector<uint32_t> held;
bool released = false;

struct HeldData : KorvanTaskData {
    std::string detail;
    double progress = -1.0;
};

int heldInit(KorvanTask* task, const KorvanStartArgs& args) {
    auto data = std::make_unique<HeldData>();
    // The order and types must match the arguments start() passes. Both values are copied, since
    // the second points to a parameter of start().
    data->detail = static_cast<const char*>(args.at(0));
    data->progress = *static_cast<const double*>(args.at(1));
    task->data = std::move(data);
    return KorvanErrorNone;
}

const char* heldDetail(KorvanTask* task) {
    return task->own<HeldData>()->detail.c_str();
}

int heldPerform(KorvanTask* task) {
    const double progress = task->own<HeldData>()->progress;
    // A progress of 42.5 is reported as 1000 and 425, a negative one as 0 and 0.
    operation_progress(progress < 0 ? 0 : 1000, progress < 0 ? 0 : int64_t(progress * 10), task);
    std::unique_lock<std::mutex> guard(lock);
    held.push_back(task->activityId);
    changed.notify_all();
    // Cancellation is a state of the activity, so it is polled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waiting gives up the lock, so other operations and the test can get in. The 30 second limit
    // ends an operation nobody releases, and it then counts as successful if still active.
    while (!released && activity_is_active(task->activityId) &&
           std::chrono::steady_clock::now() < deadline)
        changed.wait_for(guard, std::chrono::milliseconds(5));
    held.erase(std::remove(held.begin(), held.end(), task->activityId), held.end());
    changed.notify_all();
    return activity_is_active(task->activityId) ? KorvanErrorNone : KorvanErrorCancelled;
}

} // namespace

void HeldOperations::registerKind(int kind) {
    KorvanOperationDescriptor descriptor;
    descriptor.init = heldInit;
    descriptor.detailArguments[0] = heldDetail;
    descriptor.perform = heldPerform;
    operation_register(kind, descriptor);
}

int HeldOperations::start(int kind, const char* detail, double progress, void* userdata) {
    return operation_start(kind, nullptr, userdata, {detail, &progress});
}

std::vector<uint32_t> HeldOperations::waiting() {
    std::lock_guard<std::mutex> guard(lock);
    return held;
}

bool HeldOperations::awaitWaiting(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::milliseconds(korvan::test::kWaitBound),
                            [&] { return held.size() >= count; });
}

void HeldOperations::releaseAll() {
    std::lock_guard<std::mutex> guard(lock);
    // Stays set, so operations started afterwards pass straight through until reset().
    released = true;
    changed.notify_all();
}

void HeldOperations::reset() {
    std::lock_guard<std::mutex> guard(lock);
    released = false;
}

} // namespace korvan::test
