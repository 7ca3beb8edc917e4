/*
 * Folds the access lists of several objects into one list and turns such a list back into concrete
 * states for one object. Both directions pair items by grantee and then walk the four permissions
 * by index. Items hold texts that are freed by hand, so a copy that does not reach a vector is
 * freed on the spot.
 */
#include "s3ops/object_acl.h"

#include "s3ops/grants.h"

#include <cstring>
#include <new>

namespace {

bool same_grantee(const KorvanACLItem& a, const KorvanACLItem& b) {
    if (a.granteeType != b.granteeType)
        return false;
    if (a.granteeType != KorvanGranteeUser)
        return true;
    // A user item without an ID matches nothing, not even another without one.
    return a.id && b.id && std::strcmp(a.id, b.id) == 0;
}

const KorvanACLItem* find(const std::vector<KorvanACLItem>& items, const KorvanACLItem& grantee) {
    for (const KorvanACLItem& item : items) {
        if (same_grantee(item, grantee))
            return &item;
    }
    return nullptr;
}

// The index follows the array order: 0 read, 1 write, 2 readAcp, 3 writeAcp. It must stay below
// kPermissions.
int* states(KorvanACLItem& item, int permission) {
    int* all[] = {&item.read, &item.write, &item.readAcp, &item.writeAcp};
    return all[permission];
}

int state(const KorvanACLItem& item, int permission) {
    return *states(const_cast<KorvanACLItem&>(item), permission);
}

constexpr int kPermissions = 4;

// On failure the copies made so far stay in out, for the caller to clear.
int copy_all(std::vector<KorvanACLItem>& out, const std::vector<KorvanACLItem>& items) {
    for (const KorvanACLItem& item : items) {
        KorvanACLItem copy{};
        if (acl_item_copy(copy, item) != KorvanErrorNone)
            return KorvanErrorNoMemory;
        try {
            out.push_back(copy);
        } catch (const std::bad_alloc&) {
            acl_item_free(copy);
            return KorvanErrorNoMemory;
        }
    }
    return KorvanErrorNone;
}

// A grantee of the object that the merge lacks: none of the earlier
// objects granted it anything.
int add_grantee(std::vector<KorvanACLItem>& merged, const KorvanACLItem& item) {
    KorvanACLItem added{};
    if (acl_item_copy(added, item) != KorvanErrorNone)
        return KorvanErrorNoMemory;
    // Starting from "no" lets the comparison in acl_merge do the rest: an object's read 1, write 0
    // becomes read mixed, write 0.
    added.read = added.write = added.readAcp = added.writeAcp = KorvanPermissionNo;
    try {
        merged.push_back(added);
    } catch (const std::bad_alloc&) {
        acl_item_free(added);
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}

} // namespace

int acl_merge(std::vector<KorvanACLItem>& merged, size_t mergedObjects,
              const std::vector<KorvanACLItem>& own) {
    // A first merge that ran out of memory leaves a partial list; a retry with mergedObjects still
    // 0 clears it here.
    if (mergedObjects == 0) {
        acl_items_clear(merged);
        return copy_all(merged, own);
    }
    std::vector<bool> matched(merged.size(), false);
    for (const KorvanACLItem& item : own) {
        size_t at = 0;
        while (at < merged.size() && !same_grantee(merged[at], item))
            ++at;
        if (at == merged.size()) {
            if (add_grantee(merged, item) != KorvanErrorNone)
                return KorvanErrorNoMemory;
            // Keeps matched as long as merged, so that one index serves both.
            matched.push_back(false);
        }
        matched[at] = true;
        for (int p = 0; p < kPermissions; ++p) {
            // Mixed is final: no later object can turn it back into 0 or 1.
            if (state(merged[at], p) != state(item, p))
                *states(merged[at], p) = KorvanPermissionMixed;
        }
    }
    // A grantee the object lacks counts as granted nothing there.
    for (size_t at = 0; at < merged.size(); ++at) {
        for (int p = 0; !matched[at] && p < kPermissions; ++p) {
            if (state(merged[at], p) == KorvanPermissionYes)
                *states(merged[at], p) = KorvanPermissionMixed;
        }
    }
    return KorvanErrorNone;
}

// out must not be the list behind desired or own, because it is emptied before they are read.
int acl_resolve(std::vector<KorvanACLItem>& out, const KorvanACLItem* desired, size_t count,
                const std::vector<KorvanACLItem>& own) {
    acl_items_clear(out);
    try {
        out.reserve(count);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    for (size_t i = 0; i < count; ++i) {
        KorvanACLItem item{};
        if (acl_item_copy(item, desired[i]) != KorvanErrorNone)
            return KorvanErrorNoMemory;
        const KorvanACLItem* current = find(own, item);
        for (int p = 0; p < kPermissions; ++p) {
            // With desired read mixed, write 1 and own read 1, write 0, the result is read 1,
            // write 1. A grantee found only in own does not get into out.
            if (state(item, p) == KorvanPermissionMixed)
                *states(item, p) = current ? state(*current, p) : KorvanPermissionNo;
        }
        out.push_back(item); // reserved: cannot throw
    }
    return KorvanErrorNone;
}

void acl_items_clear(std::vector<KorvanACLItem>& items) {
    for (KorvanACLItem& item : items)
        acl_item_free(item);
    items.clear();
}
