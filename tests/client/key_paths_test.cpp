// Keys and local paths: the cut of a gathered key, the local path a key maps
// to (and the keys that have none), and the keys an upload builds.
#include "s3ops/objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A row's cut is the number of leading bytes to drop from a key, so that what remains starts with
// the chosen record's own name.
struct CutCase {
    const char* chosenKey;
    const char* delimiter;
    bool folder;
    size_t cut;
};

// For a folder the closing delimiter belongs to the name, so the search for the parent's end must
// skip it: "x--y--" by "--" gives 3, the length of "x--". "docs||" gives 0, not 5, so a doubled
// delimiter at the end does not leave an empty name.
TEST(GatherCut, KeepsTheChosenRecordsOwnName) {
    const CutCase cases[] = {
        {"a/b/", "/", true, 2},     // 'a/b/x/y.txt' becomes 'b/x/y.txt'
        {"a/b/f.txt", "/", false, 4}, // 'f.txt'
        {"a/", "/", true, 0},
        {"", "/", true, 0},         // the root folder
        {"report", "/", false, 0},
        {"docs|2008|", "|", true, 5},
        {"docs||", "||", true, 0},
        {"x--y--", "--", true, 3},
        {"a/b/", "", true, 0},      // no delimiter: nothing is cut
        {"a/b/f.txt", "", false, 0},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(std::string(c.chosenKey) + " by '" + c.delimiter + "'");
        EXPECT_EQ(gather_cut(c.chosenKey, c.delimiter, c.folder), c.cut);
    }
}

// The expected path and directory flag count only in rows where mapped is true; in the refused
// rows they are fillers that no check reads.
struct PathCase {
    const char* key;
    size_t cut;
    const char* delimiter;
    bool mapped;
    const char* path;
    bool directory;
};

// The cut is applied first, then the delimiter becomes "/": "docs|2008|a.jpg" with cut 5 leaves
// "2008|a.jpg", which maps to "2008/a.jpg". A key that ends in the delimiter maps to a directory,
// and its path loses that ending.
TEST(KeyLocalPath, MapsKeysBelowTheChosenDirectoryOnly) {
    const PathCase cases[] = {
        {"a/b/x/y.txt", 2, "/", true, "b/x/y.txt", false},
        {"a/b/f.txt", 4, "/", true, "f.txt", false},
        {"m/", 0, "/", true, "m", true},               // a folder marker
        {"a/b/", 2, "/", true, "b", true},
        {"a/b/", 4, "/", true, "", true},              // the chosen directory itself
        {"docs|2008|a.jpg", 5, "|", true, "2008/a.jpg", false},
        {"docs|photos/2008/a.jpg", 0, "|", true, "docs/photos/2008/a.jpg", false},
        {"p/q/r", 0, "", true, "p/q/r", false},        // "/" separates local paths anyway
        {"p q/%41/\xC3\xA9t\xC3\xA9", 0, "/", true, "p q/%41/\xC3\xA9t\xC3\xA9", false},
        {"..a/b..", 0, "/", true, "..a/b..", false},
        // Keys without a safe local path.
        {"a/../../x", 0, "/", false, "", false},
        {"../y", 0, "/", false, "", false},
        {"/abs", 0, "/", false, "", false},
        {"a//b", 0, "/", false, "", false},
        {"./a", 0, "/", false, "", false},
        {"a/.", 0, "/", false, "", false},
        {"/", 0, "/", false, "", false},
        {"a|../b", 0, "|", false, "", false},          // "/" inside a piece of another delimiter
        {"x/../../etc/passwd", 0, "", false, "", false},
        {"a||b", 0, "|", false, "", false},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " by '" + c.delimiter + "'");
        LocalTarget target;
        ASSERT_EQ(key_local_path(target, c.key, c.cut, c.delimiter), c.mapped);
        if (!c.mapped)
            continue;
        EXPECT_EQ(target.path, c.path);
        EXPECT_EQ(target.directory, c.directory);
    }
}

// The target key is put in front as it stands, with nothing inserted: "d" and "photos/2008/a.jpg"
// give "dphotos/2008/a.jpg". A folder's key therefore has to bring its own closing delimiter.
struct UploadCase {
    const char* name;
    const char* delimiter;
    std::vector<std::string> relativePaths;
    const char* targetKey;
    std::vector<std::string> keys;
};

TEST(UploadKey, JoinsPathPartsWithADelimiterThatKeepsThemApart) {
    const UploadCase cases[] = {
        {"slash", "/", {"photos/2008/a.jpg", "b.txt"}, "docs/",
         {"docs/photos/2008/a.jpg", "docs/b.txt"}},
        {"root folder", "/", {"photos/a.jpg"}, "", {"photos/a.jpg"}},
        {"custom delimiter", "|", {"photos/2008/a.jpg"}, "docs|", {"docs|photos|2008|a.jpg"}},
        // Under "." both files would be "a.b.c".
        {"dot cannot separate", ".", {"a/b.c", "a.b/c"}, "", {"a/b.c", "a.b/c"}},
        {"empty delimiter", "", {"photos/2008/a.jpg", "photos2008/a.jpg"}, "d",
         {"dphotos/2008/a.jpg", "dphotos2008/a.jpg"}},
        {"a part holds the delimiter", "|", {"x|y/z", "w"}, "", {"x|y/z", "w"}},
        // "b"+"aa"+"ab" and "ba"+"aa"+"b" are both "baaab".
        {"overlapping delimiter", "aa", {"b/ab", "ba/b"}, "", {"b/ab", "ba/b"}},
        {"the same file twice", "|", {"p/q", "p/q"}, "", {"p|q", "p|q"}},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The separator is chosen once from all paths of the upload, before any key is built,
        // because a clash only shows when the paths are compared with each other. Where the
        // delimiter cannot keep them apart, the expected keys keep "/". Two equal paths are no
        // clash, so "p/q" given twice still uses "|".
        std::string separator = upload_separator(c.delimiter, c.relativePaths);
        std::vector<std::string> keys;
        for (const std::string& path : c.relativePaths)
            keys.push_back(upload_key(c.targetKey, path, separator));
        EXPECT_EQ(keys, c.keys);
    }
}

} // namespace
