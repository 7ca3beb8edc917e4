// A peer process lent to one fixture at a time. Starting moto takes seconds
// of processor time, so a test process keeps each peer it started until it
// exits, and a fixture that asks for a peer with the same command (and the
// same MOTO_* environment) gets an idle one back instead of a new process.
#ifndef KORVAN_TESTS_PEERS_PEER_LEASE_H
#define KORVAN_TESTS_PEERS_PEER_LEASE_H

#include "peers/peer_process.h"

#include <string>
#include <vector>

namespace korvan::test {

class PeerLease {
  public:
    // An idle running peer of that command, or a new one (which may throw
    // as PeerProcess does).
    PeerLease(const std::string& script, const std::vector<std::string>& arguments);
    // Gives the peer back for the next fixture; it keeps running.
    ~PeerLease();
    PeerLease(const PeerLease&) = delete;
    PeerLease& operator=(const PeerLease&) = delete;

    PeerProcess& process() { return *process_; }
    const PeerProcess& process() const { return *process_; }
    // True when the peer served an earlier fixture: its state is that
    // fixture's until it is reset.
    bool reused() const { return reused_; }

  private:
    PeerProcess* process_ = nullptr;
    bool reused_ = false;
};

} // namespace korvan::test

#endif
