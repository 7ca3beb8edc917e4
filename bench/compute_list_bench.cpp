// Listing an account's images and instances into the store: a raw peer
// answers DescribeImages (the whole public catalogue, as the service sends
// it without a filter) and DescribeInstances with generated documents, and
// the library lists them through the public API. Prints records per second
// and the resident memory each record costs.
// Usage: compute_list_bench [images [instances]]  (default: 20000 5000)
#include "peer_bench.h"
#include "peers/raw_peer.h"

#include <cstdlib>
#include <fstream>
#include <string>

using korvan::test::RawAnswer;
using korvan::test::RawPeer;

namespace {

std::string imagesAnswer(size_t count) {
    std::string xml = "<?xml version=\"1.0\"?>\n<DescribeImagesResponse "
                      "xmlns=\"http://ec2.amazonaws.com/doc/2008-05-05/\"><imagesSet>";
    for (size_t i = 0; i < count; ++i) {
        char id[32];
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
    for (size_t i = 0; i < count; i += 10) {
        xml += "<item><reservationId>r-" + std::to_string(i) +
               "</reservationId><ownerId>206029621532</ownerId><groupSet><item><groupId>default"
               "</groupId></item></groupSet><instancesSet>";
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

bool listed(int table, uint32_t account) {
    std::lock_guard<std::mutex> guard(bench::events().lock);
    for (const auto& [notification, value] : bench::events().notifications)
        if (notification == 3 * table - 1 && value == account)
            return true;
    return false;
}

int run(const char* what, int table, size_t count, const std::string& answer) {
    {
        std::lock_guard<std::mutex> guard(bench::events().lock);
        bench::events().notifications.clear();
    }
    char pattern[] = "/tmp/korvan-compute-bench-XXXXXX";
    std::string directory = mkdtemp(pattern);
    std::string file = directory + "/answer.xml";
    std::ofstream(file, std::ios::binary) << answer;
    RawPeer peer;
    RawAnswer reply;
    reply.headers = {{"Content-Type", "text/xml"}};
    reply.bodyFile = file;
    peer.setRoute("GET", "/", {reply});
    uint32_t account = bench::startLibrary("127.0.0.1:" + std::to_string(peer.port()),
                                           "AKIDBENCH", "bench-secret", "EC2Endpoint");
    long long before = bench::residentBytes();
    auto start = std::chrono::steady_clock::now();
    korvan_refresh_records(table, account, nullptr);
    while (!listed(table, account)) {
        std::unique_lock<std::mutex> lock(bench::events().lock);
        bench::events().changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    double seconds = bench::secondsSince(start);
    bench::waitForOperations();
    long long after = bench::residentBytes();
    KorvanRecord* records = nullptr;
    size_t stored = 0;
    korvan_get_records(&records, &stored, table, account, nullptr);
    korvan_free_records(records, stored);
    korvan_shutdown();
    std::system(("rm -rf '" + directory + "'").c_str());
    std::printf("%zu %s listed (%zu in the store) in %.2f s: %.0f records/s, "
                "%.0f bytes resident per record\n",
                count, what, stored, seconds, count / seconds,
                count ? static_cast<double>(after - before) / count : 0.0);
    return stored == count ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    size_t images = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
    size_t instances = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5000;
    int failed = run("images", KorvanTableImages, images, imagesAnswer(images));
    failed |= run("instances", KorvanTableInstances, instances, instancesAnswer(instances));
    return failed;
}
