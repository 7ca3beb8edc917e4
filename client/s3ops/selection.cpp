/*
 * Reduces a selection of record ids to its topmost ones, and finds where the local part of a
 * gathered key begins. The reduction takes two passes: the first drops repeats and fills a set,
 * the second climbs from each id through its parents, looking for a member of that set. A failure
 * empties the output, so no partial selection is returned.
 */
#include "s3ops/selection.h"

#include "korvan.h"
#include "store/store_access.h"

#include <new>
#include <unordered_set>

namespace {

// Whether a folder above id (its parent, the parent's parent ...) is in chosen.
int below_chosen(bool* below, uint32_t id, const std::unordered_set<uint32_t>& chosen) {
    *below = false;
    uint32_t parent = 0;
    int rc = store_get_ref(&parent, KorvanTableObjects, id, KorvanAttrParent);
    while (rc == KorvanErrorNone && parent != 0) {
        if (chosen.count(parent)) {
            *below = true;
            return KorvanErrorNone;
        }
        rc = store_get_ref(&parent, KorvanTableObjects, parent, KorvanAttrParent);
    }
    return rc;
}

} // namespace

int normalise_selection(std::vector<uint32_t>& out, const uint32_t* ids, size_t count) {
    out.clear();
    try {
        std::vector<uint32_t> unique;
        std::unordered_set<uint32_t> chosen;
        for (size_t i = 0; i < count; ++i) {
            if (chosen.insert(ids[i]).second)
                unique.push_back(ids[i]);
        }
        // The set has to be complete before this pass, since a chosen folder may follow its own
        // descendants in the input.
        for (uint32_t id : unique) {
            bool below = false;
            int rc = below_chosen(&below, id, chosen);
            if (rc != KorvanErrorNone) {
                out.clear();
                return rc;
            }
            if (!below)
                out.push_back(id);
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}

size_t gather_cut(const std::string& chosenKey, const std::string& delimiter, bool folder) {
    if (delimiter.empty())
        return 0;
    size_t last = chosenKey.rfind(delimiter);
    if (last == std::string::npos)
        return 0;
    if (!folder)
        return last + delimiter.size();
    // With "/" the folder key "a/b/" gives last 3, before 1 and a cut of 2, which leaves "b/". A
    // delimiter at 0 has none before it, and last - 1 would wrap.
    size_t before = last == 0 ? std::string::npos : chosenKey.rfind(delimiter, last - 1);
    return before == std::string::npos ? 0 : before + delimiter.size();
}
