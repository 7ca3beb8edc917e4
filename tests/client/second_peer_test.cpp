// The storage road against a second, strict S3 server (s3rver, signature
// check on) beside moto: hard names, an empty file and a 5 MiB file go up,
// are listed and come down byte-exact, and an object written by the SDK
// reads back exactly. The faults of s3rver's own signature check are
// worked around in tests/peers/s3rver_peer.js.
#include "peers/s3rver_peer.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace korvan::test;

namespace {

// Sends files through the library's bucket, upload, listing and download calls and compares the
// bytes that come back. One server runs for the whole suite; each test starts the library against
// it, makes its own bucket and waits for every operation before looking at the result. The second
// test has a separate Python program write the object, so reading is checked apart from the
// library's own upload.
constexpr const char* kKeyId = "AKIAKORVANS3RVER0001";
constexpr const char* kSecret = "korvan/s3rver+Secret/0123456789abcdefgh";

class SecondPeer : public ::testing::Test, public StorageLibrary {
  protected:
    static void SetUpTestSuite() {
        // A proxy named in the environment could catch requests meant for the local server. The
        // variables go before the peer starts, and the Python program run later inherits the same
        // environment.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        peer = new S3rverPeer(kKeyId, kSecret);
    }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }
    void SetUp() override {
        start(peer->endpoint(), kKeyId, kSecret);
        // Cleared after start, so that whatever the recorder holds from before does not count
        // towards the test.
        Recorder::instance().clear();
    }
    void TearDown() override { stop(); }

    // Created through the library, then listed as the user would see it.
    Bucket createBucket(const std::string& name) {
        // Failures are reported with EXPECT because ASSERT needs a function returning void. The
        // function therefore goes on after an error, and callers must check that root is not 0.
        EXPECT_EQ(korvan_create_bucket(name.c_str(), KorvanLocationUS, account, nullptr), 0);
        // The creation has to finish before the refresh begins, and the refresh before the records
        // are read.
        EXPECT_TRUE(waitForOperations());
        EXPECT_EQ(korvan_refresh_records(KorvanTableBuckets, account, nullptr), 0);
        EXPECT_TRUE(waitForOperations());
        KorvanRecord* records = nullptr;
        size_t count = 0;
        Bucket bucket;
        EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableBuckets, account, nullptr), 0);
        for (size_t i = 0; i < count; ++i) {
            if (stringOf(records[i], KorvanAttrName) == name) {
                // What the caller needs is taken out here, before the records are freed below.
                bucket.id = records[i].id;
                bucket.name = name;
                korvan_record_get_ref(&bucket.root, &records[i], KorvanAttrRootFolder);
            }
        }
        korvan_free_records(records, count);
        EXPECT_NE(bucket.id, 0u) << name << (messageTexts().empty() ? "" : messageTexts()[0]);
        return bucket;
    }

    static S3rverPeer* peer;
};

S3rverPeer* SecondPeer::peer = nullptr;

std::string bigContent() {
    std::string content(5 * 1024 * 1024, '\0');
    // The first term repeats every 256 bytes; the second shifts it by one every 4093, so misplaced
    // blocks show up. Byte 1 is 131, byte 2 is 262 & 0xFF = 6, and byte 4093 is 120 instead of
    // 119.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    return content;
}

TEST_F(SecondPeer, HardNamesRoundTripByteExact) {
    Bucket bucket = createBucket("corpus-bucket");
    ASSERT_NE(bucket.root, 0u);
    // The two accented names look alike but differ in bytes and must remain two keys. "%41%2F"
    // would turn into "A/" if it were decoded once too often.
    const std::vector<std::string> names = {
        "space name.txt",
        "caf\xC3\xA9 nfc",        // é as one code point
        "cafe\xCC\x81 nfd",       // e + combining acute
        "plus+sign", "100%.txt", "%41%2F", "what?", "#hash", "a&b", "quote\"d", "it's",
        "<angle>", "all + % ? # & \" ' < >", "\xE6\x97\xA5\xE6\x9C\xAC", "empty", "big.bin"};
    TempDir local;
    mkdir((local / "corpus").c_str(), 0777);
    // The folder itself is an entry of the tree, with a trailing slash and no content.
    std::map<std::string, std::string> expected = {{"corpus/", ""}};
    for (const std::string& name : names) {
        std::string content = name == "empty"     ? std::string()
                              : name == "big.bin" ? bigContent()
                                                  : "content of " + name;
        writeFile(local / ("corpus/" + name), content);
        expected["corpus/" + name] = content;
    }
    // Kept in a named string because paths stores its pointer; a temporary would be gone before
    // the upload.
    const std::string corpus = local / "corpus";
    const char* paths[] = {corpus.c_str()};
    ASSERT_EQ(korvan_upload_files(paths, 1, nullptr, 0, KorvanCannedACLPrivate, bucket.root,
                                  nullptr),
              0);
    ASSERT_TRUE(waitForOperations());
    // The streamed part is evaluated only on failure, so element 0 is read just when there is one.
    ASSERT_TRUE(messageTexts().empty()) << messageTexts()[0];

    list(bucket.root);
    const uint32_t folder = child(bucket.root, "corpus/");
    ASSERT_NE(folder, 0u);
    std::vector<std::string> listed;
    for (const Row& row : list(folder))
        listed.push_back(row.key);
    std::vector<std::string> wanted;
    for (const std::string& name : names)
        wanted.push_back("corpus/" + name);
    // std::string orders by unsigned byte, so the "cafe" spelling (0x65) comes before the one with
    // 0xC3. The listing must arrive in this order.
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(listed, wanted);

    TempDir dl;
    ASSERT_EQ(korvan_download_objects(&folder, 1, dl.path().c_str(), nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    // Compared inside EXPECT_TRUE, so a mismatch does not print the 5 MiB contents.
    EXPECT_TRUE(treeOf(dl.path()) == expected);
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

TEST_F(SecondPeer, AnObjectTheSdkWroteReadsBackExactly) {
    Bucket bucket = createBucket("sdk-bucket");
    ASSERT_NE(bucket.root, 0u);
    TempDir local;
    // The length is given because a plain C string would end at the zero after "sdk ". The 15
    // bytes include the literal's own terminating zero.
    std::string content("sdk \0 bytes\r\n\xFF", 15);
    content += bigContent().substr(0, 100000);
    writeFile(local / "source", content);
    // The secret, object key and path stand in single quotes for the shell; the key contains
    // spaces.
    const std::string command = "python3 '" KORVAN_PEERS_DIR "/sdk_put.py' http://127.0.0.1:" +
                                std::to_string(peer->port()) + " " + kKeyId + " '" + kSecret +
                                "' sdk-bucket 'written by sdk+1.bin' '" + (local / "source") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    list(bucket.root);
    const uint32_t object = child(bucket.root, "written by sdk+1.bin");
    ASSERT_NE(object, 0u);
    TempDir dl;
    ASSERT_EQ(korvan_download_objects(&object, 1, dl.path().c_str(), nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_TRUE(treeOf(dl.path()) ==
                (std::map<std::string, std::string>{{"written by sdk+1.bin", content}}));
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

} // namespace
