// Base64 through OpenSSL, for bodies the fixtures exchange with the peers.
#ifndef KORVAN_TESTS_PEERS_BASE64_H
#define KORVAN_TESTS_PEERS_BASE64_H

#include <string>

namespace korvan::test {

std::string base64Encode(const std::string& bytes);
// Throws std::runtime_error for text that is not Base64.
std::string base64Decode(const std::string& text);

} // namespace korvan::test

#endif
