// A background thread that starts when first needed and stops with the
// library. Its owner guards it with its own mutex and wakes it with its own
// condition variable; the body waits on them until stopping() or work.
#ifndef KORVAN_STORE_HELPER_THREAD_H
#define KORVAN_STORE_HELPER_THREAD_H

#include <condition_variable>
#include <mutex>
#include <thread>

class HelperThread {
  public:
    // Owner's mutex held. Starts body unless it runs or is stopping; false
    // when it runs neither before nor now.
    bool ensureStarted(void (*body)());
    bool stopping() const { return stop_; }
    // Owner's mutex not held: the body is asked to end and joined; after it,
    // ensureStarted may start it again.
    void stop(std::mutex& mutex, std::condition_variable& changed);

  private:
    std::thread thread_;
    bool stop_ = false;
};

#endif
