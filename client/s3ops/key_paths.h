// Object keys and local paths, both ways, by the bucket's delimiter.
//
// Downloads: the part of a key after its cut is split at the delimiter and,
// because "/" separates local paths whatever the delimiter is, at every "/"
// too. A key whose pieces cannot all be plain names below the chosen
// directory (an empty piece from a leading, doubled or trailing-then-more
// separator, ".", "..") has no local path: it is refused, never rewritten
// into another name. A key ending in a separator is a folder marker and
// maps to a directory.
//
// Uploads: the path parts of a file below its chosen path are joined with
// the delimiter, unless the delimiter cannot keep them apart (it is empty,
// a part contains it, or two different files would get one key); then "/"
// joins them, for every file of that upload.
#ifndef KORVAN_S3OPS_KEY_PATHS_H
#define KORVAN_S3OPS_KEY_PATHS_H

#include <cstddef>
#include <string>
#include <vector>

struct LocalTarget {
    std::string path;       // relative, "/"-separated; "" is the chosen directory itself
    bool directory = false; // a folder marker: made a directory, nothing downloaded
};

// The local target of key after its first cut bytes; false when the key
// has no safe local path.
bool key_local_path(LocalTarget& out, const std::string& key, size_t cut,
                    const std::string& delimiter);

// What joins the path parts of the files of one upload: the delimiter, or
// "/" when the delimiter cannot keep the given relative paths apart.
std::string upload_separator(const std::string& delimiter,
                             const std::vector<std::string>& relativePaths);

// targetKey followed by the parts of relativePath ("/"-separated, empty
// parts kept) joined with separator.
std::string upload_key(const std::string& targetKey, const std::string& relativePath,
                       const std::string& separator);

#endif
