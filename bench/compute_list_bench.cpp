// Listing an account's images and instances into the store: a raw peer
// answers DescribeImages (the whole public catalogue, as the service sends
// it without a filter) and DescribeInstances with generated documents, and
// the library lists them through the public API. Prints records per second,
// the processor time per record and the resident memory each record costs: a warm-up run, then
// bench::runCount() runs as minimum, median and maximum with the load
// average; the raw peer runs on cores of its own.
// Usage: compute_list_bench [images [instances]]  (default: 20000 5000)
#include "peer_bench.h"
#include "peers/raw_peer.h"
#include "run_figures.h"

#include <time.h>

#include <cstdlib>
#include <fstream>
#include <string>

using korvan::test::RawAnswer;
using korvan::test::RawPeer;

namespace {

// Builds the whole document in memory; run() writes it to a file once, so generating it is not
// part of a measured time.
std::string imagesAnswer(size_t count) {
    std::string xml = "<?xml version=\"1.0\"?>\n<DescribeImagesResponse "
                      "xmlns=\"http://ec2.amazonaws.com/doc/2008-05-05/\"><imagesSet>";
    for (size_t i = 0; i < count; ++i) {
        char id[32];
        // The product is cut to 32 bits. The factor is odd, so different indexes below 2^32 give
        // different ids, though not in rising order: 0 gives ami-00000000, 1 gives ami-9e3779b1
        // and 2 gives ami-3c6ef362.
        std::snprintf(id, sizeof id, "ami-%08x", static_cast<unsigned>(i * 2654435761u));
        xml += std::string("<item><imageId>") + id +
               "</imageId><imageLocation>catalogue/image-" + std::to_string(i) +
               ".manifest.xml</imageLocation><imageState>available</imageState>"
               "<imageOwnerId>206029621532</imageOwnerId><isPublic>true</isPublic>"
               "<architecture>i386</architecture><imageType>machine</imageType>"
               "<kernelId>aki-a71cf9ce</kernelId><ramdiskId>ari-a51cf9cc</ramdiskId></item>";
    }
    return xml + "</imagesSet></DescribeImagesResponse>";
}

// Reservations of ten instances each.
std::string instancesAnswer(size_t count) {
    std::string xml = "<?xml version=\"1.0\"?>\n<DescribeInstancesResponse "
                      "xmlns=\"http://ec2.amazonaws.com/doc/2008-05-05/\"><reservationSet>";
    // i is the index of a reservation's first instance and also its id, so a count of 25 gives
    // r-0, r-10 and r-20.
    for (size_t i = 0; i < count; i += 10) {
        xml += "<item><reservationId>r-" + std::to_string(i) +
               "</reservationId><ownerId>206029621532</ownerId><groupSet><item><groupId>default"
               "</groupId></item></groupSet><instancesSet>";
        // The last reservation takes what is left: with 25 instances it holds the five from 20 to
        // 24.
        for (size_t j = i; j < std::min(count, i + 10); ++j)
            xml += "<item><instanceId>i-" + std::to_string(100000 + j) +
                   "</instanceId><imageId>ami-60a54009</imageId><instanceState><code>16</code>"
                   "<name>running</name></instanceState><privateDnsName>domU-" +
                   std::to_string(j) + ".internal</privateDnsName><dnsName>ec2-" +
                   std::to_string(j) + ".amazonaws.com</dnsName><reason/><keyName>deploy"
                   "</keyName><amiLaunchIndex>0</amiLaunchIndex><instanceType>m1.small"
                   "</instanceType><launchTime>2008-05-07T12:51:50.000Z</launchTime><placement>"
                   "<availabilityZone>us-east-1a</availabilityZone></placement></item>";
        xml += "</instancesSet></item>";
    }
    return xml + "</reservationSet></DescribeInstancesResponse>";
}

// Takes the events lock itself, so a caller must not hold it.
bool listed(int table, uint32_t account) {
    std::lock_guard<std::mutex> guard(bench::events().lock);
    // The notification awaited for a table has the number 3 * table - 1, so 5 for table 2. The
    // account must match as well.
    for (const auto& [notification, value] : bench::events().notifications)
        if (notification == 3 * table - 1 && value == account)
            return true;
    return false;
}

// The figures of one run. stored is what the store holds afterwards, which run() compares with the
// number of records served.
struct ListFigures {
    size_t stored = 0;
    double seconds = 0;
    double cpuSeconds = 0; // of the process, which a busy machine changes less
    double bytesPerRecord = 0;
};

// Adds up the processor time of all threads of the process, so a difference of two readings can
// exceed the time elapsed between them.
double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One listing of the table into a library started for it.
ListFigures listOnce(RawPeer& peer, int table, size_t count, const std::string& file) {
    {
        // A notification left from the run before could end the wait below at once.
        std::lock_guard<std::mutex> guard(bench::events().lock);
        bench::events().notifications.clear();
    }
    RawAnswer reply;
    reply.headers = {{"Content-Type", "text/xml"}};
    reply.bodyFile = file;
    peer.setRoute("GET", "/", {reply});
    uint32_t account = bench::startLibrary("127.0.0.1:" + std::to_string(peer.port()),
                                           "AKIDBENCH", "bench-secret", "EC2Endpoint");
    ListFigures f;
    // Read after the library has started, so that its start-up memory is not charged to the
    // records.
    long long before = bench::residentBytes();
    const double cpuStart = processCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    korvan_refresh_records(table, account, nullptr);
    // listed() releases the lock before the wait takes it again, so a notification can slip in
    // between and its wake-up be missed. The 5 ms limit makes the loop look again, and bounds the
    // delay this adds to the time.
    while (!listed(table, account)) {
        std::unique_lock<std::mutex> lock(bench::events().lock);
        bench::events().changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    // Both times stop once the notification is seen; waiting for the operations to finish is left
    // out of them.
    f.seconds = bench::secondsSince(start);
    f.cpuSeconds = processCpuSeconds() - cpuStart;
    bench::waitForOperations();
    // Read before korvan_get_records(), so the copy fetched only for counting does not add to the
    // figure.
    long long after = bench::residentBytes();
    KorvanRecord* records = nullptr;
    korvan_get_records(&records, &f.stored, table, account, nullptr);
    korvan_free_records(records, f.stored);
    korvan_shutdown();
    // The difference is signed, so a process that shrank gives a negative figure. Growth of
    // 10,000,000 bytes over 20,000 records gives 500 bytes each.
    f.bytesPerRecord = count ? static_cast<double>(after - before) / count : 0.0;
    return f;
}

int run(const bench::Cores& cores, const char* what, int table, size_t count,
        const std::string& answer) {
    // mkdtemp() writes the name it chose over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/korvan-compute-bench-XXXXXX";
    std::string directory = mkdtemp(pattern);
    std::string file = directory + "/answer.xml";
    std::ofstream(file, std::ios::binary) << answer;
    // The peer is created between the two moves, because a new thread inherits the cores of the
    // thread that starts it.
    cores.moveToPeers();
    RawPeer peer;
    cores.keepForLibrary();
    const std::string name = std::to_string(count) + " " + what;
    bench::Runs rate(name + " listed", "records/s");
    bench::Runs cpu(name + ": processor time of the process", "microseconds per record");
    bench::Runs resident(name + ": resident memory", "bytes per record");
    bool complete = true;
    for (int i = 0; i < bench::warmUps() + bench::runCount(); ++i) {
        const ListFigures f = listOnce(peer, table, count, file);
        // Warm-up runs count here too: their times are dropped, but a record missing from one
        // still fails the benchmark.
        complete = complete && f.stored == count;
        if (i < bench::warmUps())
            continue;
        // 20,000 records in 0.5 seconds give 40,000 records/s; 0.4 seconds of processor time for
        // them gives 20 microseconds per record below.
        rate.add(count / f.seconds);
        cpu.add(f.cpuSeconds * 1e6 / count);
        resident.add(f.bytesPerRecord);
    }
    // Only after the last run, since each run's route names the answer file in this directory.
    std::system(("rm -rf '" + directory + "'").c_str());
    rate.print();
    cpu.print();
    resident.print();
    // The figures are printed even then; the message and the exit code mark them as incomplete.
    if (!complete)
        std::fprintf(stderr, "%s: not every record reached the store\n", name.c_str());
    return complete ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0.
    size_t images = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
    size_t instances = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5000;
    bench::Cores cores;
    cores.keepForLibrary();
    std::printf("%s; %d warm-up run, %d runs each\n", cores.describe().c_str(), bench::warmUps(),
                bench::runCount());
    int failed = run(cores, "images", KorvanTableImages, images, imagesAnswer(images));
    // The instances are listed even when the images failed, and |= keeps the earlier failure in
    // the exit code.
    failed |=
        run(cores, "instances", KorvanTableInstances, instances, instancesAnswer(instances));
    return failed;
}
