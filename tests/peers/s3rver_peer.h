// S3rverPeer: the second storage peer, a strict S3 server (s3rver) on a
// free loopback port with its signature check on, for the same requests the
// moto peer gets. Plain HTTP; "s3.localhost:PORT" is the service and
// "BUCKET.s3.localhost:PORT" a bucket, as for MotoPeer.
#ifndef KORVAN_TESTS_PEERS_S3RVER_PEER_H
#define KORVAN_TESTS_PEERS_S3RVER_PEER_H

#include "peers/peer_process.h"

#include <string>

namespace korvan::test {

class S3rverPeer {
  public:
    S3rverPeer(const std::string& accessKeyId, const std::string& secretAccessKey);

    int port() const;
    std::string endpoint() const;

  private:
    PeerProcess process_;
};

} // namespace korvan::test

#endif
