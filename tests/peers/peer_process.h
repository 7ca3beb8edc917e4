// A test peer running as a child process: python3 with a script of this
// folder. The peer binds free loopback ports and prints one line
// "READY {json}"; the fixture waits for it, then keeps the process until it
// is destroyed, when it stops and reaps it. The peer's error output goes on
// to the test's and its end is kept for the messages of failures.
#ifndef KORVAN_TESTS_PEERS_PEER_PROCESS_H
#define KORVAN_TESTS_PEERS_PEER_PROCESS_H

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

#include "peers/json_value.h"

namespace korvan::test {

class ErrorTail;

class PeerProcess {
  public:
    // A start-up bound that a machine busy with other work still meets:
    // moto alone takes seconds of processor time to load.
    static constexpr std::chrono::seconds kReadyTimeout{120};

    // Starts `python3 KORVAN_PEERS_DIR/<script> <arguments...>` with the proxy
    // variables removed from its environment, and waits until it is ready.
    // Throws std::runtime_error when it cannot start, exits first or is not
    // ready within `readyTimeout`; the message ends with the peer's last
    // lines of error output.
    PeerProcess(const std::string& script, const std::vector<std::string>& arguments,
                std::chrono::milliseconds readyTimeout = kReadyTimeout);
    // Stops the peer: closes its stdin, SIGTERM, SIGKILL when it has not ended
    // within a few seconds, and reaps it.
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The JSON object of the READY line.
    const JsonValue& ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    const std::string& script() const { return script_; }

    // False once the process has ended (it is reaped then).
    bool running();
    // "running", or how the process ended ("exited with status 1", "killed by signal 9").
    std::string state();
    // Throws std::runtime_error naming the peer, with the end of its error
    // output, when it is no longer running; the fixtures call it when an
    // exchange with the peer fails.
    void requireRunning(const std::string& context);
    // The last lines the peer wrote to its error output so far.
    std::string errorTail() const;

    // Stops the peer now; further calls do nothing.
    void stop();

  private:
    void waitUntilReady(std::chrono::milliseconds timeout);
    std::runtime_error failure(const std::string& what) const;

    std::string script_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int exitStatus_ = 0;
    bool reaped_ = false;
    JsonValue ready_;
    std::unique_ptr<ErrorTail> errors_;
};

} // namespace korvan::test

#endif
