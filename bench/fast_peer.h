// A storage peer for transfer benchmarks that costs next to nothing per
// byte: 127.0.0.1 on a free port, one thread per connection, keep-alive.
// PUT bodies are read and dropped; a GET of "/" answers a listing of the
// objects put or registered so far whose keys start with its "prefix"
// (other parameters are ignored); a GET of "/KEY" sends
// the object's size in bytes of a fixed pattern, one of "/KEY?acl" its
// access control policy (the owner with full control, all users reading). No signature is checked:
// only the transfer itself is measured, the same way for the library and
// for curl.
#ifndef KORVAN_BENCH_FAST_PEER_H
#define KORVAN_BENCH_FAST_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Accepts loopback connections on one thread and gives each its own thread, which runs a loop of
// reading a request head, discarding the body and sending an answer. Sizes recorded by addObject
// or a PUT are all that is kept of an object; listings and object answers are made from them, and
// the bytes sent come from one shared block. The object map and the lists of sockets and threads
// are shared under one mutex. Destruction ends the accepting thread first, then wakes and joins
// the connection threads.
class FastPeer {
  public:
    FastPeer() : pattern_(1 << 20) {
        for (size_t i = 0; i < pattern_.size(); ++i)
            pattern_[i] = static_cast<char>('a' + i % 26);
        // The port stays zero in the cleared address below, so bind picks a free one and
        // getsockname reads it back.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("fast peer: cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        // Started last, because the thread uses the listening socket and other members as soon as
        // it runs.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~FastPeer() {
        // Set before the shutdown, so that the accept it wakes with an error finds the loop
        // condition false.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // Once this thread has ended, no further socket or worker can be added to the lists walked
        // below.
        acceptor_.join();
        std::lock_guard<std::mutex> guard(lock_);
        // Wakes workers blocked in recv, which then return from serve; without it the joins could
        // wait for as long as a client keeps its connection.
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& worker : workers_)
            worker.join();
        // Closed only after the joins, so no worker can still be using a descriptor number that
        // has been given to something else.
        for (int fd : open_)
            ::close(fd);
    }

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Connections accepted so far.
    int connections() const { return connections_.load(); }
    // The key has no leading slash. Adding a key again replaces its size.
    void addObject(const std::string& key, unsigned long long size) {
        std::lock_guard<std::mutex> guard(lock_);
        objects_[key] = size;
    }

  private:
    void acceptLoop() {
        while (!stopping_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Without this, a short answer could be held back until earlier data is acknowledged,
            // which would add delay to the measured times.
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ++connections_;
            std::lock_guard<std::mutex> guard(lock_);
            open_.push_back(fd);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Repeats send until everything is taken, since one call may accept only part. MSG_NOSIGNAL
    // turns a connection closed by the client into a false result instead of a signal that ends
    // the process.
    static bool sendAll(int fd, const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // Returns the value of a header, or an empty string if absent. The name must be given in lower
    // case: it is looked up in a lower-cased copy, and the value is cut from the original at the
    // same offset, keeping its case.
    static std::string header(const std::string& head, const char* name) {
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        size_t at = lower.find(std::string("\r\n") + name + ":");
        if (at == std::string::npos)
            return "";
        // Skips the line break, the name and the colon: 2 + 14 + 1 = 17 characters for
        // "content-length".
        at += std::strlen(name) + 3;
        size_t end = head.find("\r\n", at);
        std::string value = head.substr(at, end - at);
        value.erase(0, value.find_first_not_of(' '));
        return value;
    }

    static std::string unescape(const std::string& text) {
        std::string plain;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                plain += text[i];
            }
        }
        return plain;
    }

    // The added "&" lets the first parameter match like later ones, and keeps a name merely ending
    // in "prefix" from matching. "/?delimiter=/&prefix=a%2Fb" gives "a/b".
    static std::string prefixOf(const std::string& target) {
        size_t query = target.find('?');
        if (query == std::string::npos)
            return "";
        std::string rest = "&" + target.substr(query + 1);
        size_t at = rest.find("&prefix=");
        if (at == std::string::npos)
            return "";
        at += 8;
        return unescape(rest.substr(at, rest.find('&', at) - at));
    }

    std::string listing(const std::string& prefix) {
        std::lock_guard<std::mutex> guard(lock_);
        std::string page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                           "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                           "<Name>fast</Name><Prefix></Prefix><Marker></Marker>"
                           "<IsTruncated>false</IsTruncated>";
        // The map is sorted, so keys sharing a prefix are adjacent: start at the first key not
        // below it and stop at the first mismatch. An empty prefix matches every key.
        for (auto it = objects_.lower_bound(prefix);
             it != objects_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
            page += "<Contents><Key>" + it->first +
                    "</Key><LastModified>2008-05-06T14:07:03.000Z</LastModified>"
                    "<ETag>&quot;e&quot;</ETag><Size>" + std::to_string(it->second) +
                    "</Size></Contents>";
        return page + "</ListBucketResult>";
    }

    static const std::string& policy() {
        static const std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<AccessControlPolicy xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
            "<Owner><ID>owner</ID><DisplayName>owner name</DisplayName></Owner><AccessControlList>"
            "<Grant><Grantee xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:type=\"CanonicalUser\"><ID>owner</ID><DisplayName>owner name</DisplayName>"
            "</Grantee><Permission>FULL_CONTROL</Permission></Grant>"
            "<Grant><Grantee xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:type=\"Group\"><URI>http://acs.amazonaws.com/groups/global/AllUsers</URI>"
            "</Grantee><Permission>READ</Permission></Grant>"
            "</AccessControlList></AccessControlPolicy>";
        return text;
    }

    void serve(int fd) {
        std::vector<char> buffer(1 << 20);
        // Bytes received but not yet used. It outlives each request, because one recv may also
        // bring the start of the next.
        std::string pending;
        while (true) {
            size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    return;
                pending.append(buffer.data(), static_cast<size_t>(n));
            }
            // Keeps the last header's line break, which header() needs to find the end of that
            // value.
            std::string head = pending.substr(0, end + 2);
            pending.erase(0, end + 4);
            std::string method = head.substr(0, head.find(' '));
            size_t targetStart = method.size() + 1;
            std::string target = head.substr(targetStart, head.find(' ', targetStart) - targetStart);
            // The query is cut off before unescaping, so an escaped question mark in a key stays
            // part of the key.
            std::string path = unescape(target.substr(0, target.find('?')));
            unsigned long long body = std::strtoull(header(head, "content-length").c_str(), nullptr, 10);
            // A client that sent this header may hold its body back until the interim answer
            // arrives, so it goes out before the body is read.
            if (header(head, "expect") == "100-continue" &&
                !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25))
                return;
            // Drops the part of the body that came with the head. With a body of 10 and 14 bytes
            // pending, 10 go and 4 stay for the next request.
            unsigned long long skipped = std::min<unsigned long long>(body, pending.size());
            pending.erase(0, skipped);
            body -= skipped;
            while (body > 0) {
                // Never asks for more than the body's remainder, so the next request is not
                // swallowed.
                ssize_t n = ::recv(fd, buffer.data(), std::min<size_t>(buffer.size(), body), 0);
                if (n <= 0)
                    return;
                body -= static_cast<unsigned long long>(n);
            }
            std::string answer;
            unsigned long long size = 0;
            if (method == "PUT") {
                // The length is read from the header again because body has been counted down to
                // zero.
                addObject(path.substr(1), std::strtoull(header(head, "content-length").c_str(), nullptr, 10));
                answer = "HTTP/1.1 200 OK\r\nETag: \"e\"\r\nContent-Length: 0\r\n\r\n";
            } else if (target.size() > 4 && target.compare(target.size() - 4, 4, "?acl") == 0) {
                answer = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                         std::to_string(policy().size()) + "\r\n\r\n" + policy();
            } else if (path == "/") {
                std::string page = listing(prefixOf(target));
                answer = "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                         std::to_string(page.size()) + "\r\n\r\n" + page;
            } else {
                // The size is copied out under the lock, which is released before sending, so a
                // slow client does not hold up other connections.
                std::lock_guard<std::mutex> guard(lock_);
                auto found = objects_.find(path.substr(1));
                if (found == objects_.end()) {
                    answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                } else {
                    // HEAD reports the full length but leaves size at zero, so no content follows.
                    size = method == "HEAD" ? 0 : found->second;
                    answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "ETag: \"e\"\r\nContent-Length: " + std::to_string(found->second) + "\r\n\r\n";
                }
            }
            if (!sendAll(fd, answer.data(), answer.size()))
                return;
            while (size > 0) {
                // Each piece restarts the block: 2500000 bytes go out as 1048576, 1048576 and
                // 402848.
                size_t piece = std::min<unsigned long long>(size, pattern_.size());
                if (!sendAll(fd, pattern_.data(), piece))
                    return;
                size -= piece;
            }
        }
    }

    // Not changed after construction, so the workers read it without the lock.
    std::vector<char> pattern_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    // Guards open_, workers_ and objects_.
    std::mutex lock_;
    // Every accepted socket, including those whose worker has returned; serve itself closes none.
    std::vector<int> open_;
    std::vector<std::thread> workers_;
    // Sizes by key; listing() relies on the sorted order.
    std::map<std::string, unsigned long long> objects_;
};

} // namespace bench

#endif
