/*
 * Starts s3rver_peer.py with the two keys as its arguments and reads the port and endpoint from
 * its ready data.
 */
#include "peers/s3rver_peer.h"

namespace korvan::test {

S3rverPeer::S3rverPeer(const std::string& accessKeyId, const std::string& secretAccessKey)
    : process_("s3rver_peer.py", {accessKeyId, secretAccessKey}) {}

int S3rverPeer::port() const {
    return static_cast<int>(process_.ready()["port"].asInt());
}

std::string S3rverPeer::endpoint() const {
    return process_.ready()["endpoint"].asString();
}

} // namespace korvan::test
