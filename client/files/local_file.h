// Local files of transfers: opening a file with its missing directories,
// and writing a download or installer safely.
#ifndef KORVAN_FILES_LOCAL_FILE_H
#define KORVAN_FILES_LOCAL_FILE_H

#include <cstdio>
#include <string>

// Opens path with a C library mode; for writing or appending ("w", "a" or a
// "+" second character) the missing directories of the path are created
// first. KorvanErrorOpenFile when the file cannot be opened.
int open_local_file(FILE** file, const char* path, const char* mode);

// Creates the directory relative ("/"-separated; "" is root itself) below
// root with the missing directories on the way, by the rules of
// SafeFile::create: root is created when missing, no link is followed
// below it, and pieces that are empty, "." or ".." are refused. An
// existing directory is fine. KorvanErrorOpenFile on failure.
int create_directory_below(const char* root, const char* relative);

// A file written below a directory without ever following a link: every
// directory on the way is opened with O_NOFOLLOW (missing ones created when
// asked), the data goes to a new, exclusive temporary file beside the
// target, and only commit() renames it over the target. A SafeFile that is
// destroyed without commit removes its temporary file, so a failed or
// cancelled transfer leaves an older file untouched and nothing partial.
class SafeFile {
  public:
    SafeFile() = default;
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // root: the directory the file must stay under (opened as it is);
    // relative: the path below it, "/"-separated. Segments that are empty,
    // "." or ".." are refused (KorvanErrorOpenFile), as is a segment that is
    // a link or not a directory.
    int create(const char* root, const char* relative, bool createDirectories);
    // Same, for a full path whose directory must already exist.
    int create(const char* path);
    FILE* file() const { return file_; }
    // Flushes, closes and renames into place; the data is synced to the disk
    // first only when the rename replaces a file that exists. KorvanErrorOpenFile
    // on failure (the temporary file is removed then).
    int commit();
    void discard();
    // The final path, as given (root and relative joined).
    const std::string& path() const { return path_; }
    // Whether the directory the file is written in belongs to this user and
    // nobody else may write into it; checked on the directory as opened, so
    // a link or directory swapped in afterwards changes nothing.
    bool directoryPrivate() const;

  private:
    int dirFd_ = -1;
    FILE* file_ = nullptr;
    std::string name_;
    std::string tempName_;
    std::string path_;
};

#endif
