// Access control lists both ways: the grants of an answer gathered into one
// KorvanACLItem per grantee, and items turned back into grants for a write.
// Shared by the bucket and the object access control kinds.
#ifndef KORVAN_S3OPS_GRANTS_H
#define KORVAN_S3OPS_GRANTS_H

#include "engine/task.h"
#include "s3/records.h"

#include <vector>

// Slot 5: keeps copies of the policy's owner in the task's owner fields.
void storage_owner_handler(const KorvanACPOwner* owner, KorvanTask* task);
// Slot 6: merges one grant into the task's items. Grants of a grantee or a
// permission the library does not know are skipped, never turned into
// another grant.
void storage_grant_handler(const KorvanGrant* grant, KorvanTask* task);

// Whether a grant of an answer can be shown as (part of) a KorvanACLItem.
bool acl_grant_showable(const KorvanGrant* grant);

// Merges a showable grant into items: the item of the same grantee (a user
// by the bytes of its ID, a group by its type) gets the permission's state
// set to 1, FULL_CONTROL all four; a new grantee gets a new zeroed item.
// KorvanErrorNoMemory.
int acl_items_add_grant(std::vector<KorvanACLItem>& items, const KorvanGrant& grant);

// Deep copy of the caller's item (user grantees get copies of ID and
// display name); KorvanErrorNoMemory.
int acl_item_copy(KorvanACLItem& out, const KorvanACLItem& item);
// Appends copies of count items to out (each with its own strings).
int acl_items_copy(std::vector<KorvanACLItem>& out, const KorvanACLItem* items, size_t count);
void acl_item_free(KorvanACLItem& item);
// Copies of the owner's ID and display name (null stays null).
int acl_owner_copy(KorvanACPOwner& out, const KorvanACPOwner& owner);

// The grants of a list of items, in item order: all four states exactly 1
// give one FULL_CONTROL grant; otherwise READ, WRITE, READ_ACP, WRITE_ACP
// for each state that is exactly 1. Grantees point into the items.
struct GrantList {
    std::vector<KorvanACPOwner> grantees;
    std::vector<KorvanGrant> grants;
};
int acl_items_to_grants(GrantList& out, const KorvanACLItem* items, size_t count);

#endif
