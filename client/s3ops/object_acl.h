// One access control list for many objects: merging each object's items
// into a list whose states say granted on all objects (1), on none (0) or
// on some (KorvanPermissionMixed), and resolving such a list against one
// object's own items before it is written back to that object.
//
// A grantee is the same when its type is, and for a user grantee its ID
// too (byte for byte). Items own copies of their texts (acl_item_free).
#ifndef KORVAN_S3OPS_OBJECT_ACL_H
#define KORVAN_S3OPS_OBJECT_ACL_H

#include "korvan.h"

#include <cstddef>
#include <vector>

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

#endif
