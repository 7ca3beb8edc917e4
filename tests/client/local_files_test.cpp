// Local files of transfers: cleaning chosen paths, the upload walk, opening
// files with their directories, and the link-safe download writer.
#include "support/recorder.h"
#include "support/temp_dir.h"
#include "files/local_file.h"
#include "files/upload_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using korvan::test::TempDir;

// The temporary stream is closed at the end of the statement, so the content is in the file before
// the next line of a test runs. Parent directories must exist already, since a stream does not
// create them.
void write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so tests compare with non-empty content
// where the file has to be there.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat looks at the name itself, so a link counts as existing even when its target is gone.
bool exists(const std::string& path) {
    struct stat s;
    return lstat(path.c_str(), &s) == 0;
}

// Shared by the tests below; each one that checks the count sets it to 0 just before the call it
// measures.
int mimeCalls = 0;
void fakeMime(char** type, const char* path) {
    ++mimeCalls;
    *type = strdup(std::string(path).find(".txt") != std::string::npos ? "text/plain" : "x/y");
}

// "C:/ab" stays although it begins with "C:/a": a path is nested only when a "/" follows the
// shared part. Equal paths are not nested in each other, so both copies of "C:/ab" are kept.
TEST(NormaliseUploadPaths, DropsEmptyAndNestedPathsKeepingOrder) {
    const char* paths[] = {"C:/a", "C:/a/b.txt", "", "C:/ab", "C:/a/c/d", "C:/ab"};
    std::vector<const char*> kept = normalise_upload_paths(paths, 6);
    // Copied into strings because comparing const char* values would compare addresses.
    std::vector<std::string> names(kept.begin(), kept.end());
    EXPECT_EQ(names, (std::vector<std::string>{"C:/a", "C:/ab", "C:/ab"}));
}

// The skipped names are those ending in "Thumbs.db" with that exact case, so "MyThumbs.db" is left
// out and "thumbs.db" is kept. The empty directory adds no entry.
TEST(BuildUploadList, WalksFilesWithTypesAndSkipsThumbnailCaches) {
    TempDir dir;
    mkdir((dir / "photos").c_str(), 0777);
    mkdir((dir / "photos/2008").c_str(), 0777);
    mkdir((dir / "photos/empty").c_str(), 0777);
    write(dir / "photos/2008/a.jpg", "jpeg");
    write(dir / "photos/notes.txt", "hello");
    write(dir / "photos/Thumbs.db", "x");
    write(dir / "photos/MyThumbs.db", "x");
    write(dir / "photos/thumbs.db", "kept");
    set_mime_callback(fakeMime);
    mimeCalls = 0;
    std::vector<KorvanUploadEntry> list;
    ASSERT_EQ(build_upload_list(list, (dir / "photos").c_str()), 0);
    std::vector<std::string> keys;
    for (const KorvanUploadEntry& e : list) {
        // The prefix covers the temporary directory and its slash, so the rest begins with the
        // chosen folder's own name, "photos".
        keys.push_back(e.path.substr(e.prefixLength));
        ASSERT_NE(e.mimeType, nullptr);
    }
    // Directory entries come in no fixed order, so the keys are sorted before they are compared.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"photos/2008/a.jpg", "photos/notes.txt",
                                              "photos/thumbs.db"}));
    // One call for each listed file; the two skipped files must not cost a lookup.
    EXPECT_EQ(mimeCalls, 3);
    for (const KorvanUploadEntry& e : list) {
        if (e.path.find("notes.txt") != std::string::npos) {
            EXPECT_STREQ(e.mimeType, "text/plain");
            EXPECT_EQ(e.size, 5u);
        }
    }
    // The callback outlives the test, so it is taken out again for the tests that follow.
    set_mime_callback(nullptr);
}

TEST(BuildUploadList, MissingPathFailsAndLinksBelowAreNotFollowed) {
    TempDir dir;
    std::vector<KorvanUploadEntry> list;
    EXPECT_EQ(build_upload_list(list, (dir / "nothing").c_str()), KorvanErrorStat);
    mkdir((dir / "tree").c_str(), 0777);
    write(dir / "secret", "outside");
    write(dir / "tree/file", "inside");
    // ".." leads back to the directory that holds "tree", so a walk that followed this link would
    // enter "tree" again and again.
    ASSERT_EQ(symlink("..", (dir / "tree/loop").c_str()), 0);
    ASSERT_EQ(symlink((dir / "secret").c_str(), (dir / "tree/out").c_str()), 0);
    // The list from the failed call is used again: a size of 1 also shows that the failure left no
    // entry in it.
    ASSERT_EQ(build_upload_list(list, (dir / "tree").c_str()), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, dir / "tree/file");
    // A chosen link is the user's choice and is followed.
    std::vector<KorvanUploadEntry> chosen;
    ASSERT_EQ(build_upload_list(chosen, (dir / "tree/out").c_str()), 0);
    EXPECT_EQ(chosen.size(), 1u);
}

// What the walk takes and what it leaves out, counted without a MIME call;
// the files counted are those the upload list gets.
TEST(CountUploadFiles, CountsWhatTheWalkTakesAndLeavesOut) {
    TempDir dir;
    mkdir((dir / "tree").c_str(), 0777);
    mkdir((dir / "tree/sub").c_str(), 0777);
    mkdir((dir / "tree/empty").c_str(), 0777);
    mkdir((dir / "empty").c_str(), 0777);
    write(dir / "outside", "x");
    write(dir / "tree/a.txt", "a");
    write(dir / "tree/sub/b.txt", "b");
    write(dir / "tree/sub/Thumbs.db", "t");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "tree/file-link").c_str()), 0);
    ASSERT_EQ(symlink("..", (dir / "tree/sub/loop").c_str()), 0);
    ASSERT_EQ(symlink("gone", (dir / "tree/dangling").c_str()), 0);
    // Opening a FIFO for reading normally waits for a writer, so the walk has to recognise it by
    // its type and not by opening it.
    ASSERT_EQ(mkfifo((dir / "tree/pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir / "tree").c_str(), (dir / "tree-link").c_str()), 0);

    const struct {
        const char* path;
        // The numbers stand for files, links and others. For "tree" the 2 files are a.txt and
        // sub/b.txt, the 3 links are file-link, sub/loop and dangling, and the 1 other is the
        // pipe. Thumbs.db and directories are in none of them.
        KorvanUploadCount count;
    } cases[] = {
        {"tree", {2, 3, 1}},
        {"empty", {0, 0, 0}},
        {"tree/empty", {0, 0, 0}},
        {"tree/a.txt", {1, 0, 0}},
        {"tree/sub/Thumbs.db", {0, 0, 0}},
        {"tree/pipe", {0, 0, 1}},
        // A chosen link is followed, as the upload follows it.
        {"tree-link", {2, 3, 1}},
        {"tree/file-link", {1, 0, 0}},
    };
    set_mime_callback(fakeMime);
    for (const auto& c : cases) {
        KorvanUploadCount count{};
        mimeCalls = 0;
        ASSERT_EQ(count_upload_files(count, (dir / c.path).c_str()), 0) << c.path;
        // Must be checked before the list is built below, as that walk does ask for types.
        EXPECT_EQ(mimeCalls, 0) << c.path;
        EXPECT_EQ(count.files, c.count.files) << c.path;
        EXPECT_EQ(count.links, c.count.links) << c.path;
        EXPECT_EQ(count.others, c.count.others) << c.path;
        std::vector<KorvanUploadEntry> list;
        ASSERT_EQ(build_upload_list(list, (dir / c.path).c_str()), 0) << c.path;
        EXPECT_EQ(list.size(), c.count.files) << c.path;
    }
    set_mime_callback(nullptr);
    KorvanUploadCount count{};
    // Below a chosen folder a dangling link is merely counted as a link; chosen itself, it is
    // followed, and the missing target makes the call fail.
    EXPECT_EQ(count_upload_files(count, (dir / "tree/dangling").c_str()), KorvanErrorStat);
}

// The entry point cleans the paths as the upload does and reports a path
// it cannot walk.
TEST(CountUploadFiles, TheEntryPointCleansThePathsAndReportsFailures) {
    ASSERT_EQ(korvan::test::initLibrary(), 0);
    TempDir dir;
    mkdir((dir / "tree").c_str(), 0777);
    write(dir / "tree/a.txt", "a");
    write(dir / "b.txt", "b");
    const std::string tree = dir / "tree", inside = dir / "tree/a.txt", file = dir / "b.txt";
    // The second path lies inside the first and the last is empty, so cleaning leaves the tree and
    // b.txt: 2 files. Without it a.txt would be counted twice.
    const char* paths[] = {tree.c_str(), inside.c_str(), file.c_str(), ""};
    // Starts with wrong values to show that the call overwrites the counts and does not add to
    // them.
    KorvanUploadCount count{9, 9, 9};
    ASSERT_EQ(korvan_count_upload_files(&count, paths, 4), 0);
    EXPECT_EQ(count.files, 2u);
    EXPECT_EQ(count.links + count.others, 0u);

    // Drops what was recorded earlier, so that the single message expected below can only come
    // from the failing call.
    korvan::test::Recorder::instance().clear();
    const std::string missing = dir / "missing";
    const char* gone[] = {file.c_str(), missing.c_str()};
    EXPECT_EQ(korvan_count_upload_files(&count, gone, 2), KorvanErrorStat);
    const auto messages = korvan::test::Recorder::instance().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Stat failed.");
    EXPECT_EQ(korvan_count_upload_files(nullptr, gone, 2), KorvanErrorInvalidArgument);
    korvan_shutdown();
}

TEST(BuildUploadList, KeepsSizesOfFourGibibytesAndMore) {
    TempDir dir;
    // 4831838211 bytes; kept in 32 bits, the size would shrink to 536870915.
    const uint64_t size = (4ull << 30) + (512ull << 20) + 3; // sparse
    write(dir / "big", "");
    ASSERT_EQ(truncate((dir / "big").c_str(), static_cast<off_t>(size)), 0);
    std::vector<KorvanUploadEntry> list;
    ASSERT_EQ(build_upload_list(list, (dir / "big").c_str()), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].size, size);
}

// A failed read must leave no directory behind. Writing to "dl/z/" does create the directories,
// but the path names no file, so the open still fails.
TEST(OpenLocalFile, CreatesMissingDirectoriesOnlyForWriting) {
    TempDir dir;
    FILE* file = nullptr;
    EXPECT_EQ(open_local_file(&file, (dir / "r/x.txt").c_str(), "rb"), KorvanErrorOpenFile);
    EXPECT_FALSE(exists(dir / "r"));
    ASSERT_EQ(open_local_file(&file, (dir / "dl/b/x/y.txt").c_str(), "wb"), 0);
    std::fclose(file);
    EXPECT_TRUE(exists(dir / "dl/b/x/y.txt"));
    EXPECT_EQ(open_local_file(&file, (dir / "dl/z/").c_str(), "wb"), KorvanErrorOpenFile);
    EXPECT_TRUE(exists(dir / "dl/z"));
}

TEST(SafeFile, CommitReplacesAndDiscardKeepsTheOldFile) {
    TempDir dir;
    write(dir / "keep.txt", "old");
    {
        SafeFile file;
        ASSERT_EQ(file.create(dir.path().c_str(), "keep.txt", false), 0);
        std::fputs("partial", file.file());
        // destroyed without commit: a failed transfer
    }
    EXPECT_EQ(read(dir / "keep.txt"), "old");
    SafeFile file;
    ASSERT_EQ(file.create(dir.path().c_str(), "a/b/keep.txt", true), 0);
    std::fputs("new", file.file());
    ASSERT_EQ(file.commit(), 0);
    // fputs may only have filled the stream's buffer, so reading "new" here shows that commit has
    // written it out.
    EXPECT_EQ(read(dir / "a/b/keep.txt"), "new");
    // Nothing but the two files is left in the directories.
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 2").c_str()), 0);
    EXPECT_EQ(std::system(("test $(ls -A '" + (dir / "a/b") + "' | wc -l) -eq 1").c_str()), 0);
}

TEST(SafeFile, RefusesEscapesAndPlantedLinks) {
    TempDir dir;
    TempDir outside;
    mkdir((dir / "in").c_str(), 0777);
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "in/link").c_str()), 0);
    write(outside / "target", "untouched");
    ASSERT_EQ(symlink((outside / "target").c_str(), (dir / "in/file").c_str()), 0);
    // "in/link/x" has no suspicious text in it; it is refused because a directory on the way is a
    // link that leads outside.
    const char* hostile[] = {"../x", "in/../../x", "/abs", "in//x", "in/./x", "in/link/x", "", "in/"};
    for (const char* relative : hostile) {
        SafeFile file;
        EXPECT_EQ(file.create(dir.path().c_str(), relative, true), KorvanErrorOpenFile) << relative;
    }
    // A link at the target itself is replaced, never written through.
    SafeFile file;
    ASSERT_EQ(file.create(dir.path().c_str(), "in/file", false), 0);
    std::fputs("mine", file.file());
    ASSERT_EQ(file.commit(), 0);
    // This check decides: if the write had gone through the link, reading "in/file" would still
    // give "mine", but the outside target would have changed.
    EXPECT_EQ(read(outside / "target"), "untouched");
    EXPECT_EQ(read(dir / "in/file"), "mine");
    EXPECT_FALSE(exists(outside / "x"));
}

} // namespace
