// Object operations against moto behind the signature check, through the
// public API: folders listed lazily into the store, selections, uploads,
// downloads, deletion and metadata.
#include "files/upload_list.h"
#include "s3ops/objects.h"
#include "storage_fixture.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace korvan::test;

namespace {

using Keys = std::vector<std::string>;

class ObjectListing : public StorageTest {};

// Each listing asks for one level. The root shows "a/" and "c/" as folders without their contents,
// and listing "a/" shows "a/b/" as a folder again. keysOf marks folders with " (folder)", so a
// folder cannot pass for an object of the same key.
TEST_F(ObjectListing, ListsOneLevelAtATime) {
    Bucket bucket = makeBucket("lazy");
    for (const char* key : {"top.txt", "a/one.txt", "a/b/two.txt", "c/three.txt"})
        put(bucket, key, std::string("content of ") + key);

    std::vector<Row> root = list(bucket.root);
    EXPECT_EQ(keysOf(root), (Keys{"a/ (folder)", "c/ (folder)", "top.txt"}));
    const Row& top = root[2];
    EXPECT_EQ(top.size, std::string("content of top.txt").size());
    EXPECT_EQ(top.etag.front(), '"');
    EXPECT_GT(top.lastModified, 0);
    EXPECT_FALSE(top.ownerId.empty());

    uint32_t a = child(bucket.root, "a/");
    EXPECT_EQ(keysOf(list(a)), (Keys{"a/b/ (folder)", "a/one.txt"}));
    // The sub-folder's listing added below it only, and nothing was listed
    // that nobody asked for.
    EXPECT_EQ(keysOf(rowsOf(KorvanTableObjects, bucket.root)), keysOf(root));
    // No child set means the folder has not been listed, which is not the same as one that was
    // listed and found empty.
    EXPECT_FALSE(store_has_child_set(KorvanTableObjects, child(a, "a/b/")));
    EXPECT_FALSE(store_has_child_set(KorvanTableObjects, child(bucket.root, "c/")));
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

struct DelimiterCase {
    const char* name;
    const char* delimiter;
    Keys root;
};

class ObjectListingDelimiter : public StorageTest,
                               public ::testing::WithParamInterface<DelimiterCase> {};

// With "|" the two keys starting with "x|" fall into one folder and "p/q" is an ordinary object.
// With "/" it is the other way round, and with an empty delimiter nothing is grouped and all three
// keys stand in the root.
TEST_P(ObjectListingDelimiter, SplitsLevelsAtTheBucketsDelimiter) {
    Bucket bucket = makeBucket("delimited", GetParam().delimiter);
    for (const char* key : {"x|y|z", "x|w", "p/q"})
        put(bucket, key);
    EXPECT_EQ(keysOf(list(bucket.root)), GetParam().root);
}

INSTANTIATE_TEST_SUITE_P(
    Delimiters, ObjectListingDelimiter,
    ::testing::Values(DelimiterCase{"bar", "|", {"p/q", "x| (folder)"}},
                      DelimiterCase{"none", "", {"p/q", "x|w", "x|y|z"}},
                      DelimiterCase{"slash", "/", {"p/ (folder)", "x|w", "x|y|z"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A record is tied to its ETag. "f/only" gets new content and so a new record with another ID,
// while "kept" is uploaded again with the same bytes, has the same ETag and keeps its ID.
TEST_F(ObjectListing, ANewETagReplacesTheRecordAndKeepsItsFolder) {
    Bucket bucket = makeBucket("etags");
    put(bucket, "f/only", "first");
    put(bucket, "kept", "same");
    list(bucket.root);
    uint32_t folder = child(bucket.root, "f/");
    uint32_t kept = child(bucket.root, "kept");
    uint32_t before = list(folder).at(0).id;

    put(bucket, "f/only", "second, longer");
    put(bucket, "kept", "same");
    // Cleared so that the two list-changed notifications counted below come from the refresh alone
    // and not from the first listing.
    Recorder::instance().clear();
    std::vector<Row> after = list(folder, true);
    ASSERT_EQ(keysOf(after), (Keys{"f/only"}));
    EXPECT_NE(after[0].id, before);
    EXPECT_EQ(after[0].size, std::string("second, longer").size());
    // One notification for the insert and one for the delete; the folder
    // (the old record's only sibling) is still there.
    EXPECT_EQ(countOf(KorvanNotifyObjectListChanged, folder), 2u);
    EXPECT_EQ(child(bucket.root, "f/"), folder);

    list(bucket.root, true);
    EXPECT_EQ(child(bucket.root, "kept"), kept);
    EXPECT_EQ(child(bucket.root, "f/"), folder);
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

TEST_F(ObjectListing, RecordsTheServiceNoLongerNamesLeave) {
    Bucket bucket = makeBucket("merge");
    put(bucket, "d/x");
    put(bucket, "y");
    list(bucket.root);
    // Makes sure the folder was there before, as the test would otherwise pass for a store that
    // never had it.
    ASSERT_NE(child(bucket.root, "d/"), 0u);
    // Gone from the service: d/x (and with it the folder d/) and y.
    peer->reset();
    // The reset took the bucket as well, so it is made again before the new key goes in. The
    // refresh then has to drop the old folder and object and keep z alone.
    ASSERT_TRUE(direct->createBucket(bucket.name));
    put(bucket, "z");
    EXPECT_EQ(keysOf(list(bucket.root, true)), (Keys{"z"}));
}

class Selection : public StorageTest {};

TEST_F(Selection, DropsRepeatsAndIdsBelowAnotherChosenFolder) {
    Bucket bucket = makeBucket("selection");
    for (const char* key : {"a/b/c/deep", "a/b/f", "a/g", "h"})
        put(bucket, key);
    list(bucket.root);
    uint32_t a = child(bucket.root, "a/");
    // Every level is listed before IDs are looked up in it, so the store knows the whole chain a/,
    // a/b/, a/b/c/ and deep. The selection is worked out from these parent links.
    list(a);
    uint32_t b = child(a, "a/b/");
    list(b);
    uint32_t c = child(b, "a/b/c/");
    list(c);
    const uint32_t f = child(b, "a/b/f"), g = child(a, "a/g"), h = child(bucket.root, "h");
    const uint32_t deep = child(c, "a/b/c/deep");

    // What is dropped does not depend on order: in {deep, a, h} the object comes before the folder
    // that holds it and still goes. What stays keeps the order of its first mention, so {h, g, h,
    // g} gives {h, g}.
    struct Case {
        const char* name;
        std::vector<uint32_t> ids;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"repeats keep the first", {h, g, h, g}, {h, g}},
        {"a folder and an object inside it", {deep, a, h}, {a, h}},
        {"nested folders", {c, b, f}, {b}},
        {"the root holds everything", {g, bucket.root, c}, {bucket.root}},
        {"siblings stay in order", {f, c, g}, {f, c, g}},
        {"nothing", {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<uint32_t> out;
        ASSERT_EQ(normalise_selection(out, k.ids.data(), k.ids.size()), 0);
        EXPECT_EQ(out, k.expected);
    }
    std::vector<uint32_t> out;
    // One unknown ID fails the call even though h in front of it is valid.
    const uint32_t missing[] = {h, 999999};
    EXPECT_EQ(normalise_selection(out, missing, 2), KorvanErrorKeyNotFound);
}

// A MIME callback that records its calls: paths, threads, overlaps.
struct MimeWatch {
    std::mutex lock;
    std::vector<std::string> paths;
    std::set<std::thread::id> threads;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
} mime;

void watchedMime(char** type, const char* path) {
    // fetch_add returns the value before the addition, so anything above zero means another call
    // has not left yet.
    if (mime.inside.fetch_add(1) > 0)
        ++mime.overlaps;
    {
        std::lock_guard<std::mutex> guard(mime.lock);
        mime.paths.emplace_back(path);
        mime.threads.insert(std::this_thread::get_id());
    }
    std::string name(path);
    *type = strdup(name.size() > 4 && name.substr(name.size() - 4) == ".txt" ? "text/plain"
                                                                            : "application/x-test");
    --mime.inside;
}

class Uploads : public StorageTest {
  protected:
    // The watch is one global object shared by the tests, so the traces of an earlier test are
    // removed first. inside needs no reset, as every call takes back its own increment.
    void SetUp() override {
        StorageTest::SetUp();
        {
            std::lock_guard<std::mutex> guard(mime.lock);
            mime.paths.clear();
            mime.threads.clear();
            mime.overlaps = 0;
        }
        set_mime_callback(watchedMime);
    }
};

TEST_F(Uploads, PutsFilesAndTreesWithTypesMetadataAndCannedAcl) {
    Bucket bucket = makeBucket("uploads");
    put(bucket, "docs/old.txt", "old");
    list(bucket.root);
    uint32_t docs = child(bucket.root, "docs/");
    // Listing the target folder first matters for the end of the test: the upload lists it again
    // afterwards, while a folder that was never listed is left alone, as the delimiter tests below
    // show.
    list(docs);
    TempDir local;
    const std::map<std::string, std::string> files = {
        {"f1.txt", "first file"},
        {"f2.bin", std::string("\0\1\2 binary \xff", 13)},
        {"tree/a.txt", "tree a"},
        {"tree/sub/b.txt", "tree b"},
        {"tree/sub/deeper/c.dat", std::string(70000, 'c')},
    };
    mkdir((local / "tree").c_str(), 0777);
    mkdir((local / "tree/sub").c_str(), 0777);
    mkdir((local / "tree/sub/deeper").c_str(), 0777);
    for (const auto& [name, content] : files)
        writeFile(local / name, content);
    // Thumbs.db and the two links made next are missing from the expected keys: the walk has to
    // skip them. The link "loop" leads back to the directory above the tree and would send a walk
    // that follows it round in circles; "out" would upload a file the user never chose.
    writeFile(local / "tree/Thumbs.db", "cache");
    writeFile(local / "secret", "outside the dropped tree");
    ASSERT_EQ(symlink("..", (local / "tree/loop").c_str()), 0);
    ASSERT_EQ(symlink((local / "secret").c_str(), (local / "tree/sub/out").c_str()), 0);

    // tree/a.txt is named by itself although the tree already contains it, and must still go up
    // once. The strings are kept in variables because the array below holds pointers into them.
    const std::string f1 = local / "f1.txt", f2 = local / "f2.bin", tree = local / "tree",
                      nested = local / "tree/a.txt";
    const char* paths[] = {f1.c_str(), f2.c_str(), tree.c_str(), nested.c_str()};
    char color[] = "Color", blue[] = "blue";
    KorvanMetadataPair metadata[] = {{color, blue}};
    // The listings finished so far, so that the wait further down is for the one that follows the
    // upload and is not met by the listing made above.
    size_t relisted = countOf(KorvanNotifyObjectListFinished, docs);
    const int firstRequest = static_cast<int>(peer->requests().size());
    ASSERT_EQ(korvan_upload_files(paths, 4, metadata, 1, KorvanCannedACLPublicRead, docs, nullptr),
              0);
    // Every type was asked for during the call, on this thread, once per file.
    {
        // Looked at straight after the call and without waiting, which shows that the types were
        // asked for before it returned. Comparing both the number of calls and the number of
        // different paths with the five files rules out repeated and missing ones.
        std::lock_guard<std::mutex> guard(mime.lock);
        EXPECT_EQ(mime.paths.size(), files.size());
        EXPECT_EQ(std::set<std::string>(mime.paths.begin(), mime.paths.end()).size(),
                  files.size());
        EXPECT_EQ(mime.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_EQ(mime.overlaps.load(), 0);
    }
    ASSERT_TRUE(Recorder::instance().waitFor(
        [&] { return countOf(KorvanNotifyObjectListFinished, docs) > relisted; }));
    ASSERT_TRUE(waitForOperations());

    // The target folder's key goes in front of each path relative to the chosen item, so
    // tree/sub/b.txt becomes "docs/tree/sub/b.txt". Both lists are sorted because uploads may end
    // in any order.
    Keys expected = {"docs/old.txt"};
    for (const auto& [name, content] : files)
        expected.push_back("docs/" + name);
    std::sort(expected.begin(), expected.end());
    Keys onPeer = direct->keys(bucket.name);
    std::sort(onPeer.begin(), onPeer.end());
    EXPECT_EQ(onPeer, expected);
    for (const auto& [name, content] : files) {
        std::string body;
        ASSERT_TRUE(direct->get(bucket.name, "docs/" + name, &body)) << name;
        EXPECT_EQ(body, content) << name;
    }
    for (const MotoRequest& request : peer->requests()) {
        if (request.seq < firstRequest || request.method != "PUT")
            continue;
        SCOPED_TRACE(request.path);
        // The path is recorded as it was sent, with "." escaped, so a text file is recognised by
        // "%2Etxt". The bodies and headers are checked per request because uploads run side by
        // side and could mix them up.
        bool text = request.path.find("%2Etxt") != std::string::npos;
        EXPECT_EQ(request.header("content-type"), text ? "text/plain" : "application/x-test");
        EXPECT_EQ(request.header("x-amz-acl"), "public-read");
        EXPECT_EQ(request.header("x-amz-meta-color"), "blue");
        EXPECT_EQ(request.signature, "ok");
    }
    // The target folder was listed again: the new folder and files are in.
    EXPECT_EQ(keysOf(rowsOf(KorvanTableObjects, docs)),
              (Keys{"docs/f1.txt", "docs/f2.bin", "docs/old.txt", "docs/tree/ (folder)"}));
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

struct UploadDelimiterCase {
    const char* name;
    const char* delimiter;
    Keys keys;
};

class UploadKeys : public Uploads, public ::testing::WithParamInterface<UploadDelimiterCase> {};

// The local parts "photos", "2008" and "a.jpg" are joined with the bucket's delimiter: "|" gives
// "photos|2008|a.jpg". With "." as the joiner, the dots inside the file names would look like
// level boundaries.
TEST_P(UploadKeys, NeverJoinTwoFilesIntoOneKey) {
    Bucket bucket = makeBucket("keys", GetParam().delimiter);
    TempDir local;
    mkdir((local / "photos").c_str(), 0777);
    mkdir((local / "photos/2008").c_str(), 0777);
    writeFile(local / "photos/2008/a.jpg", "a");
    writeFile(local / "photos/b.c", "b");
    const std::string photos = local / "photos";
    const char* paths[] = {photos.c_str()};
    ASSERT_EQ(korvan_upload_files(paths, 1, nullptr, 0, KorvanCannedACLPrivate, bucket.root,
                                  nullptr),
              0);
    ASSERT_TRUE(waitForOperations());
    Keys onPeer = direct->keys(bucket.name);
    std::sort(onPeer.begin(), onPeer.end());
    EXPECT_EQ(onPeer, GetParam().keys);
    // The root was never listed, so nothing listed it afterwards.
    EXPECT_EQ(countOf(KorvanNotifyObjectListStarted, bucket.root), 0u);
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

// The same bytes give the same ETag, so the second upload must not replace the record, but its
// date has to move on. That makes exactly one list-changed notification.
TEST_F(Uploads, TheSameBytesUploadedAgainKeepTheirRecordWithTheNewDate) {
    Bucket bucket = makeBucket("again");
    list(bucket.root);
    TempDir local;
    writeFile(local / "same.txt", "the same bytes");
    const std::string path = local / "same.txt";
    const char* paths[] = {path.c_str()};
    ASSERT_EQ(korvan_upload_files(paths, 1, nullptr, 0, 0, bucket.root, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    const std::vector<Row> first = rowsOf(KorvanTableObjects, bucket.root);
    ASSERT_EQ(keysOf(first), (Keys{"same.txt"}));
    ASSERT_GT(first[0].lastModified, 0);

    // A later second on the service's clock, then the same bytes again; the
    // upload lists the folder afterwards.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Dates have a resolution of one second, so an upload within the same second would carry the
    // same date and nothing would change. The loop follows the peer's clock, not the local one,
    // since the peer sets the date.
    while (peer->clock() <= first[0].lastModified &&
           std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(peer->clock(), first[0].lastModified);
    Recorder::instance().clear();
    ASSERT_EQ(korvan_upload_files(paths, 1, nullptr, 0, 0, bucket.root, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    ASSERT_GE(countOf(KorvanNotifyObjectListFinished, bucket.root), 1u);
    const std::vector<Row> again = rowsOf(KorvanTableObjects, bucket.root);
    ASSERT_EQ(keysOf(again), (Keys{"same.txt"}));
    EXPECT_EQ(again[0].id, first[0].id);
    EXPECT_EQ(again[0].etag, first[0].etag);
    EXPECT_GT(again[0].lastModified, first[0].lastModified);
    EXPECT_EQ(countOf(KorvanNotifyObjectListChanged, bucket.root), 1u);
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

TEST_F(Uploads, TwoDirectoriesOfOneNameNeverWriteTheSameKeys) {
    Bucket bucket = makeBucket("same-keys");
    TempDir local;
    // The parents stand before their subdirectories because mkdir makes one level at a time.
    for (const char* dir : {"u", "u/photos", "v", "v/photos"})
        mkdir((local / dir).c_str(), 0777);
    writeFile(local / "u/photos/a.jpg", "first");
    writeFile(local / "v/photos/a.jpg", "second");
    writeFile(local / "v/photos/b.jpg", "only");
    const std::string u = local / "u/photos";
    const std::string v = local / "v/photos/"; // a trailing "/" keeps the name
    // Both directories lead to the prefix "photos/". The one named first gets "photos/a.jpg"; the
    // second one's a.jpg is left out and reported with its key and its local path, while its b.jpg
    // meets no rival and goes up.
    const char* paths[] = {u.c_str(), v.c_str()};
    ASSERT_EQ(korvan_upload_files(paths, 2, nullptr, 0, KorvanCannedACLPrivate, bucket.root,
                                  nullptr),
              0);
    ASSERT_TRUE(waitForOperations());
    Keys onPeer = direct->keys(bucket.name);
    std::sort(onPeer.begin(), onPeer.end());
    EXPECT_EQ(onPeer, (Keys{"photos/a.jpg", "photos/b.jpg"}));
    std::string body;
    ASSERT_TRUE(direct->get(bucket.name, "photos/a.jpg", &body));
    EXPECT_EQ(body, "first");
    const Keys texts = messageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"photos/a.jpg\""), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("v/photos/a.jpg"), std::string::npos) << texts[0];
}

INSTANTIATE_TEST_SUITE_P(
    Delimiters, UploadKeys,
    ::testing::Values(
        UploadDelimiterCase{"slash", "/", {"photos/2008/a.jpg", "photos/b.c"}},
        UploadDelimiterCase{"bar", "|", {"photos|2008|a.jpg", "photos|b.c"}},
        // "." is in the names and "" separates nothing: "/" joins the parts.
        UploadDelimiterCase{"dot", ".", {"photos/2008/a.jpg", "photos/b.c"}},
        UploadDelimiterCase{"none", "", {"photos/2008/a.jpg", "photos/b.c"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Uploads, AFileThatShrinksWhileItIsSentFailsClearly) {
    Bucket bucket = makeBucket("shrink");
    TempDir local;
    const std::string path = local / "big.bin";
    writeFile(path, std::string(256 * 1024, 'z'));
    // Cut the file once its item has opened it (its activity comes in).
    std::atomic<bool> cut{false};
    Recorder::instance().onNotification = [&](int id, uint32_t value) {
        // The value is the parent under which the activity list changed. Zero is the top level,
        // where the batch itself appears, so the first other value is an item of the batch. The
        // exchange makes the cut happen once even if notifications come from several threads.
        if (id == KorvanNotifyActivityListChanged && value != 0 && !cut.exchange(true)) {
            EXPECT_EQ(truncate(path.c_str(), 100), 0);
        }
    };
    const char* paths[] = {path.c_str()};
    ASSERT_EQ(korvan_upload_files(paths, 1, nullptr, 0, 0, bucket.root, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_TRUE(cut.load());
    Keys texts = messageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("became shorter"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(path), std::string::npos) << texts[0];
    // The peer keeps whatever a cut-off request brought; not one byte of
    // the shortened file went out as if it were the whole file.
    std::string body;
    // Whether the object exists depends on how far the broken request got, so both outcomes are
    // accepted. If it does exist, it must be empty.
    if (direct->get(bucket.name, "big.bin", &body)) {
        EXPECT_TRUE(body.empty());
    }
}

// Both errors come back from the call itself, so there is nothing to wait for. A path that cannot
// be examined also leaves a message, and an unknown target folder fails even though the file is
// there.
TEST_F(Uploads, AMissingPathFailsTheStart) {
    Bucket bucket = makeBucket("missing");
    TempDir local;
    const std::string path = local / "nothing";
    const char* paths[] = {path.c_str()};
    EXPECT_EQ(korvan_upload_files(paths, 1, nullptr, 0, 0, bucket.root, nullptr), KorvanErrorStat);
    EXPECT_EQ(messageTexts(), (Keys{"Stat failed."}));
    const uint32_t gone = 999999;
    writeFile(local / "f", "f");
    const std::string file = local / "f";
    paths[0] = file.c_str();
    EXPECT_EQ(korvan_upload_files(paths, 1, nullptr, 0, 0, gone, nullptr), KorvanErrorKeyNotFound);
}

class UploadLimit : public RawStorageTest {};

TEST_F(UploadLimit, NeverMoreThanFiveFilesAtOnce) {
    Bucket bucket = insertBucket("limit");
    TempDir local;
    mkdir((local / "many").c_str(), 0777);
    for (int i = 0; i < 8; ++i)
        writeFile(local / ("many/f" + std::to_string(i)), std::to_string(i));
    // The answers are held until "go" is released, so the first uploads stay unfinished and keep
    // their places in the batch. A sixth request would show that the limit is not kept.
    RawAnswer stalled = RawAnswer::text(200, "");
    stalled.stall = RawStall{-1, 0, "go"};
    raw->setAnswers({stalled}, true);
    const std::string many = local / "many";
    const char* paths[] = {many.c_str()};
    ASSERT_EQ(korvan_upload_files(paths, 1, nullptr, 0, 0, bucket.root, nullptr), 0);
    ASSERT_EQ(raw->waitForRequests(5).size(), 5u);

    KorvanRecord* batches = nullptr;
    size_t count = 0;
    // Parent 0 gives the top-level activities, here the one batch, and the batch's ID gives its
    // items. Of eight files just five have an item, so waiting files have no activity yet.
    ASSERT_EQ(korvan_get_records(&batches, &count, KorvanTableActivities, 0, nullptr), 0);
    ASSERT_EQ(count, 1u);
    uint32_t batch = batches[0].id;
    korvan_free_records(batches, count);
    KorvanRecord* items = nullptr;
    ASSERT_EQ(korvan_get_records(&items, &count, KorvanTableActivities, batch, nullptr), 0);
    korvan_free_records(items, count);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(raw->requests().size(), 5u);

    raw->release("go");
    ASSERT_TRUE(waitForOperations());
    // Counts different targets: all eight files went up after the release, the last three having
    // taken over freed places.
    std::set<std::string> targets;
    for (const RawRequest& request : raw->requests()) {
        EXPECT_EQ(request.method, "PUT");
        targets.insert(request.target);
    }
    EXPECT_EQ(targets.size(), 8u);
}

using Tree = std::map<std::string, std::string>;

class Downloads : public StorageTest {
  protected:
    // Downloads the ids into directory and waits for the whole batch.
    void download(const std::vector<uint32_t>& ids, const std::string& directory) {
        // An assertion in this helper ends the helper and marks the test as failed, but the test
        // goes on; the checks behind the call then report what is missing.
        ASSERT_EQ(korvan_download_objects(ids.data(), ids.size(), directory.c_str(), nullptr), 0);
        ASSERT_TRUE(waitForOperations());
    }
    size_t requestsFor(const std::string& method, const std::string& path) {
        size_t n = 0;
        for (const MotoRequest& request : peer->requests())
            n += request.method == method && request.path == path;
        return n;
    }
};

TEST_F(Downloads, RecreatesAFolderByteExactInANewDirectory) {
    Bucket bucket = makeBucket("downloads");
    // The length is given because the text begins with a zero byte, at which a string built from a
    // plain literal would end.
    const std::string binary("\0\xff\x10 bytes \r\n", 13);
    put(bucket, "a/b/x/y.txt", "y text");
    put(bucket, "a/b/z.bin", binary);
    put(bucket, "a/b/m/", "");
    put(bucket, "a/top", std::string(300000, 't'));
    ASSERT_TRUE(direct->put(bucket.name, "a/b/meta.txt", "with metadata", {{"Color", "blue"}}));
    list(bucket.root);
    uint32_t a = child(bucket.root, "a/");
    list(a);
    uint32_t b = child(a, "a/b/");
    list(b);
    // Every folder on the way is listed, because child() needs the records of the level it looks
    // in. The folder "a/b/x/" is itself known from the listing of "a/b/".
    list(child(b, "a/b/x/"));
    uint32_t y = child(child(b, "a/b/x/"), "a/b/x/y.txt");
    uint32_t top = child(a, "a/top");
    uint32_t meta = child(b, "a/b/meta.txt");
    ASSERT_NE(y, 0u);
    Recorder::instance().clear();

    TempDir sandbox;
    // None of these three directories exists; the download has to create the whole chain.
    const std::string target = sandbox / "not/yet/there";
    // y lies inside b and is downloaded once, with b; b twice counts once.
    download({b, y, top, b}, target);
    // Local paths start at the chosen item and not at the bucket's root: "a/b/x/y.txt", fetched as
    // part of "a/b/", lands at "b/x/y.txt", and "a/top" lands at "top".
    EXPECT_EQ(treeOf(target), (Tree{{"b/", ""},
                                    {"b/m/", ""},
                                    {"b/meta.txt", "with metadata"},
                                    {"b/x/", ""},
                                    {"b/x/y.txt", "y text"},
                                    {"b/z.bin", binary},
                                    {"top", std::string(300000, 't')}}));
    EXPECT_EQ(requestsFor("GET", "/a%2Fb%2Fx%2Fy%2Etxt"), 1u);
    EXPECT_EQ(requestsFor("GET", "/a%2Fb%2Fm%2F"), 0u); // a marker is a directory
    // The object's metadata headers made no records.
    EXPECT_FALSE(store_has_child_set(KorvanTableMetadata, meta));
    EXPECT_EQ(countOf(KorvanNotifyMetaListChanged, meta), 0u);
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

TEST_F(Downloads, HostileKeysStayInsideTheChosenDirectory) {
    Bucket bucket = makeBucket("hostile");
    // "a/../../x", "../y" and "/abs" would leave the target directory. "m/" has content but still
    // becomes a directory, because its key ends in the delimiter.
    for (const char* key : {"a/../../x", "../y", "/abs", "m/", "p/b", "q/b", "ok.txt"})
        put(bucket, key, std::string("body of ") + key);
    list(bucket.root);
    TempDir sandbox;
    const std::string target = sandbox / "dl";

    download({bucket.root}, target);
    // The whole sandbox is compared, not just "dl", so a file that had escaped to the level beside
    // it would show up. The one message names a single key and counts the others: three keys
    // without a place make "2 more".
    EXPECT_EQ(treeOf(sandbox.path()), (Tree{{"dl/", ""},
                                            {"dl/m/", ""},
                                            {"dl/ok.txt", "body of ok.txt"},
                                            {"dl/p/", ""},
                                            {"dl/p/b", "body of p/b"},
                                            {"dl/q/", ""},
                                            {"dl/q/b", "body of q/b"}}));
    Keys texts = messageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("no place inside the chosen directory"), std::string::npos);
    EXPECT_NE(texts[0].find("2 more"), std::string::npos) << texts[0];

    // p/b and q/b, chosen as objects, both want "b": one is written, the
    // other is reported and not written over it.
    Recorder::instance().clear();
    const std::string flat = sandbox / "flat";
    // The two folders were downloaded but never listed into the store, so they are listed here
    // before their objects can be chosen.
    list(child(bucket.root, "p/"));
    list(child(bucket.root, "q/"));
    download({child(child(bucket.root, "p/"), "p/b"), child(child(bucket.root, "q/"), "q/b")},
             flat);
    EXPECT_EQ(treeOf(flat), (Tree{{"b", "body of p/b"}}));
    texts = messageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"q/b\" was not downloaded"), std::string::npos) << texts[0];
}

// Two planted links are met in different ways. The one in the place of the folder leads to a
// directory outside, and the object below it fails to open. The one in the place of the file is
// replaced, and what it pointed to stays "untouched".
TEST_F(Downloads, LinksPlantedInsideTheDirectoryAreNotFollowed) {
    Bucket bucket = makeBucket("links");
    put(bucket, "in/secret.txt", "downloaded");
    put(bucket, "file.txt", "downloaded");
    list(bucket.root);
    TempDir sandbox;
    TempDir outside;
    mkdir((sandbox / "dl").c_str(), 0777);
    ASSERT_EQ(symlink(outside.path().c_str(), (sandbox / "dl/in").c_str()), 0);
    writeFile(outside / "target", "untouched");
    ASSERT_EQ(symlink((outside / "target").c_str(), (sandbox / "dl/file.txt").c_str()), 0);

    download({child(bucket.root, "file.txt")}, sandbox / "dl");
    download({child(bucket.root, "in/")}, sandbox / "dl");
    EXPECT_EQ(treeOf(outside.path()), (Tree{{"target", "untouched"}}));
    // The link at the file's place was replaced by the file.
    EXPECT_EQ(readFile(sandbox / "dl/file.txt"), "downloaded");
    EXPECT_EQ(messageTexts(), (Keys{"Failed to open file."}));
}

// One object on a raw peer, whose download is answered as the case says.
struct FailureCase {
    const char* name;
    RawAnswer answer;
    bool cancel;         // cancel the batch while the answer stalls
    const char* message; // in the one message reported, if any
};

class DownloadFailures : public RawStorageTest,
                         public ::testing::WithParamInterface<FailureCase> {};

// A listing with one object of the given size, on a single page. The size is a parameter so that
// it can match the length the download answers with, or exceed 32 bits.
std::string listingOf(const std::string& key, size_t size) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
           "<Name>failing</Name><Prefix></Prefix><Marker></Marker><IsTruncated>false</IsTruncated>"
           "<Contents><Key>" + key + "</Key><LastModified>2008-05-06T14:07:03.000Z</LastModified>"
           "<ETag>&quot;e&quot;</ETag><Size>" + std::to_string(size) + "</Size></Contents>"
           "</ListBucketResult>";
}

// The existing local file is the thing to protect: an answer is never written over it before it
// has arrived whole. Comparing the directory's complete tree also shows that no temporary file is
// left beside it.
TEST_P(DownloadFailures, LeaveTheExistingFileAndNothingPartial) {
    Bucket bucket = insertBucket("failing");
    // The listing ends its connection, so the download comes on a fresh one:
    // a kept connection that the peer drops would be tried again.
    RawAnswer listing = RawAnswer::text(200, listingOf("kept.txt", 200000), "application/xml");
    listing.close = true;
    raw->setRoute("GET", "/", {listing}, true);
    raw->setRoute("GET", "/kept%2Etxt", {GetParam().answer}); // keys go out escaped
    list(bucket.root);
    TempDir dl;
    writeFile(dl / "kept.txt", "precious");
    const uint32_t ids[] = {child(bucket.root, "kept.txt")};
    ASSERT_EQ(korvan_download_objects(ids, 1, dl.path().c_str(), nullptr), 0);
    if (GetParam().cancel) {
        // The object's own GET is the third request. Waiting for it makes sure the download is
        // under way before the cancellation, which goes to the batch, the one activity at the top
        // level.
        ASSERT_EQ(raw->waitForRequests(3).size(), 3u);
        KorvanRecord* batches = nullptr;
        size_t count = 0;
        ASSERT_EQ(korvan_get_records(&batches, &count, KorvanTableActivities, 0, nullptr), 0);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(korvan_cancel_operation(batches[0].id, nullptr), 0);
        korvan_free_records(batches, count);
    }
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(treeOf(dl.path()), (Tree{{"kept.txt", "precious"}}));
    std::vector<RawRequest> requests = raw->requests();
    // Exactly three requests, so none of these failures leads to another try. The answer's origin
    // confirms that the third was met by the case's route and not by a default.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].answeredBy, "route GET /kept%2Etxt");
    // A failure is reported; a cancellation is not.
    Keys texts = messageTexts();
    ASSERT_EQ(texts.size(), GetParam().message ? 1u : 0u);
    if (GetParam().message) {
        EXPECT_NE(texts[0].find(GetParam().message), std::string::npos) << texts[0];
    }
}

// The body has the listed length, but the rest of it waits for a "go" that this test does not
// give. The download can therefore end by the cancellation and not by completing.
RawAnswer stalledBody() {
    RawAnswer answer = RawAnswer::text(200, std::string(200000, 's'), "application/octet-stream");
    answer.stall = RawStall{1000, 0, "go"};
    return answer;
}

// Announces 200000 bytes and sends 1000, so libcurl sees the connection end before the promised
// length.
RawAnswer cutOffBody() {
    RawAnswer answer = RawAnswer::text(200, std::string(1000, 'c'), "application/octet-stream");
    answer.contentLength = 200000;
    return answer;
}

RawAnswer dropped() {
    RawAnswer answer;
    answer.drop = true;
    return answer;
}

// If the answer has an error document, the message is the service's own text. Without a usable one
// the HTTP status is reported. In the undecodable case the byte 0x81 opens a two-byte Shift_JIS
// character that "<" cannot complete, so the parser fails. The cancelled case has no message to
// look for.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadFailures,
    ::testing::Values(
        FailureCase{"missing", RawAnswer::text(404,
                                               "<Error><Code>NoSuchKey</Code><Message>The "
                                               "specified key does not exist.</Message></Error>",
                                               "application/xml"),
                    false, "The specified key does not exist."},
        FailureCase{"status_without_body", RawAnswer::text(500, ""), false,
                    "HTTP status"},
        FailureCase{"web_page_without_location",
                    RawAnswer::text(302, "<html><body>Moved</body></html>", "text/html"), false,
                    "HTTP status 302"},
        FailureCase{"no_error_document", RawAnswer::text(403, "<Nothing/>", "application/xml"),
                    false, "HTTP status 403"},
        FailureCase{"undecodable_error",
                    RawAnswer::text(403,
                                    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
                                    "<Error><Code>AccessDenied\x81</Code></Error>",
                                    "application/xml"),
                    false, "XML error"},
        FailureCase{"cut_off", cutOffBody(), false, "Failed to perform request."},
        FailureCase{"dropped", dropped(), false, "Failed to perform request."},
        FailureCase{"cancelled", stalledBody(), true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

class AccountRemoval : public RawStorageTest {};

// The batch itself is filed under the account, not only its items: none of
// them goes on to find its records gone.
TEST_F(AccountRemoval, CancelsADownloadBatchWhole) {
    Bucket bucket = insertBucket("removed");
    // More objects than a batch runs at once: two wait for a free slot.
    std::string listing = "<ListBucketResult><IsTruncated>false</IsTruncated>";
    // Every download answer is held, so the running items stay in flight while the account is
    // removed.
    RawAnswer held = RawAnswer::text(200, "x", "application/octet-stream");
    held.stall = RawStall{-1, 0, "go"};
    const Keys keys = {"a", "b", "c", "d", "e", "f", "g"};
    for (const std::string& key : keys) {
        listing += "<Contents><Key>" + key + "</Key><ETag>e</ETag><Size>1</Size></Contents>";
        raw->setRoute("GET", "/" + key, {held}, true);
    }
    listing += "</ListBucketResult>";
    raw->setRoute("GET", "/", {RawAnswer::text(200, listing, "application/xml")}, true);
    list(bucket.root);
    std::vector<uint32_t> ids;
    for (const std::string& key : keys)
        ids.push_back(child(bucket.root, key));
    TempDir dl;
    const size_t before = raw->requests().size();
    ASSERT_EQ(korvan_download_objects(ids.data(), ids.size(), dl.path().c_str(), nullptr), 0);
    // The five running downloads have to be at the peer before the account goes. The two others
    // are then still waiting for a place, which is the state this test is about.
    ASSERT_GE(raw->waitForRequests(before + 5).size(), before + 5);
    Recorder::instance().clear();
    ASSERT_EQ(korvan_account_remove(account, nullptr), 0);
    // Released after the removal, so answers arrive for items that are already cancelled. Neither
    // they nor the two waiting objects may report anything.
    raw->release("go");
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(messageTexts(), Keys{});
}

TEST_F(Downloads, AChosenObjectDeletedMeanwhileIsReported) {
    Bucket bucket = makeBucket("vanished");
    put(bucket, "gone.txt", "g");
    put(bucket, "kept.txt", "k");
    list(bucket.root);
    const uint32_t ids[] = {child(bucket.root, "gone.txt"), child(bucket.root, "kept.txt")};
    // Deleted at the service behind the program's back, so the store still has the record and the
    // ID stays valid for the call. The missing object is reported by key and does not keep the
    // other from being downloaded.
    ASSERT_TRUE(direct->del(bucket.name, "gone.txt"));
    TempDir dl;
    ASSERT_EQ(korvan_download_objects(ids, 2, dl.path().c_str(), nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(treeOf(dl.path()), (Tree{{"kept.txt", "k"}}));
    const Keys texts = messageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"gone.txt\" was not found"), std::string::npos) << texts[0];
}

TEST_F(Downloads, HardNamesRoundTripThroughUploadListingAndDownload) {
    Bucket bucket = makeBucket("corpus");
    // Each name could be changed by one step of the way: "%41%2F%2e%2e" would become "A/.." if it
    // were decoded once too often, "+" could turn into a space, and "?query" or "#hash" could cut
    // off the URL.
    const Keys names = {
        "space name.txt", " leading space", "trailing dot.", "100%.txt", "%41%2F%2e%2e",
        "a+b=c&d;e", "#hash", "?query", "quote'\"double", "back\\slash", "tab\there",
        "\xC3\xBCmlaut-\xC3\x9F", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
        "emoji \xF0\x9F\x98\x80", "-dash", "~tilde", "*star[0]{1}<2>|3", "..dots..",
        "CON", std::string(200, 'n')};
    TempDir local;
    mkdir((local / "corpus").c_str(), 0777);
    mkdir((local / "corpus/dir with space").c_str(), 0777);
    Tree expected = {{"corpus/", ""}, {"corpus/dir with space/", ""}};
    for (size_t i = 0; i < names.size(); ++i) {
        // The content holds the index and the name, so two files swapped on the way would be
        // noticed.
        std::string content = "content " + std::to_string(i) + " of " + names[i];
        writeFile(local / ("corpus/" + names[i]), content);
        expected["corpus/" + names[i]] = content;
    }
    writeFile(local / "corpus/dir with space/inner \xC3\xA9", "inner");
    expected["corpus/dir with space/inner \xC3\xA9"] = "inner";
    const std::string corpus = local / "corpus";
    const char* paths[] = {corpus.c_str()};
    ASSERT_EQ(korvan_upload_files(paths, 1, nullptr, 0, 0, bucket.root, nullptr), 0);
    ASSERT_TRUE(waitForOperations());

    list(bucket.root);
    uint32_t folder = child(bucket.root, "corpus/");
    Keys listed = keysOf(list(folder));
    Keys wanted = {"corpus/dir with space/ (folder)"};
    for (const std::string& name : names)
        wanted.push_back("corpus/" + name);
    // Sorted by bytes to match the order in which keysOf gives the listed rows; the folder entry
    // takes its place among the files.
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(listed, wanted);

    TempDir dl;
    ASSERT_EQ(korvan_download_objects(&folder, 1, dl.path().c_str(), nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(treeOf(dl.path()), expected);
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

class Deletes : public StorageTest {};

// An object has no children to list, so the request is refused at once: nothing goes to the peer,
// and the store gets no child set that would make the object look like a listed folder.
TEST_F(ObjectListing, AnObjectIsNoParentToList) {
    Bucket bucket = makeBucket("parents");
    put(bucket, "file");
    list(bucket.root);
    const uint32_t object = child(bucket.root, "file");
    const size_t before = peer->requests().size();
    KorvanRecord* records = nullptr;
    size_t count = 0;
    EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableObjects, object, nullptr),
              KorvanErrorInvalidArgument);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(peer->requests().size(), before);
    EXPECT_FALSE(store_has_child_set(KorvanTableObjects, object));
}

TEST_F(Deletes, DeleteEverythingBelowAndListTheParentsAgain) {
    Bucket bucket = makeBucket("deletes");
    for (const char* key : {"d/x/1", "d/x/2", "d/y", "e/3", "e/4", "e/5", "keep"})
        put(bucket, key);
    list(bucket.root);
    uint32_t d = child(bucket.root, "d/");
    uint32_t e = child(bucket.root, "e/");
    list(d);
    list(e);
    // d/y lies below the chosen d/ and so adds nothing. The deletion covers d/ with its three
    // objects and two of the three in e/, leaving "e/5" and "keep".
    const std::vector<uint32_t> ids = {child(e, "e/3"), d, child(d, "d/y"), child(e, "e/4")};
    Recorder::instance().clear();
    ASSERT_EQ(korvan_delete_objects(ids.data(), ids.size(), nullptr), 0);
    // Both parents are listed again after the deletion, and waiting for both finishes is needed
    // before their rows are compared. If the wait fails, the first message is shown as a hint.
    ASSERT_TRUE(Recorder::instance().waitFor([&] {
        return countOf(KorvanNotifyObjectListFinished, bucket.root) > 0 &&
               countOf(KorvanNotifyObjectListFinished, e) > 0;
    })) << (messageTexts().empty() ? "" : messageTexts()[0]);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(direct->keys(bucket.name), (Keys{"e/5", "keep"}));
    // The parents were listed once each: the root (of d/) and e/ (of both
    // of its objects, though e/ lies in the root: listing the root does
    // not list e/).
    EXPECT_EQ(countOf(KorvanNotifyObjectListStarted, bucket.root), 1u);
    EXPECT_EQ(countOf(KorvanNotifyObjectListStarted, e), 1u);
    EXPECT_EQ(countOf(KorvanNotifyObjectListStarted, d), 0u);
    EXPECT_EQ(keysOf(rowsOf(KorvanTableObjects, bucket.root)), (Keys{"e/ (folder)", "keep"}));
    EXPECT_EQ(keysOf(rowsOf(KorvanTableObjects, e)), (Keys{"e/5"}));
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
    // An empty selection is a success, and a null pointer is accepted with a count of zero.
    EXPECT_EQ(korvan_delete_objects(nullptr, 0, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
}

class Metadata : public StorageTest {
  protected:
    // The object's metadata records once a read of them has finished.
    std::vector<Row> readMetadata(uint32_t objectId, bool refresh) {
        // Taken before the read starts, so that the finish of an earlier read of the same object
        // does not satisfy the wait.
        size_t finished = countOf(KorvanNotifyMetaListFinished, objectId);
        if (refresh) {
            EXPECT_EQ(korvan_refresh_records(KorvanTableMetadata, objectId, nullptr), 0);
        } else {
            KorvanRecord* records = nullptr;
            size_t count = 0;
            EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableMetadata, objectId, nullptr),
                      0);
            // What this first call returns is given back unused: it shows the store as it is now,
            // while the result wanted here is there once the read has finished.
            korvan_free_records(records, count);
        }
        EXPECT_TRUE(Recorder::instance().waitFor(
            [&] { return countOf(KorvanNotifyMetaListFinished, objectId) > finished; }));
        EXPECT_TRUE(waitForOperations());
        return rowsOf(KorvanTableMetadata, objectId);
    }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Keeps the order of the rows, which the expected lists rely on: names are in byte order, with
// capitals before small letters, as in "CamelCase", "UPPER", "lower".
Pairs pairsOf(const std::vector<Row>& rows) {
    Pairs pairs;
    for (const Row& row : rows)
        pairs.emplace_back(row.name, row.value);
    return pairs;
}

TEST_F(Metadata, ReadsNamesAndValuesAsSentAndKeepsThemWhenTheObjectIsGone) {
    Bucket bucket = makeBucket("metadata");
    ASSERT_TRUE(direct->put(bucket.name, "doc", "body",
                            {{"color", "blue"}, {"reviewed-by", "Jane Doe; j@example.com"}}));
    list(bucket.root);
    uint32_t doc = child(bucket.root, "doc");
    std::vector<Row> rows = readMetadata(doc, false);
    EXPECT_EQ(pairsOf(rows), (Pairs{{"color", "blue"}, {"reviewed-by", "Jane Doe; j@example.com"}}));

    // Another value replaces its record; an unchanged one keeps its id.
    ASSERT_TRUE(direct->put(bucket.name, "doc", "body",
                            {{"color", "green"}, {"reviewed-by", "Jane Doe; j@example.com"}}));
    std::vector<Row> again = readMetadata(doc, true);
    EXPECT_EQ(pairsOf(again),
              (Pairs{{"color", "green"}, {"reviewed-by", "Jane Doe; j@example.com"}}));
    // Metadata records are replaced one by one: color changed from "blue" to "green" and has a new
    // ID, while the other pair is the same as before and keeps its own.
    EXPECT_NE(again[0].id, rows[0].id);
    EXPECT_EQ(again[1].id, rows[1].id);

    // The object is gone: the answer is an error status without a body. It
    // is reported and the records stay.
    peer->reset();
    ASSERT_TRUE(direct->createBucket(bucket.name));
    Recorder::instance().clear();
    EXPECT_EQ(pairsOf(readMetadata(doc, true)), pairsOf(again));
    Keys texts = messageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("HTTP status"), std::string::npos) << texts[0];
}

class MetadataCase : public RawStorageTest {};

TEST_F(MetadataCase, NamesKeepTheCaseTheServiceSent) {
    Bucket bucket = insertBucket("cases");
    raw->setRoute("GET", "/", {RawAnswer::text(200, listingOf("obj", 1), "application/xml")});
    RawAnswer head = RawAnswer::text(200, "");
    // The prefix "x-amz-meta-" is recognised in any case, and the rest of the name is kept as it
    // came. "X-Amz-Metadata-Other" lacks the hyphen after "meta" and is no metadata. The spaces in
    // front of "padded" belong to the header's form and are dropped.
    head.headers = {{"X-Amz-Meta-CamelCase", "Mixed Value"},
                    {"x-amz-meta-lower", "v2"},
                    {"X-AMZ-META-UPPER", "  padded"},
                    {"X-Amz-Metadata-Other", "not metadata"},
                    {"Content-Length", "0"}};
    raw->setRoute("HEAD", "/obj", {head});
    list(bucket.root);
    uint32_t object = child(bucket.root, "obj");
    KorvanRecord* records = nullptr;
    size_t count = 0;
    ASSERT_EQ(korvan_get_records(&records, &count, KorvanTableMetadata, object, nullptr), 0);
    ASSERT_TRUE(Recorder::instance().waitFor(
        [&] { return countOf(KorvanNotifyMetaListFinished, object) > 0; }));
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(pairsOf(rowsOf(KorvanTableMetadata, object)),
              (Pairs{{"CamelCase", "Mixed Value"}, {"UPPER", "padded"}, {"lower", "v2"}}));
}

class LargeObjects : public RawStorageTest {};

TEST_F(LargeObjects, SizesOfFourGibibytesAndMoreKeepAllTheirBits) {
    Bucket bucket = insertBucket("large");
    // Larger than 4294967296, the number of values 32 bits can hold. A size cut to 32 bits would
    // come out as 705032704.
    const uint64_t listed = 5000000000ull;
    raw->setRoute("GET", "/", {RawAnswer::text(200, listingOf("huge", listed), "application/xml")});
    EXPECT_EQ(list(bucket.root).at(0).size, listed);

    // A sparse local file of 4.5 GiB goes out with its whole size; the peer
    // answers without reading the body.
    TempDir local;
    const std::string path = local / "sparse.bin";
    writeFile(path, "");
    // 4 GiB and 512 MiB make 4831838208 bytes. Cut to 32 bits this would be 536870912, a plausible
    // size, so the header is compared with the exact number.
    const uint64_t size = (4ull << 30) + (512ull << 20);
    // Extending the empty file with truncate makes a hole that reads as zeros, so the test does
    // not have to write 4.5 GiB.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
    RawAnswer early = RawAnswer::text(200, "");
    early.readBody = false;
    raw->setRoute("PUT", "/sparse%2Ebin", {early});
    const char* paths[] = {path.c_str()};
    ASSERT_EQ(korvan_upload_files(paths, 1, nullptr, 0, 0, bucket.root, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    size_t puts = 0;
    for (const RawRequest& request : raw->requests()) {
        if (request.method != "PUT")
            continue;
        ++puts;
        EXPECT_EQ(request.header("Content-Length"), std::to_string(size));
    }
    EXPECT_EQ(puts, 1u);
}

// A list page of the root folder: keys first to last of count.
std::string listPage(size_t first, size_t last, size_t count) {
    std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                       "<Name>reuse</Name><Prefix></Prefix><Marker></Marker><IsTruncated>";
    page += last < count ? "true" : "false";
    page += "</IsTruncated>";
    for (size_t i = first; i < last; ++i)
        page += "<Contents><Key>k" + std::to_string(1000 + i) +
                "</Key><LastModified>2008-05-06T14:07:03.000Z</LastModified>"
                "<ETag>&quot;e&quot;</ETag><Size>1</Size></Contents>";
    return page + "</ListBucketResult>";
}

// One listing of the root with one object of ETag "e".
std::string keptObjectPage(const char* date, const char* size, const char* owner) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                       "<Name>kept</Name><IsTruncated>false</IsTruncated><Contents><Key>k</Key>"
                       "<LastModified>") +
           date + "</LastModified><ETag>&quot;e&quot;</ETag><Size>" + size +
           "</Size><Owner><ID>" + owner + "</ID><DisplayName>" + owner +
           " name</DisplayName></Owner></Contents></ListBucketResult>";
}

struct ListedValuesCase {
    const char* what;
    const char* date;
    const char* size;
    const char* owner;
    size_t changes; // list-changed notifications of the listing
};

class ListedValues : public RawStorageTest {};

// A key listed again with its ETag keeps its record, which takes every
// value the service lists now, one change notification per value changed.
TEST_F(ListedValues, AKeptRecordTakesWhatTheListingGivesNow) {
    const ListedValuesCase cases[] = {
        {"first listing", "2008-05-06T14:07:03.000Z", "1", "o1", 1},
        {"the same again", "2008-05-06T14:07:03.000Z", "1", "o1", 0},
        {"a new date", "2009-01-02T03:04:05.000Z", "1", "o1", 1},
        {"everything new", "2010-01-02T03:04:05.000Z", "2", "o2", 4},
    };
    Bucket bucket = insertBucket("kept");
    uint32_t id = 0;
    for (const ListedValuesCase& c : cases) {
        SCOPED_TRACE(c.what);
        raw->setRoute("GET", "/",
                      {RawAnswer::text(200, keptObjectPage(c.date, c.size, c.owner),
                                       "application/xml")});
        Recorder::instance().clear();
        // The first case has no ID yet and makes an ordinary first listing; the later ones ask for
        // a refresh of the level that is already in the store.
        const std::vector<Row> rows = list(bucket.root, id != 0);
        ASSERT_EQ(keysOf(rows), (Keys{"k"}));
        if (id == 0)
            id = rows[0].id;
        EXPECT_EQ(rows[0].id, id);
        EXPECT_EQ(rows[0].etag, "\"e\"");
        std::tm parts{};
        // strptime reads up to the seconds and leaves ".000Z" over. The time is UTC, so timegm is
        // used; mktime would shift it by the local time zone.
        ASSERT_NE(strptime(c.date, "%Y-%m-%dT%H:%M:%S", &parts), nullptr);
        EXPECT_EQ(rows[0].lastModified, timegm(&parts));
        EXPECT_EQ(std::to_string(rows[0].size), c.size);
        EXPECT_EQ(rows[0].ownerId, c.owner);
        EXPECT_EQ(rows[0].ownerName, std::string(c.owner) + " name");
        EXPECT_EQ(countOf(KorvanNotifyObjectListChanged, bucket.root), c.changes);
        EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
    }
}

class ConnectionReuse : public RawStorageTest {};

TEST_F(ConnectionReuse, PagesBatchItemsAndLaterOperationsShareConnections) {
    Bucket bucket = insertBucket("reuse");
    std::vector<RawAnswer> pages;
    for (size_t first = 0; first < 9; first += 3)
        pages.push_back(RawAnswer::text(200, listPage(first, first + 3, 9), "application/xml"));
    // The three pages answer three requests for the same target in turn, so the order in the
    // vector is the order of the listing.
    raw->setRoute("GET", "/", pages, true);
    ASSERT_EQ(list(bucket.root).size(), 9u);
    std::vector<RawRequest> listing = raw->requests();
    ASSERT_EQ(listing.size(), 3u);
    // The pages of one listing follow each other and must not open a connection each.
    for (const RawRequest& request : listing)
        EXPECT_EQ(request.connection, listing[0].connection) << request.target;

    // Twenty small files, at most five at a time: at most five connections,
    // the listing's among them.
    TempDir local;
    mkdir((local / "small").c_str(), 0777);
    for (int i = 0; i < 20; ++i)
        writeFile(local / ("small/f" + std::to_string(i)), std::string(4096, 'a' + i % 26));
    raw->setAnswers({RawAnswer::text(200, "")}, true);
    const std::string small = local / "small";
    const char* paths[] = {small.c_str()};
    ASSERT_EQ(korvan_upload_files(paths, 1, nullptr, 0, 0, bucket.root, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    std::set<int> connections;
    size_t puts = 0;
    for (const RawRequest& request : raw->requests()) {
        if (request.method != "PUT")
            continue;
        ++puts;
        EXPECT_EQ(request.bodyLength, 4096);
        connections.insert(request.connection);
    }
    EXPECT_EQ(puts, 20u);
    // Without reuse there would be twenty connections, one per file. The next check shows that the
    // listing's connection, left over from an earlier operation, was taken into use again.
    EXPECT_LE(connections.size(), 5u);
    EXPECT_EQ(connections.count(listing[0].connection), 1u);
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

TEST_F(ConnectionReuse, AKeptConnectionThePeerDropsIsReplacedOnce) {
    Bucket bucket = insertBucket("reuse");
    raw->setRoute("GET", "/", {RawAnswer::text(200, listPage(0, 1, 1), "application/xml")}, true);
    ASSERT_EQ(list(bucket.root).size(), 1u);
    // The download goes out on the listing's connection, which the peer
    // closes without an answer: libcurl sends the GET once more on a new
    // connection, and the object arrives whole.
    const std::string content(300000, 'z');
    // The first request for the object is dropped without an answer and the second one gets the
    // content. The same drop on a fresh connection is a failure without a second try, as the
    // download failures above show.
    raw->setRoute("GET", "/k1000",
                  {dropped(), RawAnswer::text(200, content, "application/octet-stream")});
    TempDir dl;
    const uint32_t ids[] = {child(bucket.root, "k1000")};
    ASSERT_EQ(korvan_download_objects(ids, 1, dl.path().c_str(), nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(treeOf(dl.path()), (Tree{{"k1000", content}}));
    std::vector<RawRequest> gets;
    for (const RawRequest& request : raw->requests()) {
        if (request.target == "/k1000")
            gets.push_back(request);
    }
    // Two requests and no message: the user does not notice the repeat. The first went out on the
    // connection of the listing, the second on another one.
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].connection, raw->requests()[0].connection);
    EXPECT_NE(gets[1].connection, gets[0].connection);
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

struct ResendCase {
    const char* what;
    bool droppedAgain; // the peer drops the second one too
};

// The upload goes out on the listing's connection, which the peer closes
// without a byte of answer, not even the "100 Continue" that would let the
// body go: libcurl sends the upload again, whole, on a new connection. The
// service takes the same bytes twice as once, so that is a success; when
// the second answer is lost too, the user is told the upload may have been
// made.
TEST_F(ConnectionReuse, AnUploadOnAKeptConnectionThatDiesUnansweredIsSentAgainWhole) {
    const ResendCase cases[] = {{"answered the second time", false},
                                {"dropped the second time", true}};
    TempDir local;
    const std::string content(100000, 'u');
    writeFile(local / "big", content);
    // No answer and no "100 Continue" either, so not one byte comes back. That is the condition
    // under which libcurl takes the kept connection for dead and sends again.
    RawAnswer silent = dropped();
    silent.sendContinue = false;
    for (const ResendCase& c : cases) {
        SCOPED_TRACE(c.what);
        raw->reset();
        Bucket bucket = insertBucket("reuse");
        raw->setRoute("GET", "/", {RawAnswer::text(200, listPage(0, 1, 1), "application/xml")},
                      true);
        ASSERT_EQ(list(bucket.root).size(), 1u);
        // The connection left open by the listing. The first PUT has to arrive on it, since a drop
        // on a new connection would not be repeated.
        const int kept = raw->requests()[0].connection;
        raw->setRoute("PUT", "/big", {silent, c.droppedAgain ? silent : RawAnswer::text(200, "")});
        Recorder::instance().clear();
        const std::string path = local / "big";
        const char* paths[] = {path.c_str()};
        ASSERT_EQ(korvan_upload_files(paths, 1, nullptr, 0, 0, bucket.root, nullptr), 0);
        ASSERT_TRUE(waitForOperations());

        std::vector<RawRequest> puts;
        for (const RawRequest& request : raw->requests()) {
            if (request.method == "PUT")
                puts.push_back(request);
        }
        // Two and not three, even when the second one is dropped as well: that one ran on a new
        // connection, and such a failure is final.
        ASSERT_EQ(puts.size(), 2u);
        EXPECT_EQ(puts[0].connection, kept);
        EXPECT_NE(puts[1].connection, kept);
        // The second upload has to start again from the beginning of the file. A body that went on
        // from where the first had stopped would be shorter and have another hash.
        for (const RawRequest& put : puts) {
            EXPECT_TRUE(put.bodyComplete);
            EXPECT_EQ(put.bodyLength, static_cast<long long>(content.size()));
            EXPECT_EQ(put.bodySha256, puts[0].bodySha256);
        }
        // libcurl's text is asked for and not written out, so the comparison does not depend on
        // the wording of the installed version. The port is chosen at run time and is put in the
        // same way.
        const std::vector<std::string> lost = {
            "The answer to a change was lost: the change may have been made. " +
            std::string(curl_easy_strerror(CURLE_GOT_NOTHING)) +
            " (reuse.s3.localhost:" + std::to_string(raw->port()) + "). (rarIRA)"};
        EXPECT_EQ(messageTexts(), c.droppedAgain ? lost : std::vector<std::string>{});
        stop();
        start("s3.localhost:" + std::to_string(raw->port()), "AKIDRAW", "raw-secret");
    }
}

} // namespace
