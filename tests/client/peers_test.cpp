// The local test peers themselves: they start, check signatures like the real
// services, answer as scripted and stop without leaving a process behind.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/base64.h"
#include "peers/moto_peer.h"
#include "peers/raw_peer.h"

namespace korvan::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---- Signing helpers of this test (the library's signing comes separately) ----

std::string hmacSha1Base64(const std::string& key, const std::string& data) {
    // EVP_MAX_MD_SIZE leaves room for whichever digest OpenSSL offers; HMAC then sets length to
    // the real size, 20 bytes for SHA-1, and just those bytes go into the Base64 text.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
    return base64Encode(std::string(reinterpret_cast<char*>(digest), length));
}

// Lower-case hex, two digits per byte with the high half first, so 0x0f becomes "0f". The result
// is compared as text with the bodySha256 the peers log.
std::string sha256Hex(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string text;
    // The bytes stay unsigned here; a negative char would make byte >> 4 an index before the start
    // of hex.
    for (unsigned char byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

// The buffer holds 64 characters. The two formats used in this file need 29 (the HTTP date) and 20
// (the ISO stamp), so a much longer format would need a larger one.
std::string utcNow(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[64];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

struct S3Call {
    std::string method;
    std::string host;     // Host header: the endpoint, or BUCKET.endpoint
    // Differs from resource when the bucket is in the host name: target is then /greeting.txt,
    // while resource is /korvan-smoke/greeting.txt. The signature covers resource, and the request
    // line carries target.
    std::string target;   // as sent
    std::string resource; // canonical resource: /bucket/key, bucket included
    std::string body;
};

// A storage REST request signed as "AWS id:signature" over
// verb, Content-MD5, Content-Type, Date, amz headers (none here) and resource.
HttpAnswer s3Exchange(const MotoPeer& peer, const S3Call& call, const char* keyId,
                      const char* secret) {
    HttpRequest request;
    request.method = call.method;
    request.target = call.target;
    request.body = call.body;
    // The date is taken once and used for both the header and the signed text. Two calls could
    // fall on either side of a second and make a correct signature fail.
    std::string date = utcNow("%a, %d %b %Y %H:%M:%S GMT");
    request.headers = {{"Host", call.host}, {"Date", date}};
    // Without a key id no signature is computed at all. The unsigned case passes a null secret
    // too, which must not reach the std::string parameter of hmacSha1Base64.
    if (keyId != nullptr) {
        // The three newlines end the verb and the two empty fields after it, so a GET signs as
        // "GET", two empty lines, the date and the resource. A call that sent one of those headers
        // would have to fill its field here.
        std::string stringToSign = call.method + "\n\n\n" + date + "\n" + call.resource;
        request.headers.emplace_back("Authorization", std::string("AWS ") + keyId + ":" +
                                                          hmacSha1Base64(secret, stringToSign));
    }
    return plainHttpExchange(peer.port(), request);
}

// Escapes everything but letters and digits, so "2008-05-05" becomes "2008%2D05%2D05". The loop
// variable is unsigned because isalnum is undefined for negative values and the hex index must not
// be negative.
std::string urlEscape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A Query request with signature version 1: the parameters sorted
// case-insensitively by name, names and values concatenated, HMAC-SHA1.
HttpAnswer queryExchange(const MotoPeer& peer, HeaderList parameters, const std::string& version,
                         const std::string& secret) {
    // The list is passed by value, so these additions stay local. They must come before the sort
    // below, because the signature covers them as well as the caller's parameters.
    parameters.emplace_back("Version", version);
    parameters.emplace_back("AWSAccessKeyId", peer.accessKeyId());
    parameters.emplace_back("SignatureVersion", "1");
    parameters.emplace_back("Timestamp", utcNow("%Y-%m-%dT%H:%M:%SZ"));
    // Sorting works on a copy: the signed text needs the sorted order, while the URL keeps the
    // order in which the parameters were added.
    HeaderList sorted = parameters;
    // A plain byte comparison would put "AWSAccessKeyId" before "Action", since 'W' (87) is less
    // than 'c' (99). Ignoring case compares 'w' with 'c' and puts Action first.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return strcasecmp(a.first.c_str(), b.first.c_str()) < 0;
    });
    std::string signedText;
    for (const auto& parameter : sorted)
        signedText += parameter.first + parameter.second;
    // Signature is appended after the text is built, so it doesn't sign itself. The text holds the
    // raw values; escaping happens later, when the URL is put together.
    parameters.emplace_back("Signature", hmacSha1Base64(secret, signedText));

    HttpRequest request;
    request.target = "/?";
    for (size_t i = 0; i < parameters.size(); ++i)
        request.target +=
            (i ? "&" : "") + urlEscape(parameters[i].first) + "=" + urlEscape(parameters[i].second);
    return plainHttpExchange(peer.port(), request);
}

// ---- Storage service peer ----

TEST(MotoStoragePeer, SignedRequestsReachTheBucketInBothAddressingStyles) {
    MotoPeer peer("s3");
    std::string host = peer.endpoint();
    std::string bucketHost = "korvan-smoke." + host;
    // The order matters: the first call creates the bucket, the second stores an object through
    // the bucket's host name, the third reads it back through the path, and the last lists the
    // buckets.
    const S3Call calls[] = {
        {"PUT", host, "/korvan-smoke", "/korvan-smoke", ""},
        {"PUT", bucketHost, "/greeting.txt", "/korvan-smoke/greeting.txt", "hello"},
        {"GET", host, "/korvan-smoke/greeting.txt", "/korvan-smoke/greeting.txt", ""},
        {"GET", host, "/", "/", ""},
    };
    // Holds one answer per entry of calls. The loop bound and the log size expected below are the
    // same 4 and must change with the table.
    HttpAnswer answers[4];
    for (int i = 0; i < 4; ++i) {
        answers[i] = s3Exchange(peer, calls[i], kTestAccessKeyId, kTestSecretAccessKey);
        EXPECT_EQ(answers[i].status, 200) << calls[i].method << " " << calls[i].target << "\n"
                                          << answers[i].body;
    }
    EXPECT_EQ(answers[2].body, "hello");
    EXPECT_THAT(answers[3].body, HasSubstr("<Name>korvan-smoke</Name>"));

    std::vector<MotoRequest> log = peer.requests();
    // An assertion rather than an expectation, because the checks below index into log and must
    // not run on a shorter one.
    ASSERT_EQ(log.size(), 4u);
    for (const MotoRequest& request : log)
        EXPECT_EQ(request.signature, "ok") << request.method << " " << request.path;
    // The log keeps the host and path as they were sent, without the bucket in the path, while the
    // string to sign shows that the peer put the bucket back in front of the key.
    EXPECT_EQ(log[1].host, bucketHost);
    EXPECT_EQ(log[1].path, "/greeting.txt");
    EXPECT_THAT(log[1].stringToSign, ::testing::EndsWith("\n/korvan-smoke/greeting.txt"));
    EXPECT_EQ(log[1].bodyLength, 5);
    EXPECT_EQ(log[1].bodySha256, sha256Hex("hello"));
    EXPECT_EQ(log[1].accessKey, kTestAccessKeyId);
}

// One way to get a signature refused, with what the peer must answer and log. The code is looked
// for twice, in the XML error body and in the log entry.
struct RefusedCase {
    const char* name;
    const char* keyId; // nullptr: no Authorization header
    const char* secret;
    const char* code;
    const char* signature;
};

TEST(MotoStoragePeer, RefusesBadSignaturesLikeTheService) {
    const RefusedCase cases[] = {
        {"wrong secret", kTestAccessKeyId, "not-the-secret", "SignatureDoesNotMatch", "failed"},
        {"unknown key id", "AKIAUNKNOWNKEY000000", kTestSecretAccessKey, "InvalidAccessKeyId",
         "failed"},
        {"unsigned", nullptr, nullptr, "AccessDenied", "missing"},
    };
    // One peer serves all the cases, so its log grows with each request and the newest entry,
    // log.back(), belongs to the case at hand.
    MotoPeer peer("s3");
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        HttpAnswer answer = s3Exchange(peer, {"PUT", peer.endpoint(), "/refused", "/refused", ""},
                                       c.keyId, c.secret);
        EXPECT_EQ(answer.status, 403);
        // The refusal has to be an XML document with the error at its root, because clients read
        // the code from the body and not just from the 403.
        EXPECT_THAT(answer.body, StartsWith("<?xml"));
        EXPECT_THAT(answer.body, HasSubstr(std::string("<Error><Code>") + c.code + "</Code>"));
        std::vector<MotoRequest> log = peer.requests();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().signature, c.signature);
        EXPECT_EQ(log.back().errorCode, c.code);
    }
    // None of them reached moto.
    HttpAnswer list = s3Exchange(peer, {"GET", peer.endpoint(), "/", "/", ""}, kTestAccessKeyId,
                                 kTestSecretAccessKey);
    // The listing is signed correctly, so a 200 also shows that the earlier refusals don't affect
    // later requests. A bucket named "refused" in it would mean that one of the PUTs had been
    // carried out.
    EXPECT_EQ(list.status, 200);
    EXPECT_THAT(list.body, ::testing::Not(HasSubstr("refused")));
}

TEST(MotoStoragePeer, AKeptPeerComesBackAsNewAndTwoAtOnceAreTwoPeers) {
    int port = 0;
    {
        MotoPeer first("s3");
        // Remembered outside the block, so that the port can be compared after the first peer
        // object is gone.
        port = first.port();
        // The bucket must really exist in the first peer, otherwise its absence from the listing
        // at the end would prove nothing.
        ASSERT_EQ(s3Exchange(first, {"PUT", first.endpoint(), "/kept", "/kept", ""},
                             kTestAccessKeyId, kTestSecretAccessKey)
                      .status,
                  200);
        // Made while first is still alive, so it can't share first's process: it needs a port of
        // its own and starts with an empty log.
        MotoPeer beside("s3");
        EXPECT_NE(beside.port(), port);
        EXPECT_TRUE(beside.requests().empty());
    }
    // Both objects above have ended by now, first being the last because locals are destroyed in
    // reverse order. The same port shows reuse, and the empty log and bucket list show that no
    // state came along.
    MotoPeer again("s3");
    EXPECT_EQ(again.port(), port) << "the kept peer was started again";
    EXPECT_TRUE(again.requests().empty());
    HttpAnswer list = s3Exchange(again, {"GET", again.endpoint(), "/", "/", ""}, kTestAccessKeyId,
                                 kTestSecretAccessKey);
    EXPECT_EQ(list.status, 200);
    EXPECT_THAT(list.body, ::testing::Not(HasSubstr("<Name>kept</Name>")));
}

// ---- Query service peers ----

struct QueryCase {
    const char* service;
    const char* version;
    const char* action;
    const char* answerPart;
    // The services differ in the HTTP status for a bad signature, 401 for ec2 and 403 for sdb,
    // although the error body has the same form.
    int refusedStatus;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QueryCase. Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const QueryCase& c, std::ostream* out) {
    *out << c.service << " " << c.action;
}

// Has no members of its own; TEST_P needs a fixture class that carries the parameter type.
class MotoQueryPeer : public ::testing::TestWithParam<QueryCase> {};

TEST_P(MotoQueryPeer, AcceptsVersionOneSignaturesAndRefusesWrongOnes) {
    const QueryCase& c = GetParam();
    MotoPeer peer(c.service);
    HttpAnswer good = queryExchange(peer, {{"Action", c.action}}, c.version, kTestSecretAccessKey);
    EXPECT_EQ(good.status, 200) << good.body;
    EXPECT_THAT(good.body, HasSubstr(c.answerPart));

    // The same request as before except for the secret, so the refusal can come from nothing but
    // the signature.
    HttpAnswer bad = queryExchange(peer, {{"Action", c.action}}, c.version, "not-the-secret");
    EXPECT_EQ(bad.status, c.refusedStatus);
    EXPECT_THAT(bad.body, HasSubstr("<Response><Errors><Error><Code>AuthFailure</Code>"));

    std::vector<MotoRequest> log = peer.requests();
    // The refused request is logged too, which makes two entries in the order of sending.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].signature, "ok");
    EXPECT_EQ(log[1].signature, "failed");
    // "Action" sorts before "AWSAccessKeyId" only when case is ignored.
    EXPECT_THAT(log[0].stringToSign,
                StartsWith(std::string("Action") + c.action + "AWSAccessKeyId"));
}

// The last argument names each instance after its service, giving test names that end in /ec2 and
// /sdb. Such names must be unique and made of letters, digits or underscores, so a second case for
// one service would need another scheme.
INSTANTIATE_TEST_SUITE_P(
    Services, MotoQueryPeer,
    ::testing::Values(QueryCase{"ec2", "2008-05-05", "DescribeAvailabilityZones",
                                "<zoneName>us-east-1a</zoneName>", 401},
                      QueryCase{"sdb", "2007-11-07", "ListDomains", "<ListDomainsResponse", 403}),
    [](const auto& info) { return std::string(info.param.service); });

// ---- Raw peer ----

TEST(RawPeer, ServesAnAnswerInOneBytePiecesAndLogsTheRequest) {
    RawPeer peer;
    RawAnswer answer = RawAnswer::text(200, "<Answer>in tiny pieces</Answer>").inPieces(1, 1);
    // The pause keeps the pieces apart on the wire. TCP may still join neighbouring pieces, which
    // is why the test asks for more than 3 reads and not for one per byte.
    answer.piecePause = 0.005;
    peer.setAnswers({answer});

    HttpRequest request;
    request.method = "POST";
    request.target = "/upload?part=1";
    request.headers = {{"X-Korvan-Probe", "42"}};
    // The length is given because the body contains a NUL: 4 + 1 + 5 = 10 bytes. Built from the
    // literal alone, the string would end after "body".
    request.body = std::string("body\0bytes", 10);
    HttpAnswer received = plainHttpExchange(peer.port(), request);
    EXPECT_EQ(received.status, 200);
    EXPECT_EQ(received.body, "<Answer>in tiny pieces</Answer>");
    EXPECT_GT(received.reads, 3);

    std::vector<RawRequest> log = peer.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].requestLine, "POST /upload?part=1 HTTP/1.1");
    // Sent as X-Korvan-Probe and looked up in lower case, so the lookup must not depend on case.
    EXPECT_EQ(log[0].header("x-korvan-probe"), "42");
    EXPECT_EQ(log[0].body, request.body);
    EXPECT_EQ(log[0].bodyLength, 10);
    EXPECT_EQ(log[0].bodySha256, sha256Hex(request.body));
    EXPECT_TRUE(log[0].bodyComplete);
    EXPECT_EQ(log[0].listener, "http");
}

TEST(RawPeer, RoutesServeTheirAnswersInOrder) {
    RawPeer peer;
    // The port is known once the peer has been constructed, so the redirect target is built from
    // baseUrl() and later compared with the Location header.
    std::string moved = peer.baseUrl() + "/new";
    peer.setRoute(
        "GET", "/old",
        {RawAnswer::redirect(301, moved), RawAnswer::redirect(307, "https://localhost:1/")});
    // The flag lets this single answer serve more than one request: /other is asked for twice
    // below and gets it both times.
    peer.setAnswers({RawAnswer::text(200, "default")}, true);

    struct Step {
        const char* target;
        int status;
        const char* answeredBy;
    };
    // The second step shows that the query string plays no part in matching the route. The third
    // finds the route's two answers used up and gets a 500, not the default answer.
    const Step steps[] = {
        {"/old", 301, "route GET /old"}, {"/old?again=1", 307, "route GET /old"},
        {"/old", 500, "unscripted"},     {"/other", 200, "answers"},
        {"/other", 200, "answers"},
    };
    std::vector<HttpAnswer> answers;
    for (const Step& step : steps) {
        HttpRequest request;
        request.target = step.target;
        // The exchange doesn't follow redirects, so the 301 and 307 arrive here as they are and
        // nothing connects to their targets.
        answers.push_back(plainHttpExchange(peer.port(), request));
        EXPECT_EQ(answers.back().status, step.status) << step.target;
    }
    EXPECT_EQ(answers[0].header("Location"), moved);
    std::vector<RawRequest> log = peer.requests();
    ASSERT_EQ(log.size(), std::size(steps));
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].answeredBy, steps[i].answeredBy) << steps[i].target;
}

TEST(RawPeer, StalledAnswerWaitsForItsGate) {
    RawPeer peer;
    RawAnswer answer = RawAnswer::text(200, "0123456789");
    // The stall carries the name that release() is given further down; the two strings must match
    // or the client would go on waiting.
    answer.stall = RawStall{4, 0, "mid-body"};
    peer.setAnswers({answer});

    // Atomic because the client thread writes it while this thread reads it. The plain received
    // needs no such protection, as it is read after join().
    std::atomic<bool> done{false};
    HttpAnswer received;
    std::thread client([&] {
        received = plainHttpExchange(peer.port(), HttpRequest{});
        done = true;
    });
    // Waits until the peer has the request. Without this, done could be false simply because the
    // client had not started yet.
    ASSERT_EQ(peer.waitForRequests(1).size(), 1u);
    EXPECT_FALSE(done);
    peer.release("mid-body");
    client.join();
    EXPECT_EQ(received.body, "0123456789");
}

// ---- TLS listeners ----

struct TlsOutcome {
    bool connected = false;
    // Stays at -1 when the TCP connection fails, which equals none of the results the test
    // expects.
    long verifyResult = -1;
    std::string answer;
};

// A verifying TLS client of its own: handshake against `caFile` for `host`, then one GET.
TlsOutcome tlsExchange(int port, const std::string& caFile, const std::string& host) {
    TlsOutcome outcome;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr);
    // With SSL_VERIFY_PEER a failed check breaks off the handshake, so connected and verifyResult
    // agree. Without it the client would connect despite a bad certificate.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Limits each wait for data to 30 seconds, so a silent listener fails the test instead of
    // hanging it.
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SSL* ssl = SSL_new(context);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL_set_fd(ssl, fd);
        in_addr ip{};
        // An address is matched against the certificate's IP entries and a name against its DNS
        // entries, which takes different calls. Server name indication is sent for names alone,
        // because the TLS extension doesn't allow address literals.
        if (inet_pton(AF_INET, host.c_str(), &ip) == 1) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, host.c_str());
            SSL_set1_host(ssl, host.c_str());
        }
        outcome.connected = SSL_connect(ssl) == 1;
        // Read whether or not the handshake succeeded, since the reason for a failure is what
        // several cases check.
        outcome.verifyResult = SSL_get_verify_result(ssl);
        if (outcome.connected) {
            std::string request =
                "GET /tls HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
            SSL_write(ssl, request.data(), static_cast<int>(request.size()));
            char buffer[4096];
            int n;
            // The request asks for the connection to be closed, so reading until SSL_read returns
            // no more data collects the whole answer, head included.
            while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                outcome.answer.append(buffer, static_cast<size_t>(n));
        }
    }
    // SSL_set_fd does not hand over ownership of the socket, so freeing the SSL object leaves fd
    // open and it is closed separately.
    SSL_free(ssl);
    ::close(fd);
    SSL_CTX_free(context);
    return outcome;
}

TEST(RawPeer, TlsListenersPresentTheirCertificates) {
    RawPeer peer({Listener::Https, Listener::HttpsUntrusted, Listener::HttpsWrongHost});
    peer.setAnswers({RawAnswer::text(200, "over tls")}, true);
    struct Case {
        Listener listener;
        bool trustedCa;
        const char* host;
        long verifyResult;
    };
    // The untrusted listener appears twice: it fails against the usual CA file and passes against
    // its own. This shows that its certificate is otherwise valid and that the issuer alone causes
    // the failure.
    const Case cases[] = {
        {Listener::Https, true, "localhost", X509_V_OK},
        {Listener::Https, true, "bucket.s3.localhost", X509_V_OK},
        {Listener::Https, true, "127.0.0.1", X509_V_OK},
        {Listener::HttpsUntrusted, true, "localhost", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
        {Listener::HttpsUntrusted, false, "localhost", X509_V_OK},
        {Listener::HttpsWrongHost, true, "localhost", X509_V_ERR_HOSTNAME_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " on port " + std::to_string(peer.port(c.listener)));
        TlsOutcome outcome = tlsExchange(
            peer.port(c.listener), c.trustedCa ? peer.caFile() : peer.untrustedCaFile(), c.host);
        EXPECT_EQ(outcome.verifyResult, c.verifyResult)
            << X509_verify_cert_error_string(outcome.verifyResult);
        EXPECT_EQ(outcome.connected, c.verifyResult == X509_V_OK);
        if (outcome.connected) {
            EXPECT_THAT(outcome.answer, HasSubstr("\r\n\r\nover tls"));
        }
    }
    std::vector<RawRequest> log = peer.requests();
    // Four of the six cases expect X509_V_OK. The exchanges run one after another, so the log
    // follows the order of the table and entries 0 and 1 are its first two cases.
    ASSERT_EQ(log.size(), 4u); // one per successful handshake
    EXPECT_TRUE(log[0].tls);
    EXPECT_EQ(log[0].sni, "localhost");
    EXPECT_EQ(log[1].sni, "bucket.s3.localhost");
}

// ---- Peer processes ----

TEST(PeerProcess, StopsAndReapsThePeer) {
    // Declared outside the block because it is needed after the peer object, and with it the
    // process, is gone.
    pid_t pid;
    {
        RawPeer peer;
        pid = peer.process().pid();
        ASSERT_TRUE(peer.process().running());
    }
    // Signal 0 sends nothing and just checks that the process exists. A zombie still counts as
    // existing, so ESRCH shows that the peer was waited for as well as stopped.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(PeerProcess, ReportsAPeerThatEndsBeforeItIsReady) {
    try {
        // The constructor itself must throw. If it returned, FAIL() would record the failure and
        // leave the test.
        PeerProcess peer("moto_peer.py", {"--service", "no-such-service"});
        FAIL() << "the peer started";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(),
                    HasSubstr("moto_peer.py exited with status 2 before it was ready"));
        // The end of the peer's own error output comes with it.
        EXPECT_THAT(error.what(), HasSubstr("invalid choice: 'no-such-service'"));
    }
}

} // namespace
} // namespace korvan::test
