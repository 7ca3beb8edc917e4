/*
 * Maps object keys to relative local paths and local paths back to keys. Both directions rest on
 * split and join, which keep empty pieces, so joining with the same separator restores the text.
 * upload_separator has to see all paths of an upload before upload_key is called with its answer.
 */
#include "s3ops/key_paths.h"

#include <unordered_map>

namespace {

// The pieces of text between separators, empty ones kept.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    // An empty separator would match at the same position forever, so the text stays one piece.
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        // When nothing more is found, at is npos and the oversized length makes substr take the
        // rest of the text.
        pieces.push_back(text.substr(start, at - start));
        if (at == std::string::npos)
            return pieces;
        start = at + separator.size();
    }
}

std::string join(const std::vector<std::string>& pieces, const std::string& separator) {
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += pieces[i];
    }
    return joined;
}

bool plain_name(const std::string& piece) {
    return !piece.empty() && piece != "." && piece != ".." &&
           piece.find('\0') == std::string::npos;
}

// Whether the delimiter splits every joined path back into its own parts
// and no two different paths share a key.
bool delimiter_separates(const std::string& delimiter,
                         const std::vector<std::string>& relativePaths) {
    std::unordered_map<std::string, const std::string*> keys;
    for (const std::string& path : relativePaths) {
        std::vector<std::string> parts = split(path, "/");
        std::string key = join(parts, delimiter);
        // With delimiter "-", the path "a-b/c" gives the key "a-b-c", which splits into three
        // parts instead of two, so "-" is rejected.
        if (split(key, delimiter) != parts)
            return false;
        // emplace keeps an existing entry, so a path listed twice passes and only a different path
        // with the same key fails.
        auto [it, added] = keys.emplace(key, &path);
        if (!added && *it->second != path)
            return false;
    }
    return true;
}

} // namespace

bool key_local_path(LocalTarget& out, const std::string& key, size_t cut,
                    const std::string& delimiter) {
    out = LocalTarget{};
    std::vector<std::string> names;
    for (const std::string& piece : split(cut < key.size() ? key.substr(cut) : "", delimiter)) {
        for (std::string& name : split(piece, "/"))
            names.push_back(std::move(name));
    }
    if (names.size() == 1 && names[0].empty()) {
        out.directory = true; // the chosen directory itself
        return true;
    }
    // split returns at least one piece, so back() is valid. With delimiter "/" and cut 0, "a/b/"
    // leaves an empty last name and becomes directory "a/b", while the empty middle name of "a//b"
    // is refused below.
    if (names.back().empty()) {
        out.directory = true;
        names.pop_back();
    }
    for (const std::string& name : names) {
        if (!plain_name(name))
            return false;
    }
    out.path = join(names, "/");
    return true;
}

std::string upload_separator(const std::string& delimiter,
                             const std::vector<std::string>& relativePaths) {
    if (!delimiter.empty() && delimiter_separates(delimiter, relativePaths))
        return delimiter;
    return "/";
}

std::string upload_key(const std::string& targetKey, const std::string& relativePath,
                       const std::string& separator) {
    // Target "up/" with path "a/b" and separator "-" gives "up/a-b"; nothing is inserted after
    // targetKey.
    return targetKey + join(split(relativePath, "/"), separator);
}
