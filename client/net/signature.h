// The HMAC-SHA1 signatures of the storage and Query requests: the digest of
// a text under the account's secret access key, Base64 without line breaks.
#ifndef KORVAN_NET_SIGNATURE_H
#define KORVAN_NET_SIGNATURE_H

#include <string>
#include <string_view>

// 0 or KorvanRequestErrorNoMemory.
int hmac_sha1_base64(std::string& out, std::string_view secret, std::string_view text);

#endif
