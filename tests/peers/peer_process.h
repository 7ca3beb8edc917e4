// A test peer running as a child process: python3 with a script of this
// folder. The peer binds free loopback ports and prints one line
// "READY {json}"; the fixture waits for it, then keeps the process until it
// is destroyed, when it stops and reaps it.
#ifndef KORVAN_TESTS_PEERS_PEER_PROCESS_H
#define KORVAN_TESTS_PEERS_PEER_PROCESS_H

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

#include "peers/json_value.h"

namespace korvan::test {

class PeerProcess {
  public:
    // Starts `python3 KORVAN_PEERS_DIR/<script> <arguments...>` with the proxy
    // variables removed from its environment, and waits until it is ready.
    // Throws std::runtime_error when it cannot start, exits first (its error
    // output goes to the test's stderr) or is not ready within `readyTimeout`.
    PeerProcess(const std::string& script, const std::vector<std::string>& arguments,
                std::chrono::milliseconds readyTimeout = std::chrono::seconds(30));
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
    // Throws std::runtime_error naming the peer when it is no longer running;
    // the fixtures call it when an exchange with the peer fails.
    void requireRunning(const std::string& context);

    // Stops the peer now; further calls do nothing.
    void stop();

  private:
    void waitUntilReady(std::chrono::milliseconds timeout);

    std::string script_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int exitStatus_ = 0;
    bool reaped_ = false;
    JsonValue ready_;
};

} // namespace korvan::test

#endif
