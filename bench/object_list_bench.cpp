// Listing one folder of many objects into the store: a raw peer replays
// the service's list pages (1000 entries each, as the service sends them)
// and the library lists the bucket's root folder through the public API.
// Beside it, in the same run and against the same peer, the curl tool
// fetches the same pages over one kept connection (alternating who goes
// first). Prints objects per second for both, the microseconds per object
// in each tenth of the listing (flat when the cost per object does not grow
// with the folder), the resident memory each listed object costs and the
// page faults that memory took. Then what a program does with the listing:
// one copy of the folder out of the store, every key read from it and
// written out, the copy freed; its time per object beside the listing's,
// the resident memory the copy took beside the store's (with the block the
// library made ready for it while the listing ran), a second copy (as
// a page's next read of the folder), and the whole run (start-up, listing, copy, keys, shutdown) in objects per second.
// Usage: object_list_bench [count ...]  (default: 10000 100000 1000000)
#include "net/url_escape.h"
#include "store/copy_block.h"
#include "peer_bench.h"
#include "peers/raw_peer.h"

#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

using korvan::test::RawAnswer;
using korvan::test::RawPeer;

namespace {

constexpr size_t kPageSize = 1000;

std::string keyOf(size_t i) {
    char key[48];
    std::snprintf(key, sizeof key, "photos-2008-%08zu.jpg", i);
    return key;
}

// One page as the service writes it: entries first to last.
std::string pageOf(size_t first, size_t last, size_t count) {
    std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                       "<Name>bench</Name><Prefix></Prefix><Marker></Marker>"
                       "<MaxKeys>1000</MaxKeys><Delimiter>/</Delimiter><IsTruncated>";
    page += last < count ? "true" : "false";
    page += "</IsTruncated>";
    for (size_t i = first; i < last; ++i) {
        char etag[40];
        std::snprintf(etag, sizeof etag, "%032zx", i * 2654435761u);
        page += "<Contents><Key>" + keyOf(i) +
                "</Key><LastModified>2008-05-06T14:07:03.000Z</LastModified>"
                "<ETag>&quot;" + etag + "&quot;</ETag><Size>" + std::to_string(1000 + i) +
                "</Size><Owner><ID>75aa57f09aa0c8caeab4f8c24e99d10f8e7faeebf76c078efc7c6caea54ba06a"
                "</ID><DisplayName>webfile</DisplayName></Owner>"
                "<StorageClass>STANDARD</StorageClass></Contents>";
    }
    return page + "</ListBucketResult>";
}

// The request target of the page that follows the one ending with key.
std::string targetAfter(const std::string& key) {
    std::string target = "/?marker=";
    url_escape_append(target, key);
    return target + "&delimiter=%2F";
}

// Writes the pages to files and routes each page's request to its file.
void replay(RawPeer& peer, size_t count, const std::string& directory, bool writeFiles = true) {
    std::string target = "/?delimiter=%2F";
    for (size_t first = 0; first < count || first == 0; first += kPageSize) {
        size_t last = std::min(count, first + kPageSize);
        std::string file = directory + "/page-" + std::to_string(first / kPageSize) + ".xml";
        if (writeFiles)
            std::ofstream(file, std::ios::binary) << pageOf(first, last, count);
        RawAnswer answer;
        answer.headers = {{"Content-Type", "application/xml"}};
        answer.bodyFile = file;
        peer.setRoute("GET", target, {answer});
        if (last == 0)
            break;
        target = targetAfter(keyOf(last - 1));
    }
}

// Objects inserted so far and when each tenth of the listing was reached.
std::atomic<size_t> inserted{0};
size_t expected = 0;
std::vector<std::chrono::steady_clock::time_point> tenths;
std::mutex tenthsLock;

void onChange(int notification, uint32_t value, void* userdata) {
    if (notification == KorvanNotifyObjectListChanged && expected >= 10) {
        size_t n = ++inserted;
        if (n % (expected / 10) == 0) {
            std::lock_guard<std::mutex> guard(tenthsLock);
            tenths.push_back(std::chrono::steady_clock::now());
        }
    }
    bench::onChange(notification, value, userdata);
}

// Page faults of this process (the peers are processes of their own): each
// new page the store touches costs one.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// curl fetching every page of the listing in one process, as the library
// asks for them; seconds.
double curlPages(const RawPeer& peer, size_t count, const std::string& directory) {
    std::string config = directory + "/pages.curl";
    {
        std::ofstream out(config);
        std::string target = "/?delimiter=%2F";
        for (size_t first = 0; first < count || first == 0; first += kPageSize) {
            size_t last = std::min(count, first + kPageSize);
            out << "url = \"http://bench.s3.localhost:" << peer.port() << target
                << "\"\noutput = \"/dev/null\"\n";
            if (last == 0)
                break;
            target = targetAfter(keyOf(last - 1));
        }
    }
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(("curl -sS -f --noproxy '*' -K '" + config + "'").c_str());
    double seconds = bench::secondsSince(start);
    if (rc != 0)
        std::fprintf(stderr, "curl failed (%d)\n", rc);
    return seconds;
}

struct CopyFigures {
    double seconds = 0;          // copy, keys read and written, copy freed
    double copySeconds = 0;      // korvan_get_records alone
    long long residentBytes = 0; // what the copy added to the process, with the block made ready for it
};

// One copy of the folder, every key read from it and written out.
CopyFigures copyKeys(uint32_t folder) {
    CopyFigures figures;
    long long before = bench::residentBytes() - static_cast<long long>(copy_block_kept_resident());
    auto start = std::chrono::steady_clock::now();
    KorvanRecord* records = nullptr;
    size_t count = 0;
    korvan_get_records(&records, &count, KorvanTableObjects, folder, nullptr);
    figures.copySeconds = bench::secondsSince(start);
    figures.residentBytes = bench::residentBytes() - before;
    FILE* out = std::fopen("/dev/null", "w");
    for (size_t i = 0; i < count; ++i) {
        char* key = nullptr;
        if (korvan_record_get_string(&key, &records[i], KorvanAttrKey) == 0)
            std::fprintf(out, "%s\n", key);
        std::free(key);
    }
    std::fclose(out);
    korvan_free_records(records, count);
    figures.seconds = bench::secondsSince(start);
    return figures;
}

int run(size_t count, bool curlFirst) {
    {
        std::lock_guard<std::mutex> guard(bench::events().lock);
        bench::events().notifications.clear();
    }
    char pattern[] = "/tmp/korvan-list-bench-XXXXXX";
    std::string directory = mkdtemp(pattern);
    RawPeer peer;
    replay(peer, count, directory);
    // The peer's routes serve each page once: curl gets a replay of its own.
    RawPeer curlPeer;
    replay(curlPeer, count, directory, false);
    double curlSeconds = curlFirst ? curlPages(curlPeer, count, directory) : 0;
    inserted = 0;
    expected = count;
    tenths.clear();
    auto processStart = std::chrono::steady_clock::now();
    korvan_set_setting("S3Endpoint", ("s3.localhost:" + std::to_string(peer.port())).c_str());
    if (korvan_init("Korvan/bench", 0, bench::onMime, onChange, bench::onResult, bench::onMessage,
                    bench::onPath) != 0)
        return 1;
    uint32_t account = 0;
    korvan_account_add(&account, "bench", "AKIDBENCH", "bench-secret", 1, nullptr);
    uint32_t root = bench::insertBucket(account, "bench");
    long long before = bench::residentBytes();
    long faultsBefore = minorFaults();
    auto start = std::chrono::steady_clock::now();
    KorvanRecord* records = nullptr;
    size_t none = 0;
    korvan_get_records(&records, &none, KorvanTableObjects, root, nullptr);
    while (!bench::folderListed(root)) {
        std::unique_lock<std::mutex> lock(bench::events().lock);
        bench::events().changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    double seconds = bench::secondsSince(start);
    bench::waitForOperations();
    long long after = bench::residentBytes() - static_cast<long long>(copy_block_kept_resident());
    long faults = minorFaults() - faultsBefore;
    // Counted in the store: a copy of a million records would cost more
    // than the listing itself and say nothing about it.
    size_t stored = 0;
    {
        StoreLock guard;
        store_child_count(KorvanTableObjects, root, &stored);
    }
    const CopyFigures copy = copyKeys(root);
    const CopyFigures again = copyKeys(root); // as a page's next read of the folder
    auto shutdownStart = std::chrono::steady_clock::now();
    korvan_shutdown();
    const double shutdownSeconds = bench::secondsSince(shutdownStart);
    const double processSeconds = bench::secondsSince(processStart) - again.seconds;
    if (!curlFirst)
        curlSeconds = curlPages(curlPeer, count, directory);
    std::system(("rm -rf '" + directory + "'").c_str());
    std::printf("%zu objects: library %.2f s, %.0f objects/s (%zu in the store, %.0f bytes "
                "resident per object); curl fetching the same pages %.2f s, %.0f objects/s; "
                "library/curl rate %.2f; %s first\n",
                count, seconds, count / seconds, stored,
                count ? static_cast<double>(after - before) / count : 0.0, curlSeconds,
                count / curlSeconds, curlSeconds / seconds, curlFirst ? "curl" : "library");
    std::printf("  %.3f page faults per object;", count ? static_cast<double>(faults) / count : 0.0);
    std::printf(" microseconds per object in each tenth:");
    auto previous = start;
    for (const auto& reached : tenths) {
        std::printf(" %.2f", std::chrono::duration<double, std::micro>(reached - previous).count() /
                                 static_cast<double>(count / 10));
        previous = reached;
    }
    std::printf("\n");
    std::printf("  copy of the folder %.2f (again %.2f), with keys read and written %.2f "
                "microseconds per object (%.2f x the listing's), %.0f bytes resident per object "
                "(%.2f x the store's); shutdown %.3f s; whole run %.2f s, %.0f objects/s\n",
                count ? copy.copySeconds * 1e6 / count : 0.0,
                count ? again.copySeconds * 1e6 / count : 0.0,
                count ? copy.seconds * 1e6 / count : 0.0, copy.seconds / seconds,
                count ? static_cast<double>(copy.residentBytes) / count : 0.0,
                after > before ? static_cast<double>(copy.residentBytes) / (after - before) : 0.0,
                shutdownSeconds, processSeconds, count / processSeconds);
    return stored == count ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtoull(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {10000, 100000, 1000000};
    int failed = 0;
    for (size_t i = 0; i < counts.size(); ++i)
        failed |= run(counts[i], i % 2 == 1);
    return failed;
}
