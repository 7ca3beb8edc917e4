/*
 * Holds the protocol's fixed words in constant tables and turns the program's numbers into words,
 * and for groups and permissions words into numbers too. The canned access and permission tables
 * are indexed by the number itself, so their order must follow the enumerations, while each group
 * row carries its own number and is searched for. The pointers handed out lead to string literals,
 * so callers may keep them and must not free them.
 */
#include "s3/names.h"

#include "korvan.h"
#include "s3/records.h"

#include <iterator>

const char* const kS3Namespace = "http://s3.amazonaws.com/doc/2006-03-01/";
const char* const kXmlSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

namespace {

// By KorvanCannedACL.
constexpr const char* kCannedAclNames[] = {
    "private",
    "public-read",
    "public-read-write",
    "authenticated-read",
};

struct GroupRow {
    int granteeType;
    const char* uri;
};

constexpr GroupRow kGroups[] = {
    {KorvanGranteeAuthenticatedUsers, "http://acs.amazonaws.com/groups/global/AuthenticatedUsers"},
    {KorvanGranteeAllUsers, "http://acs.amazonaws.com/groups/global/AllUsers"},
    {KorvanGranteeLogDelivery, "http://acs.amazonaws.com/groups/s3/LogDelivery"},
};

// By KorvanGrantPermission.
constexpr const char* kPermissionWords[] = {
    "READ", "WRITE", "READ_ACP", "WRITE_ACP", "FULL_CONTROL",
};

constexpr int kCannedAclCount = static_cast<int>(std::size(kCannedAclNames));
constexpr int kPermissionCount = static_cast<int>(std::size(kPermissionWords));

} // namespace

const char* s3_canned_acl_name(int cannedAcl) {
    // The number is a plain int, so both ends are tested before it indexes the table: -1 and 4
    // both give "private" and so cannot widen access.
    if (cannedAcl < 0 || cannedAcl >= kCannedAclCount)
        return kCannedAclNames[KorvanCannedACLPrivate];
    return kCannedAclNames[cannedAcl];
}

const char* s3_group_uri(int granteeType) {
    for (const GroupRow& row : kGroups) {
        if (row.granteeType == granteeType)
            return row.uri;
    }
    return nullptr;
}

int s3_grantee_type_of_uri(std::string_view uri) {
    for (const GroupRow& row : kGroups) {
        if (uri == row.uri)
            return row.granteeType;
    }
    return KORVAN_GRANTEE_UNKNOWN;
}

const char* s3_permission_word(int permission) {
    if (permission < 0 || permission >= kPermissionCount)
        return nullptr;
    return kPermissionWords[permission];
}

int s3_permission_of_word(std::string_view word) {
    for (int permission = 0; permission < kPermissionCount; ++permission) {
        // The position found is the permission number itself: "READ_ACP" gives 2.
        if (word == kPermissionWords[permission])
            return permission;
    }
    return KorvanGrantUnknown;
}
