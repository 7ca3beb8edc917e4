// A minimal blocking HTTP/1.1 client over a plain loopback socket, for the
// fixtures' control exchanges and for tests that need to send a hand-made
// request. It is independent of the library under test (no libcurl).
#ifndef KORVAN_TESTS_PEERS_PLAIN_HTTP_H
#define KORVAN_TESTS_PEERS_PLAIN_HTTP_H

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace korvan::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The first value of a header, compared case-insensitively; "" when absent.
std::string findHeader(const HeaderList& headers, const std::string& name);

struct HttpAnswer {
    int status = 0;
    std::string reason;
    HeaderList headers;
    std::string body;
    // Number of socket reads that delivered bytes of the answer.
    int reads = 0;

    std::string header(const std::string& name) const { return findHeader(headers, name); }
};

struct HttpRequest {
    std::string method = "GET";
    std::string target = "/";
    // Sent as given, in order. Host ("127.0.0.1:PORT" unless given),
    // Content-Length (when there is a body or the method is PUT or POST) and
    // "Connection: close" are added.
    HeaderList headers;
    std::string body;
};

// Sends one request on a fresh connection to 127.0.0.1:port and reads the
// answer (up to Content-Length, else until the peer closes). Throws
// std::runtime_error when the connection fails or `timeout` passes.
HttpAnswer plainHttpExchange(int port, const HttpRequest& request,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace korvan::test

#endif
