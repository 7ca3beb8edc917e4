/*
 * Runs one HTTP exchange on a non-blocking loopback socket: connect, send the whole request, then
 * read until the answer is complete. A single deadline, computed at the start, is handed to each
 * step, so the timeout bounds the exchange as a whole and not each wait. The head is parsed as
 * soon as its blank line has arrived, and it decides how many body bytes to wait for.
 */
#include "peers/plain_http.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvan::test {

namespace {

// Closes the descriptor however the exchange ends, including by an exception from one of its
// steps. Copying is deleted because two owners would close the same descriptor twice.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

[[noreturn]] void fail(int port, const std::string& what) {
    throw std::runtime_error("plain HTTP exchange with 127.0.0.1:" + std::to_string(port) +
                             " failed: " + what);
}

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever", which a passed deadline
// must not turn into.
int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The remaining time is computed anew on each retry, so interrupting signals cannot stretch the
// wait past the deadline.
void waitFor(int fd, short events, Clock::time_point deadline, int port) {
    pollfd entry{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, remainingMs(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        fail(port, ready == 0 ? "timed out" : std::strerror(errno));
}

void connectTo(int fd, int port, Clock::time_point deadline) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return;
    if (errno != EINPROGRESS)
        fail(port, std::strerror(errno));
    // Writability only says that the connection attempt has ended; whether it succeeded is read
    // from SO_ERROR.
    waitFor(fd, POLLOUT, deadline, port);
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0)
        fail(port, std::strerror(error));
}

void sendAll(int fd, const std::string& data, int port, Clock::time_point deadline) {
    size_t sent = 0;
    while (sent < data.size()) {
        waitFor(fd, POLLOUT, deadline, port);
        // MSG_NOSIGNAL makes a connection closed by the peer an EPIPE error instead of a SIGPIPE
        // that would end the test program. The call may take only part of the data, hence the
        // offset.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            fail(port, std::strerror(errno));
        if (n > 0)
            sent += static_cast<size_t>(n);
    }
}

std::string requestText(int port, const HttpRequest& request) {
    std::string text = request.method + " " + request.target + " HTTP/1.1\r\n";
    if (findHeader(request.headers, "Host").empty())
        text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& header : request.headers)
        text += header.first + ": " + header.second + "\r\n";
    // A PUT or POST without a body still announces "Content-Length: 0", so the server need not
    // guess whether a body follows.
    bool sendsBody = !request.body.empty() || request.method == "PUT" || request.method == "POST";
    if (sendsBody && findHeader(request.headers, "Content-Length").empty())
        text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    return text + request.body;
}

// Parses the head in `received` once it is complete; returns the offset of the body or 0.
size_t parseHead(const std::string& received, HttpAnswer& answer) {
    // Searches everything received so far, so a blank line split across two reads is still found.
    size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos)
        return 0;
    size_t lineEnd = received.find("\r\n");
    std::string statusLine = received.substr(0, lineEnd);
    size_t space = statusLine.find(' ');
    // For "HTTP/1.1 404 Not Found" the first space is at 8, so atoi reads from 9 and stops after
    // 404; the second space is at 12 and the reason is "Not Found".
    answer.status = std::atoi(statusLine.c_str() + (space == std::string::npos ? 0 : space + 1));
    size_t reason = statusLine.find(' ', space + 1);
    answer.reason = reason == std::string::npos ? "" : statusLine.substr(reason + 1);
    // The last header line ends exactly at `end`, which moves pos to end + 2 and stops the loop.
    // Without headers lineEnd equals end and the loop is skipped.
    for (size_t pos = lineEnd + 2; pos < end;) {
        size_t next = received.find("\r\n", pos);
        std::string line = received.substr(pos, next - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t value = line.find_first_not_of(' ', colon + 1);
            answer.headers.emplace_back(line.substr(0, colon),
                                        value == std::string::npos ? "" : line.substr(value));
        }
        pos = next + 2;
    }
    // At least 4, so it cannot be mistaken for the 0 that means "incomplete".
    return end + 4;
}

} // namespace

std::string findHeader(const HeaderList& headers, const std::string& name) {
    for (const auto& header : headers)
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
            return header.second;
    return "";
}

HttpAnswer plainHttpExchange(int port, const HttpRequest& request,
                             std::chrono::milliseconds timeout) {
    Clock::time_point deadline = Clock::now() + timeout;
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        fail(port, std::strerror(errno));
    connectTo(socket.fd(), port, deadline);
    sendAll(socket.fd(), requestText(port, request), port, deadline);

    HttpAnswer answer;
    std::string received;
    size_t bodyStart = 0;
    // -1 means the length is unknown and the body runs until the peer closes.
    long long expected = -1;
    for (;;) {
        // Tested before waiting: once the body is complete, or none is expected, a further poll
        // would only wait for the peer to close.
        if (bodyStart != 0 && expected >= 0 &&
            received.size() - bodyStart >= static_cast<size_t>(expected))
            break;
        waitFor(socket.fd(), POLLIN, deadline, port);
        char buffer[16384];
        ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A reset counts as the end of the connection, so an answer received before it is kept.
        if (n < 0 && errno != ECONNRESET)
            fail(port, std::strerror(errno));
        if (n <= 0)
            break;
        ++answer.reads;
        received.append(buffer, static_cast<size_t>(n));
        if (bodyStart == 0 && (bodyStart = parseHead(received, answer)) != 0) {
            std::string length = answer.header("Content-Length");
            // The answer to HEAD may state a Content-Length although no body follows, so waiting
            // for that many bytes would be wrong.
            expected = request.method == "HEAD" ? 0 : length.empty() ? -1 : std::stoll(length);
        }
    }
    if (bodyStart == 0)
        fail(port, "the connection closed before a complete answer head");
    answer.body = received.substr(bodyStart);
    if (expected >= 0 && answer.body.size() > static_cast<size_t>(expected))
        answer.body.resize(static_cast<size_t>(expected));
    return answer;
}

} // namespace korvan::test
