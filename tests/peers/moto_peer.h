// Fixture for moto_peer.py: one moto service backend ("s3", "ec2" or "sdb")
// behind our own signature check, on a free loopback port. See README.md.
// The process is kept for the test process's lifetime and lent to one
// MotoPeer at a time; each MotoPeer finds it as new (no state, empty log).
#ifndef KORVAN_TESTS_PEERS_MOTO_PEER_H
#define KORVAN_TESTS_PEERS_MOTO_PEER_H

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "peers/peer_lease.h"
#include "peers/plain_http.h"

namespace korvan::test {

// The key pair a MotoPeer accepts unless a test names another.
extern const char* const kTestAccessKeyId;
extern const char* const kTestSecretAccessKey;

// One request as the signature check saw it.
struct MotoRequest {
    int seq = 0;
    std::string method;
    std::string host;         // the Host header
    std::string path;         // the request target as sent: path and raw query
    HeaderList headers;       // lower-case names
    std::string accessKey;    // "" when the request named none
    std::string signature;    // "ok", "failed" or "missing"
    std::string stringToSign; // as the check built it; "" when it got that far
    std::string errorCode;    // the error answered instead of moto's, "" when passed on
    int status = 0;           // of the answer, moto's or the check's
    long long bodyLength = 0;
    std::string bodySha256;
    std::string body; // for bodies up to 64 KiB

    std::string header(const std::string& name) const { return findHeader(headers, name); }
};

class MotoPeer {
  public:
    explicit MotoPeer(const std::string& service, const std::string& accessKeyId = kTestAccessKeyId,
                      const std::string& secretAccessKey = kTestSecretAccessKey);

    const std::string& service() const { return service_; }
    const std::string& accessKeyId() const { return accessKeyId_; }
    const std::string& secretAccessKey() const { return secretAccessKey_; }
    int port() const;
    // "s3.localhost:PORT" for s3 (buckets also answer at BUCKET.s3.localhost:PORT),
    // "127.0.0.1:PORT" for the Query services. The peer speaks plain HTTP.
    std::string endpoint() const;

    std::vector<MotoRequest> requests();
    // The log once it holds `count` requests, or what it holds after `timeout`.
    std::vector<MotoRequest>
    waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Clears moto's state (buckets, instances, ...) and the log.
    void reset();
    // The peer's clock in seconds since 1970 (UTC), read from the Date of
    // an answer of its own; 0 when it sent none that can be read.
    std::time_t clock();

    PeerProcess& process() { return lease_.process(); }

  private:
    HttpAnswer control(const std::string& method, const std::string& target,
                       std::chrono::milliseconds timeout);

    std::string service_;
    std::string accessKeyId_;
    std::string secretAccessKey_;
    PeerLease lease_;
};

} // namespace korvan::test

#endif
