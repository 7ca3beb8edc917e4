// Request signing of the storage service: "Authorization: AWS id:signature",
// the signature being the Base64 HMAC-SHA1 of the string to sign under the
// account's secret access key.
//
// The string to sign, each of the first four lines ending in a line feed:
//   method
//   the value of the first Content-MD5 header, or nothing
//   the value of the first Content-Type header, or nothing
//   the Date text
// then one "name:values\n" line per distinct header name that begins with
// "x-amz-" (names compared without regard to case, written in lower case,
// in ascending order; the values of one name joined by "," in list order),
// then "/" + bucket when there is a bucket, then the resource as it goes
// into the URL, sub-resource included ("/?acl", "/" + escaped key + "?acl").
// Query parameters of a listing are not signed. Signed header values are
// trimmed of surrounding blanks, as the service reads them off the wire.
#ifndef KORVAN_S3_SIGNING_H
#define KORVAN_S3_SIGNING_H

#include "engine/task.h"
#include "net/params.h"
#include "net/request.h"

#include <string>
#include <string_view>

// The string to sign of a request (throws std::bad_alloc). bucket may be null.
std::string s3_string_to_sign(int method, const KorvanParam* headers, std::string_view date,
                              const char* bucket, const char* resource);

// The Base64 HMAC-SHA1 of text under secret. 0 or KorvanRequestErrorNoMemory.
int s3_signature(std::string& out, std::string_view secret, std::string_view text);

// Adds the "Date" (now, as an HTTP date) and "Authorization" header lines to
// the request, in this order; headers is the caller's list that goes out
// after them. 0, KorvanRequestErrorTimeFormat when the clock cannot be read
// or formatted, KorvanRequestErrorNoMemory, or the code of request_add_header.
int s3_sign_request(KorvanRequest* request, const KorvanCredentials* credentials,
                    const char* bucket, int method, const char* resource,
                    const KorvanParam* headers);

#endif
