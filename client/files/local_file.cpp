/*
 * Opens local files by plain path, or creates files and directories below a root one path segment
 * at a time, each opened relative to its parent's descriptor. SafeFile::create keeps the last
 * directory's descriptor and an open temporary file, the caller writes to file(), and commit
 * renames the temporary file through that same descriptor. Once a file is open, commit ends in
 * discard on success and on failure alike, which releases what is still held.
 */
#include "files/local_file.h"

#include "korvan.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool writes(const char* mode) {
    return mode[0] == 'w' || mode[0] == 'a' || (mode[0] && mode[1] == '+');
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> segments;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        // At the last segment slash is npos, and substr cuts the oversized count to the end. Empty
        // pieces are kept for plain_segment to refuse: "a//b" gives "a", "" and "b", and "" gives
        // one empty segment.
        segments.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return segments;
        start = slash + 1;
    }
}

bool plain_segment(const std::string& segment) {
    return !segment.empty() && segment != "." && segment != ".." &&
           segment.find('\0') == std::string::npos;
}

// Creates every prefix of path that ends before a "/", and path itself
// when it does not end in "/"; failures are ignored (a prefix may exist).
void make_directories(const std::string& path) {
    std::string prefix;
    std::vector<std::string> segments = split(path);
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            prefix += "/";
        prefix += segments[i];
        // For "/a/b/" the segments are "", "a", "b" and "", so only "/a" and "/a/b" are made.
        if (!prefix.empty() && segments[i] != "")
            mkdir(prefix.c_str(), 0777);
    }
}

// Opens the directory segment below dirFd without following a link,
// creating it first when asked; closes dirFd and returns the new one.
int descend(int dirFd, const std::string& segment, bool create) {
    int fd = openat(dirFd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        // The result is not checked, since another process may create the directory first; the
        // second open decides, and still refuses a link.
        mkdirat(dirFd, segment.c_str(), 0777);
        fd = openat(dirFd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    close(dirFd);
    return fd;
}

// The directory files are kept below, opened as it is (it may be a link:
// it is the user's choice), created first when asked.
int open_root(const char* root, bool create) {
    const char* top = *root ? root : ".";
    int fd = open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        make_directories(top);
        fd = open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return fd;
}

std::string temporary_name(const std::string& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    // Cutting the name to 64 bytes limits the result to 1 + 64 + 6 + 16 = 87 bytes, even when the
    // target's own name is close to the file system's limit.
    return "." + name.substr(0, 64) + ".part-" + suffix;
}

} // namespace

int open_local_file(FILE** file, const char* path, const char* mode) {
    *file = nullptr;
    if (!path || !mode)
        return KorvanErrorOpenFile;
    if (writes(mode)) {
        std::string whole(path);
        size_t slash = whole.rfind('/');
        if (slash != std::string::npos)
            make_directories(whole.substr(0, slash + 1));
    }
    *file = std::fopen(path, mode);
    return *file ? KorvanErrorNone : KorvanErrorOpenFile;
}

int create_directory_below(const char* root, const char* relative) {
    if (!root || !relative)
        return KorvanErrorOpenFile;
    int fd = open_root(root, true);
    // An empty relative would split into one empty segment and be refused, so it skips the walk
    // and means root itself.
    if (*relative) {
        for (const std::string& segment : split(relative)) {
            if (fd < 0)
                break;
            // Segments are checked as they are reached, so directories made for earlier ones stay
            // when a later one is refused.
            if (!plain_segment(segment)) {
                close(fd);
                return KorvanErrorOpenFile;
            }
            fd = descend(fd, segment, true);
        }
    }
    if (fd < 0)
        return KorvanErrorOpenFile;
    close(fd);
    return KorvanErrorNone;
}

SafeFile::~SafeFile() {
    discard();
}

int SafeFile::create(const char* root, const char* relative, bool createDirectories) {
    discard();
    if (!root || !relative)
        return KorvanErrorOpenFile;
    std::vector<std::string> segments = split(relative);
    for (const std::string& segment : segments) {
        if (!plain_segment(segment))
            return KorvanErrorOpenFile;
    }
    int fd = open_root(root, createDirectories);
    // The last segment is the file's name, so "a/b/c.txt" descends into a and b only. A failed
    // descend has already closed its parent.
    for (size_t i = 0; fd >= 0 && i + 1 < segments.size(); ++i)
        fd = descend(fd, segments[i], createDirectories);
    if (fd < 0)
        return KorvanErrorOpenFile;
    dirFd_ = fd;
    name_ = segments.back();
    path_ = std::string(root) + "/" + relative;
    // O_EXCL refuses a name that exists; only then is another random name tried, and any other
    // error ends the loop.
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempName_ = temporary_name(name_);
        int fileFd = openat(dirFd_, tempName_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fileFd >= 0) {
            file_ = fdopen(fileFd, "wb");
            if (!file_) {
                close(fileFd);
                break;
            }
            return KorvanErrorNone;
        }
        if (errno != EEXIST)
            break;
    }
    tempName_.clear();
    discard();
    return KorvanErrorOpenFile;
}

int SafeFile::create(const char* path) {
    if (!path)
        return KorvanErrorOpenFile;
    std::string whole(path);
    size_t slash = whole.rfind('/');
    if (slash == std::string::npos)
        return create(".", path, false);
    // For "/f" the part before the slash is empty, which open_root would take as the current
    // directory, so "/" is named instead.
    std::string directory = slash == 0 ? "/" : whole.substr(0, slash);
    int rc = create(directory.c_str(), whole.c_str() + slash + 1, false);
    path_ = whole;
    return rc;
}

int SafeFile::commit() {
    if (!file_)
        return KorvanErrorOpenFile;
    // The data reaches the disk before the rename only where a crash could
    // otherwise cost an older file: a new name has nothing to lose, and its
    // fsync would be most of a fast transfer's time.
    struct stat existing;
    bool replaces = fstatat(dirFd_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    bool written = std::fflush(file_) == 0 && (!replaces || fsync(fileno(file_)) == 0);
    // fclose stands first so that the stream is closed even when flushing or syncing failed; it
    // can still report a late write error.
    written = std::fclose(file_) == 0 && written;
    file_ = nullptr;
    if (written && renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) == 0) {
        // The temporary name is gone after the rename, and clearing it keeps discard from trying
        // to unlink it.
        tempName_.clear();
        discard();
        return KorvanErrorNone;
    }
    discard();
    return KorvanErrorOpenFile;
}

// Needs the open directory, so it answers false before a successful create and after commit or
// discard.
bool SafeFile::directoryPrivate() const {
    struct stat info;
    return dirFd_ >= 0 && fstat(dirFd_, &info) == 0 && info.st_uid == geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Can be called repeatedly, as each resource is marked released. The unlink works through dirFd_,
// so it must come before the close. path_ is kept.
void SafeFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (dirFd_ >= 0) {
        if (!tempName_.empty())
            unlinkat(dirFd_, tempName_.c_str(), 0);
        close(dirFd_);
        dirFd_ = -1;
    }
    tempName_.clear();
}
