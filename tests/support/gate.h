// A gate that operation threads wait at until the test opens it.
#ifndef KORVAN_TESTS_GATE_H
#define KORVAN_TESTS_GATE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace korvan::test {

class Gate {
  public:
    // Blocks until the gate is open (bounded, so a broken test cannot hang).
    void pass() {
        std::unique_lock<std::mutex> lock(lock_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
        --waiting_;
    }
    void open() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = false;
    }
    // Waits until n threads wait at the gate.
    bool awaitWaiting(int n, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, bound, [&] { return waiting_ >= n; });
    }
    int waiting() {
        std::lock_guard<std::mutex> guard(lock_);
        return waiting_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

} // namespace korvan::test

#endif
