/*
 * Runs one worker thread at a time, started on demand and able to start again once joined.
 */
#include "store/helper_thread.h"

#include <system_error>

bool HelperThread::ensureStarted(void (*body)()) {
    if (stop_)
        return false;
    if (thread_.joinable())
        return true;
    try {
        thread_ = std::thread(body);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void HelperThread::stop(std::mutex& mutex, std::condition_variable& changed) {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(mutex);
        stop_ = true;
        // Taken out under the mutex but joined without it, since the body needs that mutex to see
        // stop_ and end.
        thread = std::move(thread_);
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> guard(mutex);
    stop_ = false;
}
