/*
 * Prepares the place for an installer and opens its file there. Missing directories come first,
 * then the file, and the privacy check last, on the directory in which the file was really
 * created.
 */
#include "update/installer_file.h"

#include "korvan.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives an empty string, for which no directory
// is made.
std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? "/" : path.substr(0, slash);
}

void make_private_directories(const std::string& directory) {
    struct stat info;
    if (directory.empty() || stat(directory.c_str(), &info) == 0 || errno != ENOENT)
        return;
    // For "/a/b" this makes "/a", then "/a/b" when no slash is left; starting at 1 skips the root.
    // Results of mkdir are ignored because a parent may exist already.
    for (size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        mkdir(directory.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos)
            return;
    }
}

} // namespace

int installer_file_open(SafeFile* file, const char* path) {
    if (!path || !*path)
        return KorvanErrorOpenFile;
    make_private_directories(directory_of(path));
    int rc = file->create(path);
    if (rc != KorvanErrorNone)
        return rc;
    // The new file must not stay behind when its directory is refused.
    if (!file->directoryPrivate()) {
        file->discard();
        return KorvanErrorOpenFile;
    }
    return KorvanErrorNone;
}
