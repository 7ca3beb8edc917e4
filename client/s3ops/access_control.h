// Access control lists, shared by the bucket and the object access control
// kinds: the grants of an answer gathered into one KorvanACLItem per
// grantee and items turned back into grants for a write; one list merged
// over many objects and resolved again for each of them; and writing a
// policy without losing the grants no item can show.
#ifndef KORVAN_S3OPS_ACCESS_CONTROL_H
#define KORVAN_S3OPS_ACCESS_CONTROL_H

#include "engine/task.h"
#include "korvan.h"
#include "s3/records.h"

#include <cstddef>
#include <string>
#include <vector>

// ---- Items and grants ----------------------------------------------------------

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

// ---- One list for many objects -------------------------------------------------

// One access control list for many objects: merging each object's items
// into a list whose states say granted on all objects (1), on none (0) or
// on some (KorvanPermissionMixed), and resolving such a list against one
// object's own items before it is written back to that object.
//
// A grantee is the same when its type is, and for a user grantee its ID
// too (byte for byte). Items own copies of their texts (acl_item_free).

// Merges the items of one more object into merged, which holds the merge
// of mergedObjects objects so far: the first object's items are copied;
// after that each state that differs between the object and the merge
// becomes mixed, a grantee new to the merge comes in with the object's
// granted states mixed, and a grantee the object lacks has its granted
// states mixed. The result does not depend on the order of the objects.
// KorvanErrorNoMemory (merged is then as it was, or holds new grantees
// whose states are already right).
int acl_merge(std::vector<KorvanACLItem>& merged, size_t mergedObjects,
              const std::vector<KorvanACLItem>& own);

// The desired items with every mixed state replaced by the object's own
// state for that grantee and permission (0 when the object has no item for
// the grantee); states 0 and 1 stay. out gets copies. KorvanErrorNoMemory.
int acl_resolve(std::vector<KorvanACLItem>& out, const KorvanACLItem* desired, size_t count,
                const std::vector<KorvanACLItem>& own);

// Frees every item's texts and empties the list.
void acl_items_clear(std::vector<KorvanACLItem>& items);

// ---- Policy documents ----------------------------------------------------------

// Writing a bucket's or an object's access control policy without losing
// what the caller's items cannot show: grants of grantees or permissions
// the library does not know (an e-mail grantee, a group it has no type
// for, a new permission word). Before a write the current policy is read
// as a document; each entry of its AccessControlList that no KorvanACLItem
// can show is kept as it stands and written again after the items' grants.

// Reads the policy of the bucket (key null) or of its object key and
// appends the entries to keep, each a self-contained XML element. Returns
// 0, or KorvanErrorRemoteRequest once a failed request, an error answer or
// an unreadable document has been reported: nothing may be written then.
int acl_read_kept_grants(KorvanTask* task, const char* bucket, const char* key,
                         std::vector<std::string>& kept);

// Writes owner, the grants of the items (acl_items_to_grants) and then the kept
// entries as the bucket's (key null) or the object's policy. Returns 0 (an
// error answer has been reported through slot 36), KorvanErrorNoMemory, or
// KorvanErrorRemoteRequest after a reported request failure.
int acl_write_policy(KorvanTask* task, const char* bucket, const char* key,
                     const KorvanACPOwner* owner, const KorvanACLItem* items, size_t count,
                     const std::vector<std::string>& kept);

// The entries of a policy document that no item can show, as acl_read_kept_grants
// keeps them. false when the text is no XML document.
bool acl_kept_entries(const char* document, size_t size, std::vector<std::string>& kept);

#endif
