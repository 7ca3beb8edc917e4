// Object operations against moto behind the signature check, through the
// public API: folders listed lazily into the store, selections, uploads,
// downloads, deletion and metadata.
#include "s3ops/selection.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvan::test;

namespace {

using Keys = std::vector<std::string>;

class ObjectListing : public StorageTest {};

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
    ASSERT_NE(child(bucket.root, "d/"), 0u);
    // Gone from the service: d/x (and with it the folder d/) and y.
    peer->reset();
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
    list(a);
    uint32_t b = child(a, "a/b/");
    list(b);
    uint32_t c = child(b, "a/b/c/");
    list(c);
    const uint32_t f = child(b, "a/b/f"), g = child(a, "a/g"), h = child(bucket.root, "h");
    const uint32_t deep = child(c, "a/b/c/deep");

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
    const uint32_t missing[] = {h, 999999};
    EXPECT_EQ(normalise_selection(out, missing, 2), KorvanErrorKeyNotFound);
}

} // namespace
