// Signature version 1 of the Query services (compute and database).
//
// Every parameter but "Signature" is signed: the parameters are visited in
// ascending order of their names compared without regard to ASCII case
// (A-Z folded to a-z, then byte by byte: "Action" before "AWSAccessKeyId",
// "InstanceId.10" before "InstanceId.2"), and each name and then its value,
// raw (not escaped), is fed to an HMAC-SHA1 under the secret access key,
// with nothing between them. The digest, Base64 without line breaks, is
// the "Signature". Of two names equal under this order only the first in
// list order is signed; no request of the library has such a pair.
#ifndef KORVAN_QUERY_SIGNING_H
#define KORVAN_QUERY_SIGNING_H

#include "engine/task.h"
#include "net/params.h"
#include "net/request.h"

#include <ctime>
#include <string>

// The bytes that are signed (throws std::bad_alloc).
std::string query_string_to_sign(const KorvanParam* params);

// "2008-05-05T09:04:30Z" for the time, UTC. False when it cannot be broken
// down or formatted.
bool query_time_stamp(std::time_t time, std::string& out);

// Adds "AWSAccessKeyId", "SignatureVersion" = "1" and "Timestamp" (now),
// then "Signature" over the whole list. 0, KorvanRequestErrorTimeFormat when
// the clock cannot be read or formatted, KorvanRequestErrorNoMemory.
int query_sign_request(KorvanRequest* request, const KorvanCredentials* credentials,
                       KorvanParam** params);

#endif
