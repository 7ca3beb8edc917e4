// Transfers through the library next to the curl command-line tool against
// the same fast loopback peer in the same run: one large download, one
// large upload, and a batch of many small files (curl moves them in one
// process over one kept connection). The two alternate who goes first,
// run by run, after a warm-up run that does not count; each prints its
// minimum, median and maximum, with the library's median rate as a share
// of curl's and the connections each side opened in its last run; then
// what the library's start-up and shutdown took. Where rclone is installed
// it takes its turn after the two in every run. The peer, curl and rclone
// run on cores of their own where there are enough.
// Usage: transfer_bench [MiB [files]]  (default: 256 MiB, 500 files; runs:
// KORVAN_BENCH_RUNS, at least 5)
#include "fast_peer.h"
#include "peer_bench.h"
#include "run_figures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const kBucket = "transfers";

void writeFile(const std::string& path, size_t bytes) {
    std::vector<char> block(std::min<size_t>(bytes, 1 << 20));
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + 7);
    FILE* file = std::fopen(path.c_str(), "wb");
    for (size_t left = bytes; left > 0;) {
        size_t piece = std::min(left, block.size());
        std::fwrite(block.data(), 1, piece, file);
        left -= piece;
    }
    std::fclose(file);
}

long long sizeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// A command on the peers' cores; seconds.
double timedCommand(const bench::Cores& cores, const std::string& command) {
    cores.moveToPeers();
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double seconds = bench::secondsSince(start);
    cores.keepForLibrary();
    if (rc != 0)
        std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
    return seconds;
}

// The id of the root folder's object of that key, listing the root first.
uint32_t objectOf(uint32_t root, const std::string& key) {
    bench::listFolder(root);
    KorvanRecord* records = nullptr;
    size_t count = 0;
    korvan_get_records(&records, &count, KorvanTableObjects, root, nullptr);
    uint32_t id = 0;
    for (size_t i = 0; i < count; ++i) {
        char* text = nullptr;
        if (korvan_record_get_string(&text, &records[i], KorvanAttrKey) == 0 && key == text)
            id = records[i].id;
        std::free(text);
    }
    korvan_free_records(records, count);
    return id;
}

struct Side {
    bench::Runs seconds;
    int connections = 0;
};

void report(const std::string& what, double amount, const char* unit, const Side& library,
            const Side& curl) {
    const double l = library.seconds.median(), c = curl.seconds.median();
    library.seconds.print();
    curl.seconds.print();
    std::printf("%-22s library %9.1f %s/s (%4d connections)   curl %9.1f %s/s (%4d connections)"
                "   library/curl rate %.2f\n",
                what.c_str(), amount / l, unit, library.connections, amount / c, unit,
                curl.connections, c / l);
}

} // namespace

int main(int argc, char** argv) {
    size_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    size_t files = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 500;
    bench::Cores cores;
    char pattern[] = "/tmp/korvan-transfer-bench-XXXXXX";
    std::string directory = mkdtemp(pattern);
    std::string big = directory + "/payload.bin";
    writeFile(big, mebibytes << 20);
    std::string small = directory + "/small";
    mkdir(small.c_str(), 0700);
    std::string curlConfig = directory + "/small.curl";
    {
        std::ofstream config(curlConfig);
        for (size_t i = 0; i < files; ++i) {
            std::string name = "f" + std::to_string(i);
            writeFile(small + "/" + name, 4096);
            config << "url = \"URL/curl-small/" << name << "\"\nupload-file = \"" << small << "/"
                   << name << "\"\noutput = \"/dev/null\"\n";
        }
    }

    cores.moveToPeers(); // the peer's threads start from this one
    bench::FastPeer peer;
    cores.keepForLibrary();
    const unsigned long long bytes = static_cast<unsigned long long>(mebibytes) << 20;
    peer.addObject("payload.bin", bytes);
    peer.addObject("rclone/payload.bin", bytes);
    {
        std::string text;
        std::ifstream in(curlConfig);
        text.assign(std::istreambuf_iterator<char>(in), {});
        for (size_t at; (at = text.find("URL")) != std::string::npos;)
            text.replace(at, 3, peer.url());
        std::ofstream(curlConfig) << text;
    }
    auto initStart = std::chrono::steady_clock::now();
    uint32_t account = bench::startLibrary("s3.localhost:" + std::to_string(peer.port()),
                                           "AKIDBENCH", "bench-secret");
    const double initSeconds = bench::secondsSince(initStart);
    uint32_t root = bench::insertBucket(account, kBucket);
    uint32_t object = objectOf(root, "payload.bin");
    const std::string curl = "curl -sS -f --noproxy '*' ";
    const std::string libraryDirectory = directory + "/library";
    const std::string curlFile = directory + "/curl.bin";

    // Each step measures the connections it opened as well.
    bool counted = false;
    auto measured = [&](Side& side, const std::function<double()>& step) {
        int before = peer.connections();
        const double seconds = step();
        if (counted)
            side.seconds.add(seconds);
        side.connections = peer.connections() - before;
    };
    auto libraryDownload = [&] {
        std::system(("rm -rf '" + libraryDirectory + "'").c_str()); // a new file, as for curl
        auto start = std::chrono::steady_clock::now();
        korvan_download_objects(&object, 1, libraryDirectory.c_str(), nullptr);
        bench::waitForOperations();
        return bench::secondsSince(start);
    };
    auto curlDownload = [&] {
        std::remove(curlFile.c_str());
        return timedCommand(cores, curl + "-o '" + curlFile + "' " + peer.url() + "/payload.bin");
    };
    const char* bigPath[] = {big.c_str()};
    auto libraryUpload = [&] {
        auto start = std::chrono::steady_clock::now();
        korvan_upload_files(bigPath, 1, nullptr, 0, KorvanCannedACLPrivate, root, nullptr);
        bench::waitForOperations();
        return bench::secondsSince(start);
    };
    auto curlUpload = [&] {
        return timedCommand(cores, curl + "-o /dev/null -T '" + big + "' " + peer.url() + "/curl.bin");
    };
    const char* smallPath[] = {small.c_str()};
    auto librarySmall = [&] {
        auto start = std::chrono::steady_clock::now();
        korvan_upload_files(smallPath, 1, nullptr, 0, KorvanCannedACLPrivate, root, nullptr);
        bench::waitForOperations();
        return bench::secondsSince(start);
    };
    auto curlSmall = [&] { return timedCommand(cores, curl + "-K '" + curlConfig + "'"); };

    // rclone, where installed, with the peer as a path-style S3 endpoint;
    // no checks or reads beyond the transfers themselves. A CA bundle named
    // for the AWS tools would make it refuse its plain-HTTP endpoint.
    const bool haveRclone = std::system("rclone version >/dev/null 2>&1") == 0;
    const std::string rclone =
        "env -u AWS_CA_BUNDLE RCLONE_CONFIG_FAST_TYPE=s3 RCLONE_CONFIG_FAST_PROVIDER=Other"
        " RCLONE_CONFIG_FAST_ENDPOINT=" +
        peer.url() +
        " RCLONE_CONFIG_FAST_FORCE_PATH_STYLE=true RCLONE_CONFIG_FAST_ACCESS_KEY_ID=AKIDBENCH"
        " RCLONE_CONFIG_FAST_SECRET_ACCESS_KEY=bench-secret rclone --config /dev/null -q"
        " --s3-no-check-bucket --s3-no-head --s3-upload-cutoff 5G --multi-thread-streams 0"
        " --ignore-checksum ";
    const std::string rcloneFile = directory + "/rclone.bin";
    auto rcloneDownload = [&] {
        std::remove(rcloneFile.c_str());
        return timedCommand(cores, rclone + "copyto fast:rclone/payload.bin '" + rcloneFile + "'");
    };
    auto rcloneUpload = [&] {
        return timedCommand(cores, rclone + "copyto '" + big + "' fast:rclone/big.bin");
    };
    auto rcloneSmall = [&] {
        return timedCommand(cores, rclone + "copy '" + small + "' fast:rclone-small");
    };

    const std::function<double()> steps[3][3] = {{libraryDownload, curlDownload, rcloneDownload},
                                                 {libraryUpload, curlUpload, rcloneUpload},
                                                 {librarySmall, curlSmall, rcloneSmall}};
    const char* names[3][3] = {{"library download", "curl download", "rclone download"},
                               {"library upload", "curl upload", "rclone upload"},
                               {"library small files", "curl small files", "rclone small files"}};
    std::vector<std::vector<Side>> side(3); // download, upload, small files: library, curl, rclone
    for (int step = 0; step < 3; ++step) {
        for (int who = 0; who < 3; ++who)
            side[step].push_back(Side{bench::Runs(names[step][who], "s")});
    }
    const int runs = bench::warmUps() + bench::runCount();
    for (int run = 0; run < runs; ++run) {
        counted = run >= bench::warmUps();
        int first = run % 2 == 0 ? 0 : 1; // the library first in even runs
        for (int step = 0; step < 3; ++step) {
            measured(side[step][first], steps[step][first]);
            measured(side[step][1 - first], steps[step][1 - first]);
            if (haveRclone)
                measured(side[step][2], steps[step][2]);
        }
    }

    bool complete = sizeOf(libraryDirectory + "/payload.bin") == static_cast<long long>(bytes) &&
                    sizeOf(curlFile) == static_cast<long long>(bytes) &&
                    (!haveRclone || sizeOf(rcloneFile) == static_cast<long long>(bytes)) &&
                    bench::events().messages.empty();
    auto shutdownStart = std::chrono::steady_clock::now();
    korvan_shutdown();
    const double shutdownSeconds = bench::secondsSince(shutdownStart);
    std::system(("rm -rf '" + directory + "'").c_str());
    std::printf("%d runs after %d warm-up, library and curl first by turns; %s\n",
                bench::runCount(), bench::warmUps(), cores.describe().c_str());
    report(std::to_string(mebibytes) + " MiB download", static_cast<double>(mebibytes), "MiB",
           side[0][0], side[0][1]);
    report(std::to_string(mebibytes) + " MiB upload", static_cast<double>(mebibytes), "MiB",
           side[1][0], side[1][1]);
    report(std::to_string(files) + " x 4 KiB upload", static_cast<double>(files), "files",
           side[2][0], side[2][1]);
    if (haveRclone) {
        for (int step = 0; step < 3; ++step) {
            side[step][2].seconds.print();
            const double l = side[step][0].seconds.median(), r = side[step][2].seconds.median();
            std::printf("%-22s (%4d connections)   library/rclone rate %.2f\n", names[step][2],
                        side[step][2].connections, r / l);
        }
    }
    std::printf("library start-up %.3f s, shutdown %.3f s\n", initSeconds, shutdownSeconds);
    if (!complete)
        std::fprintf(stderr, "a transfer did not complete\n");
    return complete ? 0 : 1;
}
