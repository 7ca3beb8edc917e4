// Fixed texts of the storage protocol: the document namespace, the canned
// access policies, the group URIs and the permission words, each with its
// lookup in both directions.
#ifndef KORVAN_S3_NAMES_H
#define KORVAN_S3_NAMES_H

#include <string_view>

// Default namespace of every storage request body (and of the answers).
extern const char* const kS3Namespace;
// The namespace the "xsi" prefix of an access control policy is bound to.
extern const char* const kXmlSchemaInstanceNamespace;

// "private", "public-read", "public-read-write", "authenticated-read" by
// KorvanCannedACL; "private" for any other value.
const char* s3_canned_acl_name(int cannedAcl);

// The group URI of KorvanGranteeAuthenticatedUsers, AllUsers or LogDelivery;
// null for any other grantee type.
const char* s3_group_uri(int granteeType);
// The grantee type of a group URI (exact comparison); KORVAN_GRANTEE_UNKNOWN
// for any other text.
int s3_grantee_type_of_uri(std::string_view uri);

// "READ", "WRITE", "READ_ACP", "WRITE_ACP", "FULL_CONTROL" by
// KorvanGrantPermission; null for any other value.
const char* s3_permission_word(int permission);
// The KorvanGrantPermission of a word (exact comparison); KorvanGrantUnknown
// for any other text.
int s3_permission_of_word(std::string_view word);

#endif
