// Listing one folder of many objects into the store: a raw peer replays
// the service's list pages (1000 entries each, as the service sends them)
// and the library lists the bucket's root folder through the public API.
// Beside it, in the same run: the ceiling of the parse, the same pages fed
// from memory to a libxml2 push parser as the library creates it, once
// with empty callbacks and once with callbacks that only touch the text;
// the ceiling of the whole listing, libcurl fetching the pages from the
// peer into such a parser with empty callbacks (by the clock and in
// processor time, which a busy machine changes less); the same fetch into
// the least any store of the objects does (a bare store: each key looked
// up in an index, the texts copied, the ids kept); and the curl tool
// fetching the same pages over one kept connection
// (alternating who goes first). Prints objects per second for each, the
// library's rate as a share of each ceiling (and its fastest run beside the
// fastest fetch), the microseconds per object
// in each tenth of the listing (flat when the cost per object does not
// grow with the folder), the resident memory each listed object costs and
// the page faults that memory took. Then what a program does with the
// listing: one copy of the folder out of the store, every key read from it
// and written out, the copy freed; its time per object beside the
// listing's, the resident memory the copy took beside the store's (with
// the block the library made ready for it while the listing ran), a second
// copy (as a page's next read of the folder), and the whole run (start-up,
// listing, copy, keys, shutdown) in objects per second.
// Each figure: a warm-up run, then bench::runCount() runs (minimum, median,
// maximum, load average); the raw peers and curl run on cores of their own.
// Usage: object_list_bench [count ...]  (default: 10000 100000 1000000)
#include "net/request.h"
#include "net/url_escape.h"
#include "peer_bench.h"
#include "peers/raw_peer.h"
#include "run_figures.h"
#include "store/copy_block.h"

#include <curl/curl.h>
#include <libxml/parser.h>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using korvan::test::RawAnswer;
using korvan::test::RawPeer;

namespace {

constexpr size_t kPageSize = 1000;
// What libcurl hands the library's write callback at most.
constexpr size_t kChunk = KORVAN_PARSED_BUFFER_BYTES;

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

// The pages of one listing on disk, with the request target of each.
struct Pages {
    std::string directory;
    std::vector<std::string> files;
    std::vector<std::string> targets;
};

Pages writePages(size_t count) {
    char pattern[] = "/tmp/korvan-list-bench-XXXXXX";
    Pages pages;
    pages.directory = mkdtemp(pattern);
    std::string target = "/?delimiter=%2F";
    for (size_t first = 0; first < count || first == 0; first += kPageSize) {
        size_t last = std::min(count, first + kPageSize);
        std::string file = pages.directory + "/page-" + std::to_string(first / kPageSize) + ".xml";
        std::ofstream(file, std::ios::binary) << pageOf(first, last, count);
        pages.files.push_back(file);
        pages.targets.push_back(target);
        if (last == 0)
            break;
        target = targetAfter(keyOf(last - 1));
    }
    return pages;
}

// Routes each page's request to its file; each route serves once.
void replay(RawPeer& peer, const Pages& pages) {
    for (size_t i = 0; i < pages.files.size(); ++i) {
        RawAnswer answer;
        answer.headers = {{"Content-Type", "application/xml"}};
        answer.bodyFile = pages.files[i];
        peer.setRoute("GET", pages.targets[i], {answer});
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Processor seconds of this process, or of the calling thread: beside the
// clock, a figure that a busy machine changes far less.
double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// ---- The parse ceiling -------------------------------------------------------------

void ignoreElement(void*, const xmlChar*, const xmlChar**) {}
void ignoreEnd(void*, const xmlChar*) {}
void ignoreText(void*, const xmlChar*, int) {}
void ignoreError(void*, const char*, ...) {}

// Every byte of the text is read, as a parser that keeps it would.
void touchText(void* sum, const xmlChar* text, int length) {
    unsigned total = 0;
    for (int i = 0; i < length; ++i)
        total += text[i];
    *static_cast<unsigned*>(sum) += total;
}

xmlSAXHandler ceilingHandler(bool touchingText) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.startElement = ignoreElement;
    sax.endElement = ignoreEnd;
    sax.characters = touchingText ? touchText : ignoreText;
    sax.error = ignoreError;
    sax.fatalError = ignoreError;
    return sax;
}

// A push parser set up as the library's transport sets it up.
xmlParserCtxtPtr ceilingParser(xmlSAXHandler& sax, void* userdata) {
    xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&sax, userdata, nullptr, 0, nullptr);
    xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_IGNORE_ENC);
    return parser;
}

// Seconds libxml2 takes for the pages, each in a push parser of its own fed
// in libcurl's chunks; reading a page from its file is not counted.
double parseCeiling(const Pages& pages, bool touchingText) {
    xmlSAXHandler sax = ceilingHandler(touchingText);
    unsigned sum = 0;
    double seconds = 0;
    for (const std::string& file : pages.files) {
        const std::string page = readFile(file);
        auto start = std::chrono::steady_clock::now();
        xmlParserCtxtPtr parser = ceilingParser(sax, &sum);
        for (size_t done = 0; done < page.size(); done += kChunk)
            xmlParseChunk(parser, page.data() + done,
                          static_cast<int>(std::min(kChunk, page.size() - done)), 0);
        xmlParseChunk(parser, nullptr, 0, 1);
        xmlFreeParserCtxt(parser);
        seconds += bench::secondsSince(start);
    }
    static volatile unsigned sink;
    sink = sum;
    (void)sink;
    return seconds;
}

size_t feedCeilingParser(char* data, size_t size, size_t count, void* parser) {
    xmlParseChunk(static_cast<xmlParserCtxtPtr>(parser), data, static_cast<int>(size * count), 0);
    return size * count;
}

// Seconds libcurl and libxml2 alone take to fetch the pages from the peer
// one after the other over one kept connection, as the library asks for
// them, and parse each with the callbacks of sax (empty ones by default)
// as it streams in.
double fetchCeiling(const RawPeer& peer, const Pages& pages,
                    xmlSAXHandler sax = ceilingHandler(false), void* userdata = nullptr) {
    unsigned sum = 0;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, feedCeilingParser);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, KORVAN_PARSED_BUFFER_BYTES);
    auto start = std::chrono::steady_clock::now();
    for (const std::string& target : pages.targets) {
        xmlParserCtxtPtr parser = ceilingParser(sax, userdata ? userdata : &sum);
        const std::string url =
            "http://bench.s3.localhost:" + std::to_string(peer.port()) + target;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, parser);
        if (curl_easy_perform(curl) != CURLE_OK)
            std::fprintf(stderr, "fetch of %s failed\n", url.c_str());
        xmlParseChunk(parser, nullptr, 0, 1);
        xmlFreeParserCtxt(parser);
    }
    const double seconds = bench::secondsSince(start);
    curl_easy_cleanup(curl);
    return seconds;
}

// ---- The least a store does ------------------------------------------------------

// What any store of the listed objects does for each, and no more: the key
// looked up in an index of the folder's keys (open addressing, the hash
// beside the id), the entry's texts copied into memory made resident
// beforehand, the id added to the folder's ids and to the listing's. No
// lock, no record, no notification, nothing that grows: beside the fetch
// with parse, the ceiling of a listing that keeps what it lists.
class BareStore {
  public:
    explicit BareStore(size_t count)
        : texts_(count * kTextBytesPerObject), slots_(slotsFor(count)) {
        keys_.reserve(count + 1);
        keys_.push_back(nullptr); // ids count from 1
        folder_.reserve(count);
        seen_.reserve(count);
    }

    // False when the key was there already.
    bool insert(const std::string& key, const std::string& etag, const std::string& ownerId,
                const std::string& ownerName) {
        const uint32_t hash = static_cast<uint32_t>(std::hash<std::string_view>{}(key));
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        for (; slots_[i].id != 0; i = (i + 1) & mask) {
            if (slots_[i].hash == hash && key == keys_[slots_[i].id])
                return false;
        }
        const auto id = static_cast<uint32_t>(keys_.size());
        keys_.push_back(copy(key));
        copy(etag);
        copy(ownerId);
        copy(ownerName);
        slots_[i] = Slot{hash, id};
        folder_.push_back(id);
        seen_.push_back(id);
        return true;
    }

    size_t count() const { return folder_.size(); }

  private:
    // The bench's entries hold about 130 bytes of text.
    static constexpr size_t kTextBytesPerObject = 192;
    struct Slot {
        uint32_t hash;
        uint32_t id; // 0: free
    };
    static size_t slotsFor(size_t count) {
        size_t slots = 16;
        while (slots * 3 < count * 4)
            slots *= 2;
        return slots;
    }

    const char* copy(const std::string& text) {
        if (text.size() + 1 > texts_.size() - used_)
            return "";
        char* at = texts_.data() + used_;
        std::memcpy(at, text.c_str(), text.size() + 1);
        used_ += text.size() + 1;
        return at;
    }

    std::vector<char> texts_; // zeroed, so resident before the clock starts
    size_t used_ = 0;
    std::vector<Slot> slots_;
    std::vector<const char*> keys_;
    std::vector<uint32_t> folder_;
    std::vector<uint32_t> seen_;
};

// The parse into a bare store: the texts of an entry's Key, ETag, owner ID
// and DisplayName gathered, the entry stored at the end of its Contents.
struct BareParse {
    explicit BareParse(BareStore* store) : store(store) {}

    BareStore* store;
    std::string* gathering = nullptr;
    std::string key, etag, ownerId, ownerName;

    static void start(void* parse, const xmlChar* name, const xmlChar**) {
        auto* p = static_cast<BareParse*>(parse);
        const char* element = reinterpret_cast<const char*>(name);
        p->gathering = std::strcmp(element, "Key") == 0            ? &p->key
                       : std::strcmp(element, "ETag") == 0         ? &p->etag
                       : std::strcmp(element, "ID") == 0           ? &p->ownerId
                       : std::strcmp(element, "DisplayName") == 0 ? &p->ownerName
                                                                   : nullptr;
        if (p->gathering)
            p->gathering->clear();
    }
    static void end(void* parse, const xmlChar* name) {
        auto* p = static_cast<BareParse*>(parse);
        p->gathering = nullptr;
        if (std::strcmp(reinterpret_cast<const char*>(name), "Contents") == 0)
            p->store->insert(p->key, p->etag, p->ownerId, p->ownerName);
    }
    static void text(void* parse, const xmlChar* text, int length) {
        auto* p = static_cast<BareParse*>(parse);
        if (p->gathering)
            p->gathering->append(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
    }
};

// Seconds the fetch with parse takes into a bare store made beforehand.
double fetchIntoBareStore(const RawPeer& peer, const Pages& pages, size_t count) {
    BareStore store(count);
    BareParse parse(&store);
    xmlSAXHandler sax = ceilingHandler(false);
    sax.startElement = BareParse::start;
    sax.endElement = BareParse::end;
    sax.characters = BareParse::text;
    const double seconds = fetchCeiling(peer, pages, sax, &parse);
    if (store.count() != count)
        std::fprintf(stderr, "the bare store took %zu of %zu objects\n", store.count(), count);
    return seconds;
}

// ---- The library's listing -------------------------------------------------------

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
// asks for them, on the peers' cores; seconds.
double curlPages(const bench::Cores& cores, const RawPeer& peer, const Pages& pages) {
    std::string config = pages.directory + "/pages.curl";
    {
        std::ofstream out(config);
        for (const std::string& target : pages.targets)
            out << "url = \"http://bench.s3.localhost:" << peer.port() << target
                << "\"\noutput = \"/dev/null\"\n";
    }
    cores.moveToPeers();
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(("curl -sS -f --noproxy '*' -K '" + config + "'").c_str());
    double seconds = bench::secondsSince(start);
    cores.keepForLibrary();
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

// The figures of one run.
struct RunFigures {
    bool complete = false;     // every object reached the store
    double seconds = 0;        // the listing
    double ceilingSeconds = 0; // libxml2 alone, empty callbacks
    double textSeconds = 0;    // libxml2 alone, text touched
    double fetchSeconds = 0;   // libcurl and libxml2 alone, from the peer
    double cpuSeconds = 0;      // processor time of the process during the listing
    double fetchCpuSeconds = 0; // processor time of the fetch with parse
    double bareSeconds = 0;     // the fetch with parse into a bare store
    double curlSeconds = 0;
    double bytesPerObject = 0;
    double faultsPerObject = 0;
    std::vector<double> tenthMicroseconds;
    CopyFigures copy;
    CopyFigures again;
    double copyShareOfStore = 0;
    double shutdownSeconds = 0;
    double processSeconds = 0;
};

RunFigures run(const bench::Cores& cores, RawPeer& peer, RawPeer& curlPeer, const Pages& pages,
               size_t count, bool curlFirst) {
    RunFigures f;
    {
        std::lock_guard<std::mutex> guard(bench::events().lock);
        bench::events().notifications.clear();
    }
    replay(peer, pages);
    replay(curlPeer, pages);
    f.ceilingSeconds = parseCeiling(pages, false);
    f.textSeconds = parseCeiling(pages, true);
    const double fetchCpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    f.fetchSeconds = fetchCeiling(curlPeer, pages);
    f.fetchCpuSeconds = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - fetchCpuStart;
    replay(curlPeer, pages);
    f.bareSeconds = fetchIntoBareStore(curlPeer, pages, count);
    replay(curlPeer, pages);
    if (curlFirst)
        f.curlSeconds = curlPages(cores, curlPeer, pages);
    inserted = 0;
    expected = count;
    tenths.clear();
    auto processStart = std::chrono::steady_clock::now();
    korvan_set_setting("S3Endpoint", ("s3.localhost:" + std::to_string(peer.port())).c_str());
    if (korvan_init("Korvan/bench", 0, bench::onMime, onChange, bench::onResult, bench::onMessage,
                    bench::onPath) != 0)
        return f;
    uint32_t account = 0;
    korvan_account_add(&account, "bench", "AKIDBENCH", "bench-secret", 1, nullptr);
    uint32_t root = bench::insertBucket(account, "bench");
    long long before = bench::residentBytes();
    long faultsBefore = minorFaults();
    const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    auto start = std::chrono::steady_clock::now();
    KorvanRecord* records = nullptr;
    size_t none = 0;
    korvan_get_records(&records, &none, KorvanTableObjects, root, nullptr);
    while (!bench::folderListed(root)) {
        std::unique_lock<std::mutex> lock(bench::events().lock);
        bench::events().changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    f.seconds = bench::secondsSince(start);
    f.cpuSeconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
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
    f.copy = copyKeys(root);
    f.again = copyKeys(root); // as a page's next read of the folder
    auto shutdownStart = std::chrono::steady_clock::now();
    korvan_shutdown();
    f.shutdownSeconds = bench::secondsSince(shutdownStart);
    f.processSeconds = bench::secondsSince(processStart) - f.again.seconds;
    if (!curlFirst)
        f.curlSeconds = curlPages(cores, curlPeer, pages);
    f.complete = stored == count;
    if (count == 0)
        return f;
    f.bytesPerObject = static_cast<double>(after - before) / count;
    f.faultsPerObject = static_cast<double>(faults) / count;
    f.copyShareOfStore =
        after > before ? static_cast<double>(f.copy.residentBytes) / (after - before) : 0.0;
    auto previous = start;
    for (const auto& reached : tenths) {
        f.tenthMicroseconds.push_back(
            std::chrono::duration<double, std::micro>(reached - previous).count() /
            static_cast<double>(count / 10));
        previous = reached;
    }
    return f;
}

// The figures of every run of one count.
struct CountFigures {
    explicit CountFigures(size_t count) : count(count) {}

    void add(const RunFigures& f) {
        const double n = static_cast<double>(count);
        library.add(n / f.seconds);
        ceiling.add(n / f.ceilingSeconds);
        textCeiling.add(n / f.textSeconds);
        ofCeiling.add(f.ceilingSeconds / f.seconds);
        ofTextCeiling.add(f.textSeconds / f.seconds);
        fetchCeiling.add(n / f.fetchSeconds);
        ofFetchCeiling.add(f.fetchSeconds / f.seconds);
        bare.add(n / f.bareSeconds);
        ofBare.add(f.bareSeconds / f.seconds);
        cpu.add(f.cpuSeconds * 1e6 / n);
        fetchCpu.add(f.fetchCpuSeconds * 1e6 / n);
        ofFetchCpu.add(f.fetchCpuSeconds / f.cpuSeconds);
        curl.add(n / f.curlSeconds);
        ofCurl.add(f.curlSeconds / f.seconds);
        resident.add(f.bytesPerObject);
        faults.add(f.faultsPerObject);
        copy.add(f.copy.copySeconds * 1e6 / n);
        again.add(f.again.copySeconds * 1e6 / n);
        copyKeys.add(f.copy.seconds * 1e6 / n);
        copyOfListing.add(f.copy.seconds / f.seconds);
        copyResident.add(static_cast<double>(f.copy.residentBytes) / n);
        copyOfStore.add(f.copyShareOfStore);
        shutdown.add(f.shutdownSeconds * 1e3);
        whole.add(n / f.processSeconds);
        for (size_t i = 0; i < f.tenthMicroseconds.size() && i < 10; ++i)
            tenths[i].push_back(f.tenthMicroseconds[i]);
    }

    void print() const {
        std::printf("%zu objects:\n", count);
        for (const bench::Runs* runs :
             {&library, &ceiling, &textCeiling, &ofCeiling, &ofTextCeiling, &fetchCeiling,
              &ofFetchCeiling, &bare, &ofBare, &cpu, &fetchCpu, &ofFetchCpu, &curl, &ofCurl,
              &resident, &faults, &copy, &again, &copyKeys, &copyOfListing, &copyResident,
              &copyOfStore, &shutdown, &whole}) {
            std::printf("  ");
            runs->print();
        }
        // The cores of a virtual machine can run at half speed for a while
        // (their host cores are shared), which takes a run of either side
        // now and then: each side's fastest run is its run at full speed.
        std::printf("  fastest library listing / fastest fetch with parse: %.3g x\n",
                    library.maximum() / fetchCeiling.maximum());
        std::printf("  fastest library listing / fastest fetch into a bare store: %.3g x\n",
                    library.maximum() / bare.maximum());
        std::printf("  median microseconds per object in each tenth of the listing:");
        for (const std::vector<double>& tenth : tenths) {
            bench::Runs runs("", "");
            for (double value : tenth)
                runs.add(value);
            if (!runs.empty())
                std::printf(" %.2f", runs.median());
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    size_t count;
    bench::Runs library{"library listing", "objects/s"};
    bench::Runs ceiling{"libxml2 ceiling, empty callbacks", "objects/s"};
    bench::Runs textCeiling{"libxml2 ceiling, text touched", "objects/s"};
    bench::Runs ofCeiling{"library / ceiling (empty callbacks)", "x"};
    bench::Runs ofTextCeiling{"library / ceiling (text touched)", "x"};
    bench::Runs fetchCeiling{"libcurl fetch with libxml2 parse, empty callbacks", "objects/s"};
    bench::Runs ofFetchCeiling{"library / fetch with parse", "x"};
    bench::Runs bare{"fetch with parse into a bare store", "objects/s"};
    bench::Runs ofBare{"library / fetch into a bare store", "x"};
    bench::Runs cpu{"library listing, processor time of the process", "microseconds per object"};
    bench::Runs fetchCpu{"fetch with parse, processor time", "microseconds per object"};
    bench::Runs ofFetchCpu{"fetch with parse / library in processor time", "x"};
    bench::Runs curl{"curl fetching the same pages", "objects/s"};
    bench::Runs ofCurl{"library / curl", "x"};
    bench::Runs resident{"store resident memory", "bytes per object"};
    bench::Runs faults{"page faults of the listing", "per object"};
    bench::Runs copy{"copy of the folder", "microseconds per object"};
    bench::Runs again{"second copy of the folder", "microseconds per object"};
    bench::Runs copyKeys{"copy with keys read and written", "microseconds per object"};
    bench::Runs copyOfListing{"copy with keys / listing", "x"};
    bench::Runs copyResident{"copy resident memory", "bytes per object"};
    bench::Runs copyOfStore{"copy resident memory / store's", "x"};
    bench::Runs shutdown{"shutdown", "ms"};
    bench::Runs whole{"whole run", "objects/s"};
    std::vector<std::vector<double>> tenths = std::vector<std::vector<double>>(10);
};

} // namespace

int main(int argc, char** argv) {
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtoull(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {10000, 100000, 1000000};
    bench::Cores cores;
    cores.keepForLibrary();
    std::printf("%s; %d warm-up run, %d runs each\n", cores.describe().c_str(), bench::warmUps(),
                bench::runCount());
    // The peers start on the peers' cores; the library stays on its own.
    cores.moveToPeers();
    auto peer = std::make_unique<RawPeer>();
    // The peer's routes serve each page once: curl gets a replay of its own.
    auto curlPeer = std::make_unique<RawPeer>();
    cores.keepForLibrary();
    int failed = 0;
    for (size_t count : counts) {
        const Pages pages = writePages(count);
        CountFigures figures(count);
        for (int i = 0; i < bench::warmUps() + bench::runCount(); ++i) {
            const RunFigures f = run(cores, *peer, *curlPeer, pages, count, i % 2 == 1);
            if (!f.complete)
                failed = 1;
            if (i >= bench::warmUps())
                figures.add(f);
        }
        std::system(("rm -rf '" + pages.directory + "'").c_str());
        figures.print();
    }
    return failed;
}
