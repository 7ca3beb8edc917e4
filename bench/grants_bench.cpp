// Reading the access control policies of a folder's objects, as selecting
// a folder in the bucket browser does, against a fast loopback peer. The
// result receiver behaves as the program's: each hand-over of the merge so
// far waits until the host's thread takes it, on a tick every 40 ms. Beside
// it, in the same run, the curl tool fetches the same policies in one
// process over one kept connection (alternating who goes first). A warm-up
// round, then bench::runCount() rounds, printed as minimum, median and
// maximum with the load average; the peer's threads and curl run on cores
// of their own.
// Usage: grants_bench [objects]  (default: 2000 objects)
#include "fast_peer.h"
#include "peer_bench.h"
#include "run_figures.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The host's thread: takes one pending hand-over per tick.
class Host {
  public:
    Host() : ticker_([this] { tick(); }) {}
    ~Host() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        ticker_.join();
    }
    // Called on a library thread with the result; returns once taken.
    void handOver(int kind) {
        std::unique_lock<std::mutex> lock(lock_);
        const unsigned long ticket = ++offered_;
        changed_.wait(lock, [&] { return taken_ >= ticket || stopping_; });
        if (kind == KorvanResultObjectGrantsFinal)
            finals_++;
    }
    int finals() {
        std::lock_guard<std::mutex> guard(lock_);
        return finals_;
    }
    unsigned long handOvers() {
        std::lock_guard<std::mutex> guard(lock_);
        return taken_;
    }

  private:
    void tick() {
        std::unique_lock<std::mutex> lock(lock_);
        while (!stopping_) {
            changed_.wait_for(lock, std::chrono::milliseconds(40));
            if (taken_ < offered_)
                ++taken_;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    unsigned long offered_ = 0;
    unsigned long taken_ = 0;
    int finals_ = 0;
    bool stopping_ = false;
    std::thread ticker_;
};

Host* host = nullptr;

void onResult(int kind, void*, size_t, uint32_t, void*) {
    host->handOver(kind);
}

std::vector<uint32_t> listedIds(uint32_t root) {
    bench::listFolder(root);
    KorvanRecord* records = nullptr;
    size_t count = 0;
    korvan_get_records(&records, &count, KorvanTableObjects, root, nullptr);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back(records[i].id);
    korvan_free_records(records, count);
    return ids;
}

} // namespace

int main(int argc, char** argv) {
    size_t objects = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000;
    const int rounds = bench::warmUps() + bench::runCount();
    bench::Cores cores;
    cores.keepForLibrary();
    // The peer's threads start on the peers' cores and stay there.
    cores.moveToPeers();
    bench::FastPeer peer;
    cores.keepForLibrary();
    char pattern[] = "/tmp/korvan-grants-bench-XXXXXX";
    std::string directory = mkdtemp(pattern);
    std::string config = directory + "/acl.curl";
    {
        std::ofstream out(config);
        for (size_t i = 0; i < objects; ++i) {
            std::string key = "photo-" + std::to_string(i) + ".jpg";
            peer.addObject(key, 1);
            out << "url = \"" << peer.url() << "/" << key << "?acl\"\noutput = \"/dev/null\"\n";
        }
    }
    Host receiver;
    host = &receiver;
    korvan_set_setting("S3Endpoint", ("s3.localhost:" + std::to_string(peer.port())).c_str());
    if (korvan_init("Korvan/bench", 0, bench::onMime, bench::onChange, onResult, bench::onMessage,
                    bench::onPath) != 0)
        return 1;
    uint32_t account = 0;
    korvan_account_add(&account, "bench", "AKIDBENCH", "bench-secret", 1, nullptr);
    uint32_t root = bench::insertBucket(account, "grants");
    std::vector<uint32_t> ids = listedIds(root);

    bench::Runs library("policies: library", "objects/s");
    bench::Runs curl("policies: curl", "objects/s");
    bench::Runs share("policies: library/curl rate", "x");
    unsigned long handOvers = 0;
    for (int round = 0; round < rounds; ++round) {
        double librarySeconds = 0;
        double curlSeconds = 0;
        auto libraryRound = [&] {
            const int finals = receiver.finals();
            const unsigned long before = receiver.handOvers();
            auto start = std::chrono::steady_clock::now();
            korvan_get_objects_acp(ids.data(), ids.size(), nullptr);
            bench::waitForOperations();
            librarySeconds = bench::secondsSince(start);
            handOvers = receiver.handOvers() - before;
            if (receiver.finals() != finals + 1)
                std::fprintf(stderr, "no final policy list\n");
        };
        auto curlRound = [&] {
            cores.moveToPeers();
            auto start = std::chrono::steady_clock::now();
            if (std::system(("curl -sS -f --noproxy '*' -K '" + config + "'").c_str()) != 0)
                std::fprintf(stderr, "curl failed\n");
            curlSeconds = bench::secondsSince(start);
            cores.keepForLibrary();
        };
        if (round % 2 == 0) {
            libraryRound();
            curlRound();
        } else {
            curlRound();
            libraryRound();
        }
        if (round < bench::warmUps())
            continue;
        const double n = static_cast<double>(ids.size());
        library.add(n / librarySeconds);
        curl.add(n / curlSeconds);
        share.add(curlSeconds / librarySeconds);
    }
    korvan_shutdown();
    std::system(("rm -rf '" + directory + "'").c_str());
    std::printf("policies of %zu objects, %s; %d warm-up round, %d rounds, library first in "
                "the warm-up and every second round; %lu hand-overs to the host in the last\n",
                ids.size(), cores.describe().c_str(), bench::warmUps(), bench::runCount(),
                handOvers);
    library.print();
    curl.print();
    share.print();
    return ids.size() == objects && bench::events().messages.empty() ? 0 : 1;
}
