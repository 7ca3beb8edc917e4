// Bucket names and how a request addresses its bucket.
//
// A bucket name becomes part of the URL's host or path, so only the
// characters the service allows in bucket names are accepted: ASCII letters,
// digits, ".", "-" and "_". Anything else ("/", "?", "#", "@", ":", white
// space, "%", non-ASCII ...) could move a signed request to another host or
// resource and is refused before a request is built.
//
// Addressing: a name with an upper-case letter goes path style
// (scheme://endpoint/Bucket/...), as does a name with a "." over https (a
// one-label wildcard certificate cannot match a.b.endpoint), and so does
// every name when the endpoint's host is an IP address (IPv4, or IPv6 in
// brackets) or a name without a dot ("localhost"), under which no bucket
// host name resolves; every other name goes virtual-host style
// (scheme://bucket.endpoint/...). The string to sign is "/" + bucket +
// resource in both styles.
#ifndef KORVAN_S3_BUCKET_NAMES_H
#define KORVAN_S3_BUCKET_NAMES_H

#include "engine/task.h"

#include <string>

// Not null, at least 3 characters, not dots only, and only the characters
// above.
bool s3_bucket_name_valid(const char* name);

// Whether a valid name is addressed path style whatever the endpoint.
bool s3_bucket_path_style(const char* name, bool https);
// Whether the endpoint (host, then ":port" or a path, if any) addresses
// every bucket path style.
bool s3_endpoint_path_style(const std::string& endpoint);

// The URL of a request: "http" when the credentials' plain-HTTP flag is set,
// "https" otherwise; the storage endpoint setting; the bucket (null: none,
// the service itself) as above; the resource; and the query, when given and
// not empty, after "&" when the resource holds a "?" already, else after
// "?". The bucket must be valid. 0, or KorvanRequestErrorTooLong when the
// URL would not fit its buffer, or KorvanRequestErrorNoMemory.
int s3_request_url(std::string& url, const KorvanCredentials* credentials, const char* bucket,
                   const char* resource, const char* query);

#endif
