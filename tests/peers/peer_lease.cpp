#include "peers/peer_lease.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

extern char** environ;

namespace korvan::test {

namespace {

struct KeptPeer {
    std::vector<std::string> command;
    std::unique_ptr<PeerProcess> process;
    bool lent = false;
};

// The peers of this test process; stopped when it exits.
struct KeptPeers {
    std::mutex mutex;
    std::vector<std::unique_ptr<KeptPeer>> peers;
};

KeptPeers& keptPeers() {
    static KeptPeers kept;
    return kept;
}

// moto reads its options from MOTO_* variables when it starts: a peer
// started under other values is another peer.
std::vector<std::string> commandOf(const std::string& script,
                                   const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<std::string> options;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "MOTO_", 5) == 0)
            options.emplace_back(*entry);
    std::sort(options.begin(), options.end());
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

} // namespace

PeerLease::PeerLease(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = commandOf(script, arguments);
    KeptPeers& kept = keptPeers();
    {
        std::lock_guard<std::mutex> lock(kept.mutex);
        // A peer that has died is dropped; its error output went to the log of the test it served.
        kept.peers.erase(std::remove_if(kept.peers.begin(), kept.peers.end(),
                                        [](const std::unique_ptr<KeptPeer>& peer) {
                                            return !peer->lent && !peer->process->running();
                                        }),
                         kept.peers.end());
        for (auto& peer : kept.peers) {
            if (!peer->lent && peer->command == command) {
                peer->lent = true;
                process_ = peer->process.get();
                reused_ = true;
                return;
            }
        }
    }
    // Started outside the lock: a start may take long and throws when it fails.
    auto peer = std::make_unique<KeptPeer>();
    peer->command = command;
    peer->process = std::make_unique<PeerProcess>(script, arguments);
    peer->lent = true;
    process_ = peer->process.get();
    std::lock_guard<std::mutex> lock(kept.mutex);
    kept.peers.push_back(std::move(peer));
}

PeerLease::~PeerLease() {
    KeptPeers& kept = keptPeers();
    std::lock_guard<std::mutex> lock(kept.mutex);
    for (auto& peer : kept.peers)
        if (peer->process.get() == process_)
            peer->lent = false;
}

} // namespace korvan::test
