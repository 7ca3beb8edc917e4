// One large upload and download through the library against moto (behind
// its signature check), next to the curl command-line tool moving the same
// file to the same server. moto is the slower side and gets faster once it
// has held a large object, so the two alternate who goes first, round by
// round, and the best time of each is printed with their ratio.
// Usage: transfer_bench [MiB [rounds]]  (default: 1024 MiB, 2 rounds)
#include "peer_bench.h"
#include "peers/moto_peer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <sys/stat.h>

using korvan::test::MotoPeer;

namespace {

const char* const kBucket = "transfers";

std::string httpDate() {
    char text[64];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

std::string signatureOf(const std::string& secret, const std::string& stringToSign) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size(), digest,
         &length);
    unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    int n = EVP_EncodeBlock(text, digest, static_cast<int>(length));
    return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

// Runs curl with a request signed as the service wants it; the seconds it took.
double signedCurl(const MotoPeer& peer, const std::string& method, const std::string& key,
                  const std::string& arguments) {
    std::string date = httpDate();
    std::string resource = std::string("/") + kBucket + "/" + key;
    std::string signature =
        signatureOf(peer.secretAccessKey(), method + "\n\n\n" + date + "\n" + resource);
    std::string command = "curl -sS -f --noproxy '*' -X " + method + " -H 'Date: " + date +
                          "' -H 'Authorization: AWS " + peer.accessKeyId() + ":" + signature +
                          "' " + arguments + " 'http://" + kBucket + "." + peer.endpoint() + "/" +
                          key + "'";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double seconds = bench::secondsSince(start);
    if (rc != 0)
        std::fprintf(stderr, "curl failed (%d): %s\n", rc, command.c_str());
    return seconds;
}

void writeTestFile(const std::string& path, size_t mebibytes) {
    std::vector<unsigned char> block(1 << 20);
    std::mt19937 random(7);
    for (unsigned char& byte : block)
        byte = static_cast<unsigned char>(random());
    FILE* file = std::fopen(path.c_str(), "wb");
    for (size_t i = 0; i < mebibytes; ++i) {
        block[i % block.size()] ^= 0x5a; // no two mebibytes alike
        std::fwrite(block.data(), 1, block.size(), file);
    }
    std::fclose(file);
}

long long sizeOf(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

bool rootListed(uint32_t root) {
    std::lock_guard<std::mutex> guard(bench::events().lock);
    for (const auto& [notification, value] : bench::events().notifications) {
        if (notification == KorvanNotifyObjectListFinished && value == root)
            return true;
    }
    return false;
}

// The id of the root folder's object of that key, listing the root first.
uint32_t objectOf(uint32_t root, const std::string& key) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    korvan_get_records(&records, &count, KorvanTableObjects, root, nullptr);
    korvan_free_records(records, count);
    while (!rootListed(root)) {
        std::unique_lock<std::mutex> lock(bench::events().lock);
        bench::events().changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    bench::waitForOperations();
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

void report(const char* what, double mebibytes, double library, double curl) {
    std::printf("%-8s %6.0f MiB, best of the rounds: library %7.2f s (%7.1f MiB/s), curl %7.2f s (%7.1f MiB/s), "
                "library/curl time %.2f\n",
                what, mebibytes, library, mebibytes / library, curl, mebibytes / curl,
                library / curl);
}

} // namespace

int main(int argc, char** argv) {
    size_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    size_t rounds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2;
    char pattern[] = "/tmp/korvan-transfer-bench-XXXXXX";
    std::string directory = mkdtemp(pattern);
    std::string file = directory + "/payload.bin";
    writeTestFile(file, mebibytes);

    MotoPeer peer("s3");
    signedCurl(peer, "PUT", "", "");
    uint32_t account =
        bench::startLibrary(peer.endpoint(), peer.accessKeyId(), peer.secretAccessKey());
    uint32_t root = bench::insertBucket(account, kBucket);

    const char* paths[] = {file.c_str()};
    auto libraryUpload = [&] {
        auto start = std::chrono::steady_clock::now();
        korvan_upload_files(paths, 1, nullptr, 0, KorvanCannedACLPrivate, root, nullptr);
        bench::waitForOperations();
        return bench::secondsSince(start);
    };
    auto curlUpload = [&] {
        return signedCurl(peer, "PUT", "curl.bin", "-o /dev/null -T '" + file + "'");
    };
    std::string libraryDirectory = directory + "/library";
    uint32_t object = 0;
    auto libraryDownload = [&] {
        auto start = std::chrono::steady_clock::now();
        korvan_download_objects(&object, 1, libraryDirectory.c_str(), nullptr);
        bench::waitForOperations();
        return bench::secondsSince(start);
    };
    std::string curlFile = directory + "/curl.bin";
    auto curlDownload = [&] { return signedCurl(peer, "GET", "curl.bin", "-o '" + curlFile + "'"); };

    double best[4] = {1e30, 1e30, 1e30, 1e30}; // library up, curl up, library down, curl down
    auto keep = [&](int which, double seconds) { best[which] = std::min(best[which], seconds); };
    for (size_t round = 0; round < rounds; ++round) {
        bool libraryFirst = round % 2 == 1;
        if (libraryFirst)
            keep(0, libraryUpload());
        keep(1, curlUpload());
        if (!libraryFirst)
            keep(0, libraryUpload());
        if (!object)
            object = objectOf(root, "payload.bin");
        if (libraryFirst)
            keep(2, libraryDownload());
        keep(3, curlDownload());
        if (!libraryFirst)
            keep(2, libraryDownload());
    }

    const long long expected = static_cast<long long>(mebibytes) << 20;
    bool complete = sizeOf(libraryDirectory + "/payload.bin") == expected &&
                    sizeOf(curlFile) == expected && bench::events().messages.empty();
    korvan_shutdown();
    std::system(("rm -rf '" + directory + "'").c_str());
    report("upload", static_cast<double>(mebibytes), best[0], best[1]);
    report("download", static_cast<double>(mebibytes), best[2], best[3]);
    if (!complete)
        std::fprintf(stderr, "a transfer did not complete\n");
    return complete ? 0 : 1;
}
