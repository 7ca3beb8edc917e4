// The three XML request bodies of the storage service, built with libxml2's
// tree API in the storage namespace and serialised without indentation:
// '<?xml version="1.0"?>', a line break, the root element, a line break.
// Texts are written as XML character data. Each returns 0,
// KorvanRequestErrorTextInvalid for a text XML cannot hold (invalid UTF-8,
// control characters; nothing is built) or KorvanRequestErrorNoMemory, and
// hands over a document that the caller releases with xml_free.
#ifndef KORVAN_S3_BODIES_H
#define KORVAN_S3_BODIES_H

#include "korvan.h"
#include "s3/records.h"

#include <cstddef>

// CreateBucketConfiguration with LocationConstraint "EU" when europe is set;
// otherwise no body at all (null, 0): a US bucket is created without one.
int s3_body_create_bucket(int europe, char** body, size_t* length);

// AccessControlPolicy: Owner {ID, DisplayName}, then AccessControlList with
// one Grant {Grantee, Permission} per grant in array order. A user grantee
// is xsi:type "CanonicalUser" with ID and DisplayName, a known group
// xsi:type "Group" with its URI; any other type gives an empty Grantee, and
// an unknown permission no Permission. owner and grantee may be null (empty
// texts).
int s3_body_access_control_policy(const KorvanACPOwner* owner, const KorvanGrant* grants,
                                  size_t count, char** body, size_t* length);

// BucketLoggingStatus: LoggingEnabled {TargetBucket, TargetPrefix} with a
// target, empty without one (logging off).
int s3_body_logging_status(const KorvanLoggingTarget* target, char** body, size_t* length);

#endif
