/*
 * Spawns a Python peer with pipes on its three standard streams and follows it until it is reaped.
 * The constructor returns only once waitUntilReady() has parsed the READY line; from then on
 * running() notices the end of the process, and state(), requireRunning() and stop() build on it.
 * pid_, exitStatus_ and reaped_ belong together: once reaped_ is set, the pid is not waited for or
 * signalled again.
 */
#include "peers/peer_process.h"

#include "peers/error_tail.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace korvan::test {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kProxyVariables[] = {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                       "all_proxy",  "ALL_PROXY",   "no_proxy",   "NO_PROXY"};

bool isProxyVariable(const std::string& entry) {
    for (const char* name : kProxyVariables) {
        size_t length = std::strlen(name);
        // The '=' must follow the name directly, so a variable such as http_proxy_x is kept.
        if (entry.compare(0, length, name) == 0 && entry.size() > length && entry[length] == '=')
            return true;
    }
    return false;
}

std::vector<std::string> peerEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!isProxyVariable(*entry))
            entries.emplace_back(*entry);
    // The READY line must not wait in a buffer; no bytecode files in the source tree.
    entries.emplace_back("PYTHONUNBUFFERED=1");
    entries.emplace_back("PYTHONDONTWRITEBYTECODE=1");
    return entries;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until the spawn is done. The closing null marks the end of the list for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// A close-on-exec pipe whose ends are above the standard descriptors, so that
// dup2 onto 0 and 1 in the child never meets an end of its own.
void makePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    for (int i = 0; i < 2; ++i) {
        if (fds[i] > 2)
            continue;
        // When the test process runs with its stdin closed, pipe2 can hand out 0; the copy gets 3
        // or above.
        int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
        ::close(fds[i]);
        fds[i] = moved;
    }
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A fixture that cannot start its peer throws. Where no test framework
// catches that (Qt Test passes it on), the process would abort with a stack
// dump around the message; it ends with the message and status 1 instead.
[[noreturn]] void endOnUncaughtException() {
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "FAIL!  : the test process ends on an exception: %s\n",
                         error.what());
            // std::_Exit runs no destructors or exit handlers, so the message is flushed first.
            std::fflush(stderr);
            std::_Exit(1);
        } catch (...) {
        }
    }
    std::abort();
}

// The variable exists for its initialiser, which installs the handler during static initialisation
// without any call from a test.
[[maybe_unused]] const bool kEndsOnUncaughtException =
    (std::set_terminate(endOnUncaughtException), true);

std::string describeStatus(int status) {
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

} // namespace

PeerProcess::PeerProcess(const std::string& script, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds readyTimeout)
    : script_(script) {
    std::vector<std::string> argv = {"python3", std::string(KORVAN_PEERS_DIR) + "/" + script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = peerEnvironment();
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);

    int input[2], output[2], errors[2];
    makePipe(input);
    makePipe(output);
    makePipe(errors);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 copies lose the close-on-exec flag while the originals keep it, so of these pipes
    // the child holds just its three streams. If it inherited the write end of its own stdin,
    // closing stdinFd_ would never give it end of file.
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    // The peer must see SIGTERM whatever the test process blocks or ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The set is still empty here, so the child starts with no signal blocked; the same variable
    // is then filled for the default actions.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    int error = posix_spawnp(&pid_, "python3", &actions, &attributes, argvPointers.data(),
                             envPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    ::close(errors[1]);
    // With its copies of the child's ends closed, the test process can see end of file on
    // stdoutFd_ once the peer is gone.
    stdinFd_ = input[1];
    stdoutFd_ = output[0];
    errors_ = std::make_unique<ErrorTail>(errors[0]);
    if (error != 0) {
        closeFd(stdinFd_);
        closeFd(stdoutFd_);
        throw std::runtime_error("cannot start python3 for peer " + script + ": " +
                                 std::strerror(error));
    }
    try {
        waitUntilReady(readyTimeout);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the process and pipes are
        // released here. failure() has already copied the error tail into its message.
        stop();
        throw;
    }
}

PeerProcess::~PeerProcess() {
    stop();
}

std::string PeerProcess::errorTail() const {
    return errors_ ? errors_->lastLines() : std::string();
}

std::runtime_error PeerProcess::failure(const std::string& what) const {
    std::string tail = errorTail();
    if (tail.empty())
        return std::runtime_error(what + "; it wrote no error output");
    return std::runtime_error(what + "; the end of its error output:\n" + tail);
}

void PeerProcess::waitUntilReady(std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    std::string received;
    for (;;) {
        size_t lineEnd;
        // One read may bring several lines or part of one: complete lines before READY are
        // dropped, and a partial one waits for the next read.
        while ((lineEnd = received.find('\n')) != std::string::npos) {
            std::string line = received.substr(0, lineEnd);
            received.erase(0, lineEnd + 1);
            if (line.compare(0, 6, "READY ") == 0) {
                ready_ = JsonValue::parse(line.substr(6));
                return;
            }
        }
        // The time left is worked out anew each round, so neither other output nor an interrupted
        // poll extends the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw failure("peer " + script_ + " was not ready within " +
                          std::to_string(timeout.count()) + " ms");
        pollfd entry{stdoutFd_, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        if (ready <= 0)
            continue;
        char buffer[4096];
        ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            ::waitpid(pid_, &exitStatus_, 0);
            // Marked at once, so that the constructor's stop() does not signal a pid the system
            // may have given to another process.
            reaped_ = true;
            errors_->drain();
            throw failure("peer " + script_ + " " + describeStatus(exitStatus_) +
                          " before it was ready");
        }
    }
}

// Reaps as a side effect: with WNOHANG, waitpid returns 0 while the peer lives and its pid once it
// has ended, filling exitStatus_ for state().
bool PeerProcess::running() {
    if (reaped_ || pid_ <= 0)
        return false;
    pid_t done = ::waitpid(pid_, &exitStatus_, WNOHANG);
    if (done == pid_)
        reaped_ = true;
    return !reaped_;
}

std::string PeerProcess::state() {
    if (running())
        return "running";
    return pid_ <= 0 ? "not started" : describeStatus(exitStatus_);
}

void PeerProcess::requireRunning(const std::string& context) {
    if (running())
        return;
    // Drained before failure() reads the tail for its message.
    errors_->drain();
    throw failure("peer " + script_ + " " + state() + " (" + context + ")");
}

void PeerProcess::stop() {
    // A closed stdin alone makes the peer exit; the signals are for a peer that hangs.
    closeFd(stdinFd_);
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGTERM);
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // SIGTERM has had its five seconds. SIGKILL cannot be caught or ignored, so the wait after
        // it may block.
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &exitStatus_, 0);
            reaped_ = true;
        }
    }
    // Released only after the process has been dealt with, so its last output still had a reader;
    // errorTail() is empty from here on.
    closeFd(stdoutFd_);
    errors_.reset();
}

} // namespace korvan::test
