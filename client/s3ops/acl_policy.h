// Writing a bucket's or an object's access control policy without losing
// what the caller's items cannot show: grants of grantees or permissions
// the library does not know (an e-mail grantee, a group it has no type
// for, a new permission word). Before a write the current policy is read
// as a document; each entry of its AccessControlList that no KorvanACLItem
// can show is kept as it stands and written again after the items' grants.
#ifndef KORVAN_S3OPS_ACL_POLICY_H
#define KORVAN_S3OPS_ACL_POLICY_H

#include "engine/task.h"

#include <string>
#include <vector>

// Reads the policy of the bucket (key null) or of its object key and
// appends the entries to keep, each a self-contained XML element. Returns
// 0, or KorvanErrorRemoteRequest once a failed request, an error answer or
// an unreadable document has been reported: nothing may be written then.
int acl_read_kept_grants(KorvanTask* task, const char* bucket, const char* key,
                         std::vector<std::string>& kept);

// Writes owner, the grants of the items (grants.h) and then the kept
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
