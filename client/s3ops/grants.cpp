/*
 * Converts access control lists between single grants and KorvanACLItem records, which hold four
 * permission states per grantee. On the way in, the owner and grant handlers keep copies in the
 * task's data, and acl_items_add_grant merges by grantee. On the way out, acl_items_to_grants
 * builds grants that borrow their strings from the items. Copied strings are heap memory owned by
 * their item and released with acl_item_free.
 */
#include "s3ops/grants.h"

#include "s3ops/handler_table.h"
#include "s3ops/task_data.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// KorvanGrantPermission order: read, write, readAcp, writeAcp.
int* permission_state(KorvanACLItem& item, int permission) {
    // Permission values index this array, so its order must match the enum. Values outside the
    // range give null, and acl_items_add_grant dereferences the result unchecked, so it handles
    // full control separately and expects a showable grant.
    int* states[] = {&item.read, &item.write, &item.readAcp, &item.writeAcp};
    return permission >= KorvanGrantRead && permission <= KorvanGrantWriteAcp ? states[permission]
                                                                              : nullptr;
}

bool same_grantee(const KorvanACLItem& item, const KorvanGrant& grant) {
    if (item.granteeType != grant.granteeType)
        return false;
    // Groups are identified by type alone, and their grantee pointer may be null, so this must
    // return before the ID comparison.
    if (grant.granteeType != KorvanGranteeUser)
        return true;
    return item.id && std::strcmp(item.id, grant.grantee->id) == 0;
}

// A copy of text, or null for null; false when no memory is left.
bool copy_or_null(char** out, const char* text) {
    *out = text ? strdup(text) : nullptr;
    return !text || *out;
}

// The copy is made before the old text is freed, so a failure leaves the field as it was. Unlike
// copy_or_null, null becomes an empty string.
int set_text(char** field, const char* text) {
    char* copy = strdup(text ? text : "");
    if (!copy)
        return KorvanErrorNoMemory;
    std::free(*field);
    *field = copy;
    return KorvanErrorNone;
}

} // namespace

bool acl_grant_showable(const KorvanGrant* grant) {
    if (grant->permission < KorvanGrantRead || grant->permission > KorvanGrantFullControl)
        return false;
    switch (grant->granteeType) {
    case KorvanGranteeUser:
        // A user grant without a grantee is refused here because merging it would read the
        // grantee's ID.
        return grant->grantee != nullptr;
    case KorvanGranteeAuthenticatedUsers:
    case KorvanGranteeAllUsers:
    case KorvanGranteeLogDelivery:
        return true;
    default:
        return false;
    }
}

int acl_items_add_grant(std::vector<KorvanACLItem>& items, const KorvanGrant& grant) {
    KorvanACLItem* item = nullptr;
    // READ and then WRITE for the same user ID end in one item with read and write set and the
    // other two states still zero.
    for (KorvanACLItem& candidate : items) {
        if (same_grantee(candidate, grant)) {
            item = &candidate;
            break;
        }
    }
    if (!item) {
        KorvanACLItem added{};
        added.granteeType = grant.granteeType;
        if (grant.granteeType == KorvanGranteeUser &&
            (!copy_or_null(&added.id, grant.grantee->id) ||
             !copy_or_null(&added.displayName, grant.grantee->displayName))) {
            // Until push_back succeeds the strings belong to added, so both failure paths free
            // them. Afterwards the vector's element holds the same pointers and added must not be
            // freed.
            acl_item_free(added);
            return KorvanErrorNoMemory;
        }
        try {
            items.push_back(added);
        } catch (const std::bad_alloc&) {
            acl_item_free(added);
            return KorvanErrorNoMemory;
        }
        // Taken only after push_back, which may move the elements.
        item = &items.back();
    }
    if (grant.permission == KorvanGrantFullControl) {
        item->read = item->write = item->readAcp = item->writeAcp = KorvanPermissionYes;
    } else {
        *permission_state(*item, grant.permission) = KorvanPermissionYes;
    }
    return KorvanErrorNone;
}

int acl_item_copy(KorvanACLItem& out, const KorvanACLItem& item) {
    // The assignment also copies the caller's string pointers. They are cleared at once so that
    // the failure path below cannot free memory the caller owns.
    out = item;
    out.id = nullptr;
    out.displayName = nullptr;
    if (item.granteeType != KorvanGranteeUser)
        return KorvanErrorNone;
    if (!copy_or_null(&out.id, item.id) || !copy_or_null(&out.displayName, item.displayName)) {
        acl_item_free(out);
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}

void acl_item_free(KorvanACLItem& item) {
    std::free(item.id);
    std::free(item.displayName);
    item.id = nullptr;
    item.displayName = nullptr;
}

int acl_owner_copy(KorvanACPOwner& out, const KorvanACPOwner& owner) {
    out = KorvanACPOwner{};
    if (copy_or_null(&out.id, owner.id) && copy_or_null(&out.displayName, owner.displayName))
        return KorvanErrorNone;
    // Only the ID can be allocated at this point: the display name is copied last, and its pointer
    // is null if that copy failed or was not tried.
    std::free(out.id);
    out.id = nullptr;
    return KorvanErrorNoMemory;
}

int acl_items_to_grants(GrantList& out, const KorvanACLItem* items, size_t count) {
    static const char kEmpty[] = "";
    try {
        out.grantees.clear();
        out.grants.clear();
        // Grants point at these entries: no reallocation after this.
        out.grantees.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const KorvanACLItem& item = items[i];
            KorvanACPOwner* grantee = nullptr;
            if (item.granteeType == KorvanGranteeUser) {
                // Missing text becomes a static empty string and the rest is borrowed from items,
                // so these entries must not be freed and items must outlive out.
                out.grantees.push_back(
                    {const_cast<char*>(item.id ? item.id : kEmpty),
                     const_cast<char*>(item.displayName ? item.displayName : kEmpty)});
                grantee = &out.grantees.back();
            }
            const int states[] = {item.read, item.write, item.readAcp, item.writeAcp};
            bool all = true;
            for (int state : states)
                all = all && state == KorvanPermissionYes;
            // With read, write and readAcp set but not writeAcp, all is false and three separate
            // grants follow; with the fourth set as well, one full control grant replaces them.
            if (all) {
                out.grants.push_back({grantee, item.granteeType, KorvanGrantFullControl});
                continue;
            }
            for (int permission = KorvanGrantRead; permission <= KorvanGrantWriteAcp;
                 ++permission) {
                // An item with no state equal to KorvanPermissionYes adds no grant, so its grantee
                // is absent from the result.
                if (states[permission] == KorvanPermissionYes)
                    out.grants.push_back({grantee, item.granteeType, permission});
            }
        }
        return KorvanErrorNone;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
}

void storage_owner_handler(const KorvanACPOwner* owner, KorvanTask* task) {
    StorageTaskData* data = storage_data(task);
    int rc = data ? set_text(&data->owner.id, owner->id) : KorvanErrorNoMemory;
    if (rc == KorvanErrorNone)
        rc = set_text(&data->owner.displayName, owner->displayName);
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}

void storage_grant_handler(const KorvanGrant* grant, KorvanTask* task) {
    // Returns without an error, so a grant that cannot be shown does not fail the request.
    if (!acl_grant_showable(grant))
        return;
    StorageTaskData* data = storage_data(task);
    int rc = data ? acl_items_add_grant(data->grants, *grant) : KorvanErrorNoMemory;
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}

int acl_items_copy(std::vector<KorvanACLItem>& out, const KorvanACLItem* items, size_t count) {
    try {
        out.reserve(out.size() + count);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    // If a copy fails midway, the items appended so far stay in out with their own strings, for
    // the owner of out to free.
    for (size_t i = 0; i < count; ++i) {
        KorvanACLItem copy{};
        int rc = acl_item_copy(copy, items[i]);
        if (rc != KorvanErrorNone)
            return rc;
        out.push_back(copy); // reserved: cannot throw
    }
    return KorvanErrorNone;
}
