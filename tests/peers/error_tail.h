// The error output of a peer: passed on to the test's own as it comes, its
// last lines kept for the messages of failures.
#ifndef KORVAN_TESTS_PEERS_ERROR_TAIL_H
#define KORVAN_TESTS_PEERS_ERROR_TAIL_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace korvan::test {

class ErrorTail {
  public:
    // Reads `fd` (the parent's end of the peer's stderr pipe, owned from
    // now on) on a thread of its own until the peer closes it.
    explicit ErrorTail(int fd);
    // Waits a little for the peer's end to close (the peer has ended), then
    // stops reading.
    ~ErrorTail();
    ErrorTail(const ErrorTail&) = delete;
    ErrorTail& operator=(const ErrorTail&) = delete;

    // Up to the last `count` lines received so far.
    std::string lastLines(size_t count = 30) const;
    // Waits, for a few seconds at most, until the peer's end is closed, so
    // that the tail of a peer that has exited is whole.
    void drain();

  private:
    void readAll();

    int fd_;
    int wake_[2] = {-1, -1}; // written to end the reader early
    mutable std::mutex mutex_;
    std::condition_variable closed_;
    std::string kept_;
    bool ended_ = false;
    std::thread reader_;
};

} // namespace korvan::test

#endif
