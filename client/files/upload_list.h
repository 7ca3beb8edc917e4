// The upload list of a multi-file upload: the chosen paths cleaned, and the
// regular files below them with their content types.
#ifndef KORVAN_FILES_UPLOAD_LIST_H
#define KORVAN_FILES_UPLOAD_LIST_H

#include "korvan.h"

#include <string>
#include <vector>

struct KorvanUploadEntry {
    std::string path;     // the file's full path
    char* mimeType = nullptr; // what the MIME callback stored (malloc'ed), or null
    uint64_t size = 0;    // bytes, from the file system
    size_t prefixLength = 0; // the chosen path up to and including its last "/"

    KorvanUploadEntry() = default;
    KorvanUploadEntry(KorvanUploadEntry&& other) noexcept;
    KorvanUploadEntry& operator=(KorvanUploadEntry&& other) noexcept;
    KorvanUploadEntry(const KorvanUploadEntry&) = delete;
    KorvanUploadEntry& operator=(const KorvanUploadEntry&) = delete;
    ~KorvanUploadEntry();
};

// Keeps the callback (korvan_init); the MIME lock serialises every use.
void set_mime_callback(KorvanMimeTypeCallback callback);
// Calls the registered callback for one file (MIME lock held by the caller).
void lookup_mime_type(char** type, const char* path);

// The chosen paths without empty ones and without those inside another
// chosen directory, in their order; the strings stay the caller's.
std::vector<const char*> normalise_upload_paths(const char* const* paths, size_t count);

// Appends the regular files at or below one chosen path, holding the MIME
// lock for the whole walk. The chosen path itself may be a link; below it,
// links are never followed (no loops, no leaving the chosen tree) and files
// named like "...Thumbs.db" are skipped. KorvanErrorStat when the chosen
// path cannot be read, KorvanErrorOpenDirectory for a directory that
// cannot be opened.
int build_upload_list(std::vector<KorvanUploadEntry>& list, const char* path);
// Adds what the same walk of one chosen path takes and leaves out to
// count; calls no callback.
int count_upload_files(KorvanUploadCount& count, const char* path);

#endif
