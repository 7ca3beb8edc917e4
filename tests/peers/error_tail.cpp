#include "peers/error_tail.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace korvan::test {

namespace {

// Enough for a Python traceback.
constexpr size_t kKeptBytes = 16 * 1024;

} // namespace

ErrorTail::ErrorTail(int fd) : fd_(fd) {
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        wake_[0] = wake_[1] = -1;
    reader_ = std::thread([this] { readAll(); });
}

// A child of the peer may still hold its end open; the reader does not wait for it.
ErrorTail::~ErrorTail() {
    drain();
    if (wake_[1] >= 0) {
        char byte = 0;
        ssize_t written = ::write(wake_[1], &byte, 1);
        (void)written;
    }
    reader_.join();
    for (int fd : {fd_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

void ErrorTail::readAll() {
    char buffer[4096];
    for (;;) {
        pollfd entries[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int ready = ::poll(entries, wake_[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || entries[1].revents != 0)
            break;
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Passed on as the peer wrote it; what cannot be written is still kept.
        ssize_t written = ::write(2, buffer, static_cast<size_t>(n));
        (void)written;
        std::lock_guard<std::mutex> lock(mutex_);
        kept_.append(buffer, static_cast<size_t>(n));
        if (kept_.size() > kKeptBytes)
            kept_.erase(0, kept_.size() - kKeptBytes);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    closed_.notify_all();
}

void ErrorTail::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; });
}

std::string ErrorTail::lastLines(size_t count) const {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t start = kept_.size();
    if (start > 0 && kept_[start - 1] == '\n')
        --start;
    for (; count > 0 && start > 0; --count) {
        size_t newline = kept_.rfind('\n', start - 1);
        start = newline == std::string::npos ? 0 : newline;
    }
    if (start > 0)
        ++start; // after the newline that ends the line before
    return kept_.substr(start);
}

} // namespace korvan::test
