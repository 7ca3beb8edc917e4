/*
 * Turns chosen paths into a list of files to upload, or into counts of what such an upload takes
 * and leaves out. One recursive walk serves both: whichever pointer is set in Walk decides what is
 * recorded. The MIME callback is guarded by a mutex that build_upload_list holds while it walks.
 * The first error ends the walk, and what was added before it stays in the list or count.
 */
#include "files/upload_list.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex mimeLock;
KorvanMimeTypeCallback mimeCallback = nullptr;

bool is_thumbnail_cache(const std::string& path) {
    static const char kName[] = "Thumbs.db";
    const size_t n = sizeof kName - 1;
    // More than 8 characters means at least the 9 of the name, so the subtraction cannot wrap.
    return path.size() > 8 && path.compare(path.size() - n, n, kName) == 0;
}

// One walk below a chosen path: the list it fills, or the count it adds to.
struct Walk {
    std::vector<KorvanUploadEntry>* list = nullptr;
    KorvanUploadCount* count = nullptr;
    size_t prefixLength = 0;
};

void add_file(const Walk& w, const std::string& path, const struct stat& status) {
    if (w.count)
        ++w.count->files;
    if (!w.list)
        return;
    KorvanUploadEntry entry;
    entry.path = path;
    lookup_mime_type(&entry.mimeType, path.c_str());
    entry.size = static_cast<uint64_t>(status.st_size);
    entry.prefixLength = w.prefixLength;
    w.list->push_back(std::move(entry));
}

int walk(const Walk& w, const std::string& path, bool chosen) {
    struct stat status;
    // The chosen path is the user's; below it, links are not followed.
    if ((chosen ? stat(path.c_str(), &status) : lstat(path.c_str(), &status)) != 0)
        return KorvanErrorStat;
    if (S_ISREG(status.st_mode)) {
        if (!is_thumbnail_cache(path))
            add_file(w, path, status);
        return KorvanErrorNone;
    }
    // A link can show up here only below the chosen path, since stat has already resolved the
    // chosen one.
    if (!S_ISDIR(status.st_mode)) {
        if (w.count)
            ++(S_ISLNK(status.st_mode) ? w.count->links : w.count->others);
        return KorvanErrorNone;
    }
    DIR* directory = opendir(path.c_str());
    if (!directory)
        return KorvanErrorOpenDirectory;
    int rc = KorvanErrorNone;
    while (rc == KorvanErrorNone) {
        const dirent* entry = readdir(directory);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        rc = walk(w, path + "/" + entry->d_name, false);
    }
    closedir(directory);
    return rc;
}

// The chosen path without trailing "/" ("photos/" is the directory
// "photos": its name stays the first key part), and where its name starts.
std::string chosen_path(const char* path, size_t* prefixLength) {
    std::string chosen(path ? path : "");
    // Slashes go before the name is searched: in "photos/" the last one, at 6, would put the
    // prefix behind the name. "/home/photos/" becomes "/home/photos" with its last slash at 5 and
    // a prefix length of 6, so "/home/photos/a.jpg" reads "photos/a.jpg" from there. A lone "/"
    // stays.
    while (chosen.size() > 1 && chosen.back() == '/')
        chosen.pop_back();
    const size_t slash = chosen.rfind('/');
    *prefixLength = slash == std::string::npos ? 0 : slash + 1;
    return chosen;
}

} // namespace

KorvanUploadEntry::KorvanUploadEntry(KorvanUploadEntry&& other) noexcept
    : path(std::move(other.path)), mimeType(other.mimeType), size(other.size),
      prefixLength(other.prefixLength) {
    // The text now has one owner; without this both destructors would free it.
    other.mimeType = nullptr;
}

KorvanUploadEntry& KorvanUploadEntry::operator=(KorvanUploadEntry&& other) noexcept {
    if (this != &other) {
        std::free(mimeType);
        path = std::move(other.path);
        mimeType = other.mimeType;
        size = other.size;
        prefixLength = other.prefixLength;
        other.mimeType = nullptr;
    }
    return *this;
}

KorvanUploadEntry::~KorvanUploadEntry() {
    std::free(mimeType);
}

void set_mime_callback(KorvanMimeTypeCallback callback) {
    std::lock_guard<std::mutex> guard(mimeLock);
    mimeCallback = callback;
}

void lookup_mime_type(char** type, const char* path) {
    *type = nullptr;
    if (mimeCallback)
        mimeCallback(type, path);
}

std::vector<const char*> normalise_upload_paths(const char* const* paths, size_t count) {
    std::vector<const char*> kept;
    for (size_t i = 0; i < count; ++i) {
        const char* p = paths[i];
        if (!p || !*p)
            continue;
        bool inside = false;
        size_t length = std::strlen(p);
        for (size_t j = 0; j < count && !inside; ++j) {
            const char* q = paths[j];
            if (!q || !*q)
                continue;
            size_t prefix = std::strlen(q);
            // The slash test keeps "/a" from covering "/ab", and the strict length test keeps
            // equal strings from dropping each other. Comparing with all given paths, not just
            // those kept so far, makes their order irrelevant.
            inside = prefix < length && std::strncmp(p, q, prefix) == 0 && p[prefix] == '/';
        }
        if (!inside)
            kept.push_back(p);
    }
    return kept;
}

int build_upload_list(std::vector<KorvanUploadEntry>& list, const char* path) {
    // Taken here because lookup_mime_type does not lock. The mutex is not recursive, so the
    // callback must not lead back to set_mime_callback.
    std::lock_guard<std::mutex> guard(mimeLock);
    Walk w;
    w.list = &list;
    const std::string chosen = chosen_path(path, &w.prefixLength);
    return walk(w, chosen, true);
}

int count_upload_files(KorvanUploadCount& count, const char* path) {
    // With no list set the walk never reaches the callback, so the MIME lock is not needed.
    Walk w;
    w.count = &count;
    const std::string chosen = chosen_path(path, &w.prefixLength);
    return walk(w, chosen, true);
}
