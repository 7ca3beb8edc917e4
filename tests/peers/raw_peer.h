// Fixture for raw_peer.py: a scriptable HTTP/HTTPS server for the transport's
// edge cases (tiny pieces, stalls, drops, cut-off bodies, 100-continue,
// redirects) that logs every request as received. See README.md.
#ifndef KORVAN_TESTS_PEERS_RAW_PEER_H
#define KORVAN_TESTS_PEERS_RAW_PEER_H

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peers/peer_process.h"
#include "peers/plain_http.h"

namespace korvan::test {

// The listeners a raw peer can open; each gets a port of its own.
enum class Listener {
    Http,           // plain HTTP
    Https,          // certificate of the trusted CA for localhost, *.s3.localhost, 127.0.0.1
    HttpsUntrusted, // same names, certificate of a CA that caFile() does not hold
    HttpsWrongHost, // certificate of the trusted CA for another host name only
};

// A pause while answering: before the status line (at < 0) or after `at`
// body bytes. It lasts `seconds`, or until release(gate) when a gate is named.
struct RawStall {
    long long at = -1;
    double seconds = 0;
    std::string gate;
};

// One scripted answer.
struct RawAnswer {
    int status = 200;
    std::string reason;   // empty: the standard phrase
    HeaderList headers;   // sent in order, as given
    std::string body;     // any bytes
    std::string bodyFile; // when set, the body is this file's content
    // Content-Length sent when `headers` has none: the body's size unless set
    // here; a value larger than the body gives a cut-off body (the peer closes
    // after the bytes it has).
    std::optional<long long> contentLength;
    bool omitContentLength = false; // no Content-Length: the body ends with the connection
    // Write the body in pieces of pieceMin..pieceMax bytes, each sent on its
    // own and followed by a pause of piecePause seconds.
    int pieceMin = 0;
    int pieceMax = 0;
    double piecePause = 0.001;
    std::optional<RawStall> stall;
    bool drop = false;        // read the request, then close without answering
    bool sendContinue = true; // answer "Expect: 100-continue" with "100 Continue"
    bool readBody = true;     // false: answer without reading the request body, then close
    bool close = false;       // close the connection after this answer

    static RawAnswer text(int status, const std::string& body,
                          const std::string& contentType = "text/plain");
    static RawAnswer redirect(int status, const std::string& location);
    // Shorthand: this answer with its body in pieces of min..max bytes.
    RawAnswer inPieces(int min, int max) const;

    std::string toJson() const;
};

// One request as the raw peer received it.
struct RawRequest {
    int seq = 0;
    int connection = 0;   // counted from 1 per peer; equal for requests on one connection
    std::string listener; // "http", "https", "https-untrusted", "https-wrong-host"
    int port = 0;
    bool tls = false;
    std::string sni; // server name of the TLS handshake, "" when none
    std::string requestLine;
    std::string method;
    std::string target;
    std::string version;
    HeaderList headers;    // in order, as received
    std::string body;      // the bytes, for bodies up to 64 KiB
    bool bodyKept = false; // whether `body` holds the body
    long long bodyLength = 0;
    std::string bodySha256; // lower-case hex
    bool bodyComplete = false;
    bool chunked = false;
    bool sentContinue = false;
    std::string answeredBy; // "answers", "route METHOD PATH" or "unscripted"

    std::string header(const std::string& name) const { return findHeader(headers, name); }
};

class RawPeer {
  public:
    explicit RawPeer(std::vector<Listener> listeners = {Listener::Http});

    int port(Listener listener = Listener::Http) const;
    // "http://127.0.0.1:PORT" for Http, "https://localhost:PORT" for the others.
    std::string baseUrl(Listener listener = Listener::Http) const;
    // PEM files of the trusted and of the untrusted CA (only with a TLS listener).
    std::string caFile() const;
    std::string untrustedCaFile() const;

    // Answers for requests that match no route, served in order; once used
    // up, a request gets a 500 "no scripted answer", unless repeatLast keeps
    // serving the last one. Replaces the previous answers.
    void setAnswers(const std::vector<RawAnswer>& answers, bool repeatLast = false);
    // Answers for one method ("" for any) and path, served in order. The
    // path matches the target without its query, or the whole target when it
    // holds a '?'. Replaces an earlier route of the same method and path.
    void setRoute(const std::string& method, const std::string& path,
                  const std::vector<RawAnswer>& answers, bool repeatLast = false);
    // Opens a stall gate (it stays open).
    void release(const std::string& gate);
    // Forgets answers, routes and the log; opens every gate.
    void reset();

    std::vector<RawRequest> requests();
    // The log once it holds `count` requests, or what it holds after `timeout`.
    std::vector<RawRequest>
    waitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    PeerProcess& process() { return process_; }

  private:
    JsonValue control(const std::string& method, const std::string& target,
                      const std::string& body = "",
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

    PeerProcess process_;
};

} // namespace korvan::test

#endif
