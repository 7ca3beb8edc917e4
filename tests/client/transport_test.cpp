// The HTTP transport against the scriptable raw peer: where bodies go by
// status, redirects, header lines, methods, queries, progress and abort,
// time-outs, TLS verification and 64-bit upload sizes.
#include "net_test_exchange.h"

#include "engine/operation.h"
#include "engine/settings.h"
#include "net/params.h"
#include "net/transport_global.h"
#include "peers/raw_peer.h"
#include "support/recorder.h"

#include <gtest/gtest.h>
#include <curl/curl.h>
#include <unistd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvan::test::BodyKind;
using korvan::test::Listener;
using korvan::test::RawAnswer;
using korvan::test::RawPeer;
using korvan::test::RawRequest;
using korvan::test::RawStall;
using korvan::test::Recorder;
using korvan::test::TestExchange;

// SetUp gives this to the library, and the header order test expects it back in the User-Agent
// line, so both must share the one constant.
constexpr const char* kUserAgent = "Korvan/test 1.0";

// Wraps one error code in a complete service error document. The code goes in unescaped, so it
// must not contain markup characters.
std::string errorDocument(const std::string& code) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code +
           "</Code><Message>m</Message><RequestId>1</RequestId></Error>";
}

RawAnswer xmlAnswer(int status, const std::string& body) {
    return RawAnswer::text(status, body, "application/xml");
}

// Builds a test body that depends only on its size, so the same call gives the same bytes again.
// It contains zero bytes, the first one included, so a reader has to go by length and not stop at
// a NUL.
std::string sizedBody(size_t size) {
    std::string body(size, '\0');
    // The first term alone would repeat every 256 bytes, and swapped blocks would then look alike.
    // i / 977 adds one more every 977 bytes: byte 1 is 131, byte 2 is 262 & 0xFF = 6, byte 256 is
    // 0 again, while byte 977 is 244 and not 243.
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return body;
}

// One peer serves the whole suite, while the library is started and shut down around each test.
// State that a test changes in the peer, the time-outs or the settings is put back in TearDown, so
// tests don't depend on the order they run in.
class TransportTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Every exchange goes straight to the peer on 127.0.0.1.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        // A listener has to be started here before a case may pass it to url(): the redirect cases
        // need Http and Https, the certificate cases the other two as well.
        peer = new RawPeer(
            {Listener::Http, Listener::Https, Listener::HttpsUntrusted, Listener::HttpsWrongHost});
    }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }
    // A failed ASSERT in here makes GoogleTest skip the test body. The bundle is set after the
    // library is up, so that HTTPS requests verify against the peer's own CA unless a test sets
    // another one.
    void SetUp() override {
        ASSERT_NE(peer, nullptr);
        peer->reset();
        ASSERT_EQ(korvan::test::initLibrary(kUserAgent), 0);
        ASSERT_EQ(korvan_set_setting("CABundle", peer->caFile().c_str()), 0);
    }
    // The order matters: the gates open first, because an operation still waiting on a stalled
    // peer would keep waitForOperations from finishing, and the library is shut down only once no
    // operation runs.
    void TearDown() override {
        peer->reset(); // opens every stall gate
        EXPECT_TRUE(korvan::test::waitForOperations());
        // Undoes the short limits of the stall test. Doing it here covers a test that leaves early
        // through an ASSERT too.
        transport_set_timeouts(kDefaultTimeouts);
        korvan_shutdown();
        // Drops the CABundle value, which the certificate test leaves at that of its last case.
        reset_library_settings();
    }

    // The path is appended as it stands, so it must start with a slash.
    static std::string url(const std::string& path, Listener listener = Listener::Http) {
        return peer->baseUrl(listener) + path;
    }
    // Picks the messages reported for one exchange or operation by comparing the userdata address.
    // Objects made in successive rounds of a loop can get the same address, so loops that use this
    // clear the Recorder at the start of each round.
    std::vector<std::string> messagesOf(const void* userdata) {
        std::vector<std::string> texts;
        for (const korvan::test::Message& m : Recorder::instance().messages()) {
            if (m.userdata == userdata)
                texts.push_back(m.text);
        }
        return texts;
    }

    static RawPeer* peer;
    static constexpr KorvanTransportTimeouts kDefaultTimeouts{30, 120};
};

RawPeer* TransportTest::peer = nullptr;

// One answer of the peer and all that must follow from it. The message is compared after
// request_report_error, so a null means that reporting this rc adds nothing to the Recorder.
struct RoutingCase {
    const char* name;
    BodyKind kind;
    int method;
    RawAnswer answer;
    int rc;
    // Compared for BodyKind::File only; the other kinds leave it empty.
    std::string file;               // what the download file holds afterwards
    // Its length is also the expected number of service errors.
    std::vector<std::string> codes; // error codes the parser read
    const char* message;            // reported for rc, or null
};

TEST_F(TransportTest, TheFinalStatusDecidesWhereTheBodyGoes) {
    // The download starts like markup, so a body sent to the parser by mistake would be noticed,
    // and its zero bytes show that the file is written by length.
    const std::string payload = std::string("<NotParsed>") + sizedBody(5000) + "</x>";
    RawAnswer noContent;
    noContent.status = 204;
    // The rows follow one rule. A 2xx body goes where the kind says: into the file, into the
    // parser, or nowhere for a memory body. Another final status sends its body to the parser
    // whatever the kind. If that yields an error code, perform returns 0 and the code is the
    // result; if it yields none, as with an empty body, an HTML page or <Nothing/>, perform
    // returns KorvanRequestErrorHttpStatus.
    const RoutingCase cases[] = {
        {"200 download goes to the file only",
         BodyKind::File,
         KorvanHttpGet,
         RawAnswer::text(200, payload, "application/octet-stream").inPieces(1, 7),
         0,
         payload,
         {},
         nullptr},
        {"403 download is parsed, the file untouched",
         BodyKind::File,
         KorvanHttpGet,
         xmlAnswer(403, errorDocument("AccessDenied")),
         0,
         "",
         {"AccessDenied"},
         nullptr},
        {"301 without Location is parsed, the file untouched",
         BodyKind::File,
         KorvanHttpGet,
         xmlAnswer(301, errorDocument("PermanentRedirect")),
         0,
         "",
         {"PermanentRedirect"},
         nullptr},
        {"301 without Location or body fails",
         BodyKind::File,
         KorvanHttpGet,
         RawAnswer::text(301, ""),
         KorvanRequestErrorHttpStatus,
         "",
         {},
         "The service answered with HTTP status 301 and no message. (rarIRA)"},
        {"HEAD answered 404 fails",
         BodyKind::Xml,
         KorvanHttpHead,
         RawAnswer::text(404, ""),
         KorvanRequestErrorHttpStatus,
         "",
         {},
         "The service answered with HTTP status 404 and no message. (rarIRA)"},
        {"502 without body fails",
         BodyKind::Memory,
         KorvanHttpGet,
         RawAnswer::text(502, ""),
         KorvanRequestErrorHttpStatus,
         "",
         {},
         "The service answered with HTTP status 502 and no message. (rarIRA)"},
        {"302 with an HTML page and no Location fails",
         BodyKind::File,
         KorvanHttpGet,
         RawAnswer::text(302, "<html><body>Moved</body></html>", "text/html"),
         KorvanRequestErrorHttpStatus,
         "",
         {},
         "The service answered with HTTP status 302 and no message. (rarIRA)"},
        {"403 with a document that is no error answer fails",
         BodyKind::File,
         KorvanHttpGet,
         xmlAnswer(403, "<Nothing/>").inPieces(1, 3),
         KorvanRequestErrorHttpStatus,
         "",
         {},
         "The service answered with HTTP status 403 and no message. (rarIRA)"},
        {"a listing answered 301 with a Redirect body fails",
         BodyKind::Xml,
         KorvanHttpGet,
         xmlAnswer(301, "<Redirect><Bucket>b</Bucket></Redirect>"),
         KorvanRequestErrorHttpStatus,
         "",
         {},
         "The service answered with HTTP status 301 and no message. (rarIRA)"},
        {"200 to a memory body is dropped",
         BodyKind::Memory,
         KorvanHttpPut,
         xmlAnswer(200, "<Error><Code>Ignored</Code></Error>"),
         0,
         "",
         {},
         nullptr},
        {"400 to a memory body is parsed",
         BodyKind::Memory,
         KorvanHttpPut,
         xmlAnswer(400, errorDocument("MalformedXML")),
         0,
         "",
         {"MalformedXML"},
         nullptr},
        {"200 XML answer is parsed",
         BodyKind::Xml,
         KorvanHttpGet,
         xmlAnswer(200, "<Error><Code>Listed</Code></Error>").inPieces(1, 3),
         0,
         "",
         {"Listed"},
         nullptr},
        {"204 without body succeeds",
         BodyKind::Xml,
         KorvanHttpDelete,
         noContent,
         0,
         "",
         {},
         nullptr},
    };
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::instance().clear();
        peer->setAnswers({c.answer});
        // Only the PUT rows have something to send. A File exchange starts out empty, which is why
        // an untouched file reads as "".
        TestExchange exchange(c.kind, c.method == KorvanHttpPut ? "<Body/>" : "");
        ASSERT_EQ(exchange.initResult, 0);
        const int rc = exchange.perform(c.method, url("/routing"));
        EXPECT_EQ(rc, c.rc);
        // The status is kept even if perform fails: the HEAD row returns an error and still leaves
        // 404 in the request.
        EXPECT_EQ(exchange.request.status, c.answer.status);
        if (c.kind == BodyKind::File) {
            EXPECT_EQ(exchange.fileContent(), c.file);
        }
        EXPECT_EQ(exchange.parsed.codes, c.codes);
        EXPECT_EQ(exchange.serviceErrors, static_cast<int>(c.codes.size()));
        // Works out from the row whether a parser was needed. Codes can only come from a parser,
        // and a status of 300 or more with a body is parsed even if no code comes out, as with the
        // 302 HTML page. The empty 404 and the dropped 200 give false, so the parser is made on
        // demand.
        const bool parsedBody = !c.codes.empty() ||
                                (c.answer.status >= 300 && !c.answer.body.empty());
        EXPECT_EQ(exchange.parserCreated, parsedBody);
        EXPECT_TRUE(exchange.xmlErrorKinds.empty());
        // Called for every row, with rc 0 too, to show that success reports nothing.
        request_report_error(&exchange.request, rc);
        const std::vector<std::string> expected =
            c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
        EXPECT_EQ(messagesOf(&exchange), expected);
    }
}

// Both answers carry a body. The file must hold the 3000 bytes of the second alone, and the
// missing parser shows that the body of the 302 was not parsed as an error answer on the way.
TEST_F(TransportTest, AFollowedRedirectDeliversOnlyTheFinalBody) {
    RawAnswer moved = RawAnswer::redirect(302, "/final");
    moved.body = "<Moved>not for the file</Moved>";
    peer->setRoute("GET", "/start", {moved});
    const std::string payload = sizedBody(3000);
    peer->setRoute("GET", "/final", {RawAnswer::text(200, payload, "application/octet-stream")});
    TestExchange exchange(BodyKind::File);
    EXPECT_EQ(exchange.perform(KorvanHttpGet, url("/start")), 0);
    EXPECT_EQ(exchange.request.status, 200);
    EXPECT_EQ(exchange.fileContent(), payload);
    EXPECT_FALSE(exchange.parserCreated);
    EXPECT_EQ(peer->requests().size(), 2u);
}

// The scheme before and after one redirect, and the result perform must give.
struct RedirectCase {
    const char* name;
    Listener from;
    Listener to;
    int rc;
};

TEST_F(TransportTest, RedirectsNeverLeaveHttpsForHttp) {
    const RedirectCase cases[] = {
        {"http to http", Listener::Http, Listener::Http, 0},
        {"http to https", Listener::Http, Listener::Https, 0},
        {"https to https", Listener::Https, Listener::Https, 0},
        {"https to http", Listener::Https, Listener::Http, KorvanRequestErrorRedirect},
    };
    for (const RedirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::instance().clear();
        peer->reset();
        // The target is an absolute URL, because a relative one like "/to" would stay on the
        // listener it came from and never change the scheme.
        peer->setRoute("GET", "/from", {RawAnswer::redirect(302, url("/to", c.to))});
        peer->setRoute("GET", "/to", {xmlAnswer(200, "<Error><Code>Arrived</Code></Error>")});
        TestExchange exchange(BodyKind::Xml);
        const int rc = exchange.perform(KorvanHttpGet, url("/from", c.from));
        EXPECT_EQ(rc, c.rc);
        const std::vector<RawRequest> log = peer->requests();
        // Looks in the peer's log for the second request. A refused redirect must not be sent at
        // all; an answer merely thrown away afterwards would still have gone out over plain HTTP.
        const bool arrived = std::any_of(log.begin(), log.end(),
                                         [](const RawRequest& r) { return r.target == "/to"; });
        EXPECT_EQ(arrived, c.rc == 0);
        EXPECT_EQ(exchange.parsed.codes,
                  c.rc == 0 ? std::vector<std::string>{"Arrived"} : std::vector<std::string>{});
        request_report_error(&exchange.request, rc);
        if (c.rc != 0) {
            EXPECT_EQ(messagesOf(&exchange),
                      std::vector<std::string>{
                          "Redirect refused: too many, or from HTTPS to HTTP. (rarIRA)"});
        }
    }
}

TEST_F(TransportTest, AnEndlessRedirectStopsAfterFive) {
    // The true keeps this answer in place for each further request, so only the client can end the
    // loop.
    peer->setRoute("GET", "/loop", {RawAnswer::redirect(302, "/loop")}, true);
    TestExchange exchange(BodyKind::Xml);
    EXPECT_EQ(exchange.perform(KorvanHttpGet, url("/loop")), KorvanRequestErrorRedirect);
    EXPECT_EQ(peer->requests().size(), 6u) << "the first request and five redirects";
}

// A 307 keeps method and body, so the client has to go back to the start of a body it may already
// have read. Memory and file bodies are read from different sources, hence a round for each.
TEST_F(TransportTest, ARedirectedPutSendsItsWholeBodyAgain) {
    const std::string body = sizedBody(300 * 1024);
    for (BodyKind kind : {BodyKind::Memory, BodyKind::File}) {
        SCOPED_TRACE(kind == BodyKind::Memory ? "memory body" : "file body");
        peer->reset();
        peer->setRoute("PUT", "/first", {RawAnswer::redirect(307, "/second")});
        peer->setRoute("PUT", "/second", {RawAnswer::text(200, "")});
        TestExchange exchange(kind, body);
        // Direction 1 marks an upload: progress is taken from the upload counters.
        request_set_direction(&exchange.request, 1);
        EXPECT_EQ(exchange.perform(KorvanHttpPut, url("/first")), 0);
        EXPECT_EQ(exchange.request.status, 200);
        const std::vector<RawRequest> log = peer->requests();
        // Must stop the test if it fails, since log[1] is read below.
        ASSERT_EQ(log.size(), 2u);
        for (const RawRequest& r : log) {
            EXPECT_EQ(r.method, "PUT") << r.target;
            EXPECT_TRUE(r.bodyComplete) << r.target;
            EXPECT_EQ(r.bodyLength, static_cast<long long>(body.size())) << r.target;
            EXPECT_EQ(r.header("Content-Length"), std::to_string(body.size())) << r.target;
        }
        // Equal lengths would not reveal a second body sent from the wrong position; equal digests
        // do.
        EXPECT_EQ(log[1].bodySha256, log[0].bodySha256);
        EXPECT_FALSE(log[0].chunked);
    }
}

// By default libcurl removes dot segments and would ask for "/victim/k", which is a different
// resource from the one the URL was built for. The target must arrive with its "/../" and "/./" in
// place.
TEST_F(TransportTest, PathsGoOutExactlyAsBuilt) {
    peer->setAnswers({RawAnswer::text(200, "")}, true);
    TestExchange exchange(BodyKind::Memory);
    EXPECT_EQ(exchange.perform(KorvanHttpDelete, url("/../victim/./k")), 0);
    const std::vector<RawRequest> log = peer->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/../victim/./k");
}

// In Shift_JIS the byte 0x81 opens a two-byte character, and the "<" after it cannot be the second
// byte. The parser reports one error, perform still returns 0, and none of the 403 body ends up in
// the download file.
TEST_F(TransportTest, AnErrorAnswerTheParserGivesUpOnWritesNothing) {
    const std::string body = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
                             "<Error><Code>AccessDenied\x81</Code></Error>";
    peer->setAnswers({xmlAnswer(403, body).inPieces(1, 5)});
    TestExchange exchange(BodyKind::File);
    EXPECT_EQ(exchange.perform(KorvanHttpGet, url("/denied")), 0);
    EXPECT_EQ(exchange.xmlErrorKinds, std::vector<int>{1});
    EXPECT_EQ(exchange.fileContent(), "");
}

// The caller's lines keep the order in which they were added, and the library's own User-Agent
// line comes after them.
TEST_F(TransportTest, HeaderLinesGoOutInOrderWithTheUserAgentLast) {
    peer->setAnswers({RawAnswer::text(200, "")});
    TestExchange exchange(BodyKind::Xml);
    const char* lines[] = {"X-Korvan-First: 1", "Content-Type: text/plain", "X-Korvan-Second: 2",
                           "Date: Tue, 27 Mar 2007 19:36:42 +0000"};
    for (const char* line : lines)
        ASSERT_EQ(request_add_header(&exchange.request, line), 0) << line;
    EXPECT_EQ(exchange.perform(KorvanHttpGet, url("/headers")), 0);
    const std::vector<RawRequest> log = peer->requests();
    ASSERT_EQ(log.size(), 1u);
    std::vector<std::string> ours;
    // libcurl adds lines of its own, such as Host, so only the names this test knows are kept, in
    // the order received. rfind with position 0 tests whether the name starts with the prefix.
    for (const auto& [name, value] : log[0].headers) {
        if (name.rfind("X-Korvan-", 0) == 0 || name == "Content-Type" || name == "Date" ||
            name == "User-Agent")
            ours.push_back(name + ": " + value);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{lines[0], lines[1], lines[2], lines[3],
                                              std::string("User-Agent: ") + kUserAgent}));
}

struct HeaderCase {
    const char* name;
    // A std::string and not a char pointer, so that the NUL case keeps the bytes after its NUL.
    // That case gives the count 23 itself: 9 before the NUL, the NUL, and 13 after it.
    std::string line;
    int rc;
};

TEST_F(TransportTest, HeaderLinesWithLineBreaksOrNulOrTooLongAreRefused) {
    // The prefix "X-Long: " has 8 bytes, so the whole line has KORVAN_REQUEST_TEXT_MAX - 1, the
    // greatest length accepted. The case with one more "v" must be refused.
    const std::string longest = "X-Long: " + std::string(KORVAN_REQUEST_TEXT_MAX - 1 - 8, 'v');
    const HeaderCase cases[] = {
        {"CR LF", "X-Meta: a\r\nX-Injected: 1", KorvanRequestErrorHeaderInvalid},
        {"LF", "X-Meta: a\nX-Injected: 1", KorvanRequestErrorHeaderInvalid},
        {"CR", "X-Meta: a\rX-Injected: 1", KorvanRequestErrorHeaderInvalid},
        {"trailing CR LF", "X-Meta: a\r\n", KorvanRequestErrorHeaderInvalid},
        {"NUL", std::string("X-Meta: a\0X-Injected: 1", 23), KorvanRequestErrorHeaderInvalid},
        {"4096 bytes", longest + "v", KorvanRequestErrorTooLong},
        {"4095 bytes", longest, 0},
    };
    peer->setAnswers({RawAnswer::text(200, "")});
    TestExchange exchange(BodyKind::Xml);
    // All lines go to the same request, so this also shows that a refused line does not stop a
    // later good one. The string_view carries the length, which is how a NUL inside the line can
    // be seen.
    for (const HeaderCase& c : cases)
        EXPECT_EQ(request_add_header(&exchange.request, std::string_view(c.line)), c.rc) << c.name;
    EXPECT_EQ(request_add_header(&exchange.request, static_cast<const char*>(nullptr)),
              KorvanRequestErrorHeaderInvalid);
    // Of all the lines tried, only the longest one may reach the peer; the refused ones must not
    // leave even their first half behind.
    EXPECT_EQ(exchange.perform(KorvanHttpGet, url("/headers")), 0);
    const std::vector<RawRequest> log = peer->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("X-Injected"), "");
    EXPECT_EQ(log[0].header("X-Meta"), "");
    EXPECT_EQ(log[0].header("X-Long"), longest.substr(8));
}

// Covers three ways to exceed the text limit: a query that grows by escaping, a long URL given
// directly, and a long user agent. Each must be refused before anything is sent.
TEST_F(TransportTest, ATooLongUrlOrUserAgentIsNotSent) {
    peer->setAnswers({RawAnswer::text(200, "")}, true);
    {
        TestExchange exchange(BodyKind::Xml);
        KorvanParam* params = nullptr;
        // The 1400 characters would fit as they are, but each becomes three bytes, "%2D", which
        // makes 4200. The limit therefore has to hold for the escaped text.
        ASSERT_EQ(param_list_prepend(&params, "Value", std::string(1400, '-').c_str()), 0);
        EXPECT_EQ(request_get_with_query(&exchange.request, url("/q").c_str(), params),
                  KorvanRequestErrorTooLong);
        param_list_free(params);
        TestExchange direct(BodyKind::Xml);
        EXPECT_EQ(direct.perform(KorvanHttpGet, url("/" + std::string(4096, 'p'))),
                  KorvanRequestErrorTooLong);
    }
    // The user agent is given when the library starts, so it takes a restart to change it. The
    // block above ends first, so that its exchanges are gone before the shutdown.
    korvan_shutdown();
    // Together with the 12 bytes of "User-Agent: " the line has exactly KORVAN_REQUEST_TEXT_MAX
    // bytes, one more than the longest accepted line.
    const std::string longId(KORVAN_REQUEST_TEXT_MAX - std::strlen("User-Agent: "), 'u');
    ASSERT_EQ(korvan::test::initLibrary(longId.c_str()), 0);
    {
        TestExchange exchange(BodyKind::Xml);
        EXPECT_EQ(exchange.perform(KorvanHttpGet, url("/ua")), KorvanRequestErrorTooLong);
    }
    EXPECT_TRUE(peer->requests().empty());
}

// A method number, the name the peer must see, and whether the offered body goes out with it.
struct MethodCase {
    int method;
    const char* sent;
    bool hasBody;
};

// Each request is offered the body "hello", but only PUT and POST may send it, with a
// Content-Length and not chunked. The number 7 is no known method and falls back to GET.
TEST_F(TransportTest, EachMethodGoesOutAsItsNameAndOthersAsGet) {
    const MethodCase cases[] = {
        {KorvanHttpGet, "GET", false},       {KorvanHttpPut, "PUT", true},
        {KorvanHttpDelete, "DELETE", false}, {KorvanHttpPost, "POST", true},
        {KorvanHttpHead, "HEAD", false},     {7, "GET", false},
    };
    for (const MethodCase& c : cases) {
        SCOPED_TRACE(c.method);
        peer->reset();
        peer->setAnswers({RawAnswer::text(200, "")});
        TestExchange exchange(BodyKind::Memory, "hello");
        EXPECT_EQ(exchange.perform(c.method, url("/method")), 0);
        const std::vector<RawRequest> log = peer->requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, c.sent);
        EXPECT_EQ(log[0].body, c.hasBody ? "hello" : "");
        if (c.hasBody) {
            EXPECT_EQ(log[0].header("Content-Length"), "5");
            EXPECT_FALSE(log[0].chunked);
        }
    }
}

// A POST changes state: it goes out on a connection of its own, which
// libcurl never tries again, and a lost answer says the change may have
// been made.
TEST_F(TransportTest, APostWhoseAnswerIsLostIsSentOnceAndSaysSo) {
    RawAnswer dropped;
    dropped.drop = true;
    // The answers are used in order: the first for the GET, the dropped one for the POST, and the
    // third only if the POST were sent again. A retry would thus succeed and show up as a wrong rc
    // and a third request.
    peer->setAnswers({RawAnswer::text(200, ""), dropped, RawAnswer::text(200, "")}, true);
    // This GET leaves behind a connection that the POST could take over. libcurl may repeat a
    // request when a reused connection closes before any answer, so without this step the test
    // would not cover that case.
    TestExchange read(BodyKind::Memory);
    ASSERT_EQ(read.perform(KorvanHttpGet, url("/read")), 0);
    Recorder::instance().clear();
    TestExchange change(BodyKind::Memory, "hello");
    const int rc = change.perform(KorvanHttpPost, url("/change"));
    EXPECT_EQ(rc, KorvanRequestErrorAnswerLost);
    request_report_error(&change.request, rc);
    const std::vector<RawRequest> log = peer->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].method, "POST");
    // The POST must not have used the connection of the GET.
    EXPECT_NE(log[1].connection, log[0].connection);
    // The cause is taken from curl_easy_strerror, so the expected text follows the wording of the
    // libcurl in use.
    EXPECT_EQ(messagesOf(&change),
              std::vector<std::string>{
                  "The answer to a change was lost: the change may have been made. " +
                  std::string(curl_easy_strerror(CURLE_GOT_NOTHING)) + " (127.0.0.1:" +
                  std::to_string(peer->port()) + "). (rarIRA)"});
}

// Parameters to add and the request target they must produce. Without withList the query function
// gets a null list, and the target has no question mark.
struct QueryCase {
    std::vector<std::pair<const char*, const char*>> added; // in the order added
    bool withList;
    const char* target;
};

// param_list_prepend puts each parameter in front, so the last one added comes first: A then B
// gives "B=2&A=1". Names and values are both escaped, including "." and "~", and an empty value
// keeps its "=".
TEST_F(TransportTest, TheQueryRunsFromTheHeadOfTheListEscaped) {
    const QueryCase cases[] = {
        {{{"A", "1"}, {"B", "2"}}, true, "/q?B=2&A=1"},
        {{{"Action", "DescribeImages"}, {"Owner.1", "self"}, {"a b", "x/y~"}},
         true,
         "/q?a%20b=x%2Fy%7E&Owner%2E1=self&Action=DescribeImages"},
        {{{"Empty", ""}}, true, "/q?Empty="},
        {{}, false, "/q"},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.target);
        peer->reset();
        peer->setAnswers({RawAnswer::text(200, "")});
        KorvanParam* params = nullptr;
        for (const auto& [name, value] : c.added)
            ASSERT_EQ(param_list_prepend(&params, name, value), 0);
        TestExchange exchange(BodyKind::Xml);
        EXPECT_EQ(request_get_with_query(&exchange.request, url("/q").c_str(),
                                         c.withList ? params : nullptr),
                  0);
        // Freed right after the call and before the ASSERT below, which could otherwise leave the
        // test with the list still allocated.
        param_list_free(params);
        const std::vector<RawRequest> log = peer->requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, "GET");
        EXPECT_EQ(log[0].target, c.target);
    }
}

// The four counters in the order libcurl hands them over, and the pair the progress handler must
// get from them.
struct ProgressCase {
    int direction;
    int64_t downloadTotal, downloadNow, uploadTotal, uploadNow;
    int64_t total, now; // what slot 35 receives
};

// Calls request_progress directly, without a transfer. Direction 1 picks the upload pair, 2 the
// download pair, and others give 0 and 0. The current count is cut to the total: 5000 of 4000 is
// passed on as 4000, and 700 with an unknown total of 0 as 0.
TEST(ProgressBridge, TakesTheCountersOfItsDirectionClampedAndIn64Bits) {
    // Needs more than 32 bits: cut to 32 it would turn into 1073741834, so a narrow type anywhere
    // on the way shows up.
    const int64_t big = (int64_t(5) << 30) + 10; // 5 GiB + 10
    const ProgressCase cases[] = {
        {1, 0, 0, 4000, 5000, 4000, 4000},
        {1, 900, 800, 4000, 1000, 4000, 1000},
        {2, 4000, 1000, 900, 800, 4000, 1000},
        {2, 4000, 5000, 0, 0, 4000, 4000},
        {0, 4000, 1000, 4000, 1000, 0, 0},
        {5, 4000, 1000, 4000, 1000, 0, 0},
        {2, 0, 700, 0, 0, 0, 0}, // no total known yet
        {2, big, big - 1, 0, 0, big, big - 1},
        {1, 0, 0, big, big + 5, big, big},
    };
    for (const ProgressCase& c : cases) {
        TestExchange exchange(BodyKind::Xml);
        request_set_direction(&exchange.request, c.direction);
        EXPECT_EQ(request_progress(&exchange.request, c.downloadTotal, c.downloadNow, c.uploadTotal,
                                   c.uploadNow),
                  0);
        // The handler is called once for each call, even if the direction selects no counters.
        ASSERT_EQ(exchange.progress.size(), 1u);
        EXPECT_EQ(exchange.progress[0], std::make_pair(c.total, c.now))
            << "direction " << c.direction << ", " << c.downloadNow << "/" << c.downloadTotal
            << " down, " << c.uploadNow << "/" << c.uploadTotal << " up";
    }
    TestExchange stopping(BodyKind::Xml);
    // A handler that asks to stop makes the function return 1; libcurl ends a transfer when its
    // progress callback returns anything but 0.
    stopping.abortAtProgressCall = 1;
    EXPECT_EQ(request_progress(&stopping.request, 10, 1, 0, 0), 1);
    TestExchange nobody(BodyKind::Xml);
    // Without a handler the function returns 0, so the transfer goes on.
    nobody.handlers.progress = nullptr;
    EXPECT_EQ(request_progress(&nobody.request, 10, 1, 0, 0), 0);
}

TEST_F(TransportTest, ADownloadReportsItsProgressUpToTheTotal) {
    const std::string payload = sizedBody(200 * 1024);
    peer->setAnswers({RawAnswer::text(200, payload, "application/octet-stream")});
    TestExchange exchange(BodyKind::File);
    request_set_direction(&exchange.request, 2);
    EXPECT_EQ(exchange.perform(KorvanHttpGet, url("/progress")), 0);
    ASSERT_FALSE(exchange.progress.empty());
    // The last report must show the transfer complete, 204800 of 204800.
    const auto last = exchange.progress.back();
    EXPECT_EQ(last, std::make_pair(int64_t(payload.size()), int64_t(payload.size())));
    // Early reports can come before the length is known. Their total is 0, and then the current
    // count must be 0 as well.
    for (const auto& [total, now] : exchange.progress)
        EXPECT_LE(now, total == 0 ? 0 : total);
}

TEST_F(TransportTest, TheProgressHandlerAbortsTheTransferWithCodeNine) {
    RawAnswer stalled = RawAnswer::text(200, sizedBody(1000));
    // The peer sends 10 of the 1000 body bytes and then holds still. Nothing in this test opens
    // the gate, so only the abort can end the transfer before a time-out does.
    stalled.stall = RawStall{10, 0, "never"};
    peer->setAnswers({stalled});
    TestExchange exchange(BodyKind::File);
    request_set_direction(&exchange.request, 2);
    exchange.abortAtProgressCall = 2;
    const int rc = exchange.perform(KorvanHttpGet, url("/abort"));
    EXPECT_EQ(rc, KorvanRequestErrorAborted);
    // The second call asked to stop, and no further call may follow it.
    EXPECT_EQ(exchange.progress.size(), 2u);
    request_report_error(&exchange.request, rc);
    EXPECT_TRUE(messagesOf(&exchange).empty()) << "a cancellation shows no message";
}

// An operation of the engine whose perform downloads from a stalled peer.
std::string gCancelUrl;
// Written by the operation and read by the test on another thread, hence atomic. It starts at -1
// so that a perform that never ran cannot be taken for an aborted one.
std::atomic<int> gCancelResult{-1};
// Stays 0 until the operation has stored its id, which the test waits for because it needs the id
// to cancel.
std::atomic<uint32_t> gCancelActivity{0};

// Runs one download inside an operation and leaves the id and result in the globals above. The
// request is finished on both paths, also when its initialisation failed, and an error is reported
// afterwards and turned into KorvanErrorRemoteRequest.
int cancelPerform(KorvanTask* task) {
    KorvanHandlerTable handlers;
    handler_table_init(&handlers, task);
    KorvanRequest request;
    int rc = request_init_xml(&request, &handlers, task);
    if (rc == 0) {
        request_set_direction(&request, 2);
        // Must come before http_perform, which does not return until the transfer has ended;
        // stored later, the id would be of no use for cancelling.
        gCancelActivity = task->activityId;
        rc = http_perform(&request, KorvanHttpGet, gCancelUrl.c_str());
    }
    request_finish_xml(&request);
    gCancelResult = rc;
    if (rc != 0) {
        request_report_error(&request, rc);
        return KorvanErrorRemoteRequest;
    }
    return KorvanErrorNone;
}

// Cancels by activity id while the transfer hangs. The cancellation has to travel from the engine
// into the running request and come back as KorvanRequestErrorAborted, with no message to the
// user.
TEST_F(TransportTest, CancellingAnOperationAbortsItsTransferSilently) {
    KorvanOperationDescriptor descriptor;
    descriptor.init = [](KorvanTask*, const KorvanStartArgs&) { return 0; };
    descriptor.perform = cancelPerform;
    ASSERT_EQ(operation_register(KorvanOpDownloadUpdate, descriptor), 0);
    RawAnswer stalled = RawAnswer::text(200, "<r/>");
    // With -1 the peer stalls before the status line, so the cancel has to work while no byte has
    // arrived.
    stalled.stall = RawStall{-1, 0, "never"};
    peer->setAnswers({stalled});
    gCancelUrl = url("/cancel");
    gCancelResult = -1;
    gCancelActivity = 0;
    // Only its address matters: it identifies this operation to korvan_cancel_operation and to
    // messagesOf.
    int userdata = 0;
    ASSERT_EQ(operation_start(KorvanOpDownloadUpdate, nullptr, &userdata, {}), 0);
    // Waits until the peer has the request, so that the cancel meets a transfer under way and not
    // an operation yet to start.
    ASSERT_EQ(peer->waitForRequests(1).size(), 1u);
    ASSERT_TRUE(Recorder::instance().waitFor([] { return gCancelActivity != 0; }));
    EXPECT_EQ(korvan_cancel_operation(gCancelActivity, &userdata), 0);
    // The result is stored by the operation's own thread, so it may be read only after this wait.
    EXPECT_TRUE(korvan::test::waitForOperations());
    EXPECT_EQ(gCancelResult, KorvanRequestErrorAborted);
    EXPECT_TRUE(messagesOf(&userdata).empty());
}

struct StallCase {
    const char* name;
    RawStall stall;
};

// The peer accepts the connection in both cases and then falls silent, once before any answer and
// once after 100 of 1000 body bytes. Having received some data must not keep the transfer alive.
TEST_F(TransportTest, AStalledPeerEndsWithATimeOut) {
    transport_set_timeouts({5, 1});
    const StallCase cases[] = {
        {"before the status line", RawStall{-1, 0, "never"}},
        {"in the middle of the body", RawStall{100, 0, "never"}},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::instance().clear();
        RawAnswer stalled = RawAnswer::text(200, sizedBody(1000));
        stalled.stall = c.stall;
        peer->setAnswers({stalled});
        TestExchange exchange(BodyKind::File);
        request_set_direction(&exchange.request, 2);
        const int rc = exchange.perform(KorvanHttpGet, url("/stall"));
        EXPECT_EQ(rc, KorvanRequestErrorTimedOut);
        request_report_error(&exchange.request, rc);
        // Named with libcurl's cause and the host, as other failed transfers are.
        EXPECT_EQ(messagesOf(&exchange),
                  std::vector<std::string>{
                      "Request timed out: no connection or no data for too long. " +
                      std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
                      " (127.0.0.1:" + std::to_string(peer->port()) + "). (rarIRA)"});
        // Opens the gate of this round, so that the peer is free again before the next one.
        peer->reset();
    }
}

TEST_F(TransportTest, AFailedTransferNamesItsCauseAndHost) {
    // A port on 127.0.0.1 that nobody listens on any more.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The address was bound with port 0, which lets the system choose a free port; this reads back
    // which one. As the socket never listens and is then closed, a connection to it is refused.
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    Recorder::instance().clear();
    TestExchange exchange(BodyKind::Xml);
    // The URL has a path and a query, but the expected message names only host and port, so
    // neither may appear in it.
    const int rc = exchange.perform(KorvanHttpGet, "http://" + host + "/bucket?list");
    EXPECT_EQ(rc, KorvanRequestErrorPerformFailed);
    request_report_error(&exchange.request, rc);
    EXPECT_EQ(messagesOf(&exchange),
              std::vector<std::string>{"Failed to perform request. " +
                                       std::string(curl_easy_strerror(CURLE_COULDNT_CONNECT)) +
                                       " (" + host + "). (rarIRA)"});
}

// One listener and CA bundle, with the result the handshake must lead to.
struct TlsCase {
    const char* name;
    Listener listener;
    std::string caBundle; // "-": the trusted test CA
    int rc;
};

// Each failing row has a different reason, yet all end in the same error code and message. A
// bundle file that does not exist is a failure too and does not fall back to other certificates.
TEST_F(TransportTest, CertificatesAreAlwaysVerified) {
    const TlsCase cases[] = {
        {"trusted CA", Listener::Https, "-", 0},
        {"trusted CA by the 127.0.0.1 name", Listener::Https, "-", 0},
        {"untrusted CA", Listener::HttpsUntrusted, "-", KorvanRequestErrorCertificate},
        {"wrong host name", Listener::HttpsWrongHost, "-", KorvanRequestErrorCertificate},
        {"missing bundle file", Listener::Https, "/nonexistent/korvan-ca.pem",
         KorvanRequestErrorCertificate},
        {"empty bundle setting", Listener::Https, "", KorvanRequestErrorCertificate},
    };
    for (const TlsCase& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::instance().clear();
        peer->reset();
        peer->setAnswers({xmlAnswer(200, "<Error><Code>Secure</Code></Error>")});
        const std::string bundle = c.caBundle == "-" ? peer->caFile() : c.caBundle;
        ASSERT_EQ(korvan_set_setting("CABundle", bundle.c_str()), 0);
        std::string address = url("/tls", c.listener);
        if (std::string(c.name).find("127.0.0.1") != std::string::npos)
            address = "https://127.0.0.1:" + std::to_string(peer->port(c.listener)) + "/tls";
        TestExchange exchange(BodyKind::Xml);
        const int rc = exchange.perform(KorvanHttpGet, address);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(exchange.parsed.codes,
                  c.rc == 0 ? std::vector<std::string>{"Secure"} : std::vector<std::string>{});
        // The handshake comes before the request, so a rejected certificate means that the peer
        // logs no request at all.
        EXPECT_EQ(peer->requests().size(), c.rc == 0 ? 1u : 0u) << "nothing goes out unverified";
        request_report_error(&exchange.request, rc);
        if (c.rc != 0) {
            EXPECT_EQ(
                messagesOf(&exchange),
                std::vector<std::string>{"Failed to verify the server's certificate. (rarIRA)"});
        }
    }
}

// Parses the document once in a single piece and then as received in small pieces; events and
// values must be identical.
TEST_F(TransportTest, ABodyInOneBytePiecesGivesTheCallbacksOfTheWholeBody) {
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r id=\"7\">";
    // Each value mixes a two-byte and a three-byte UTF-8 character with two references, so small
    // pieces split them in the middle. The three bytes of the euro sign, for example, arrive one
    // by one in the first round.
    for (int i = 0; i < 40; ++i)
        document += "<v>key-" + std::to_string(i) + " \xC3\xA9\xE2\x82\xAC &amp; &#x263A;</v>\n";
    document += "<Error><Code>Done</Code></Error></r>";
    TestExchange whole(BodyKind::Xml);
    whole.feed(document, document.size());
    whole.finish();
    // Makes sure that the reference holds real data; two empty results would also compare equal.
    ASSERT_EQ(whole.parsed.values.size(), 40u);

    for (auto [min, max] : {std::pair{1, 1}, std::pair{1, 7}}) {
        SCOPED_TRACE(std::to_string(min) + " to " + std::to_string(max) + " bytes");
        peer->reset();
        peer->setAnswers({xmlAnswer(200, document).inPieces(min, max)});
        TestExchange pieces(BodyKind::Xml);
        EXPECT_EQ(pieces.perform(KorvanHttpGet, url("/pieces")), 0);
        EXPECT_EQ(pieces.parsed.events, whole.parsed.events);
        EXPECT_EQ(pieces.parsed.values, whole.parsed.values);
        EXPECT_TRUE(pieces.xmlErrorKinds.empty());
    }
}

TEST_F(TransportTest, AnUploadOfMoreThanFourGibibytesIsDeclaredWithItsFullSize) {
    RawAnswer early = RawAnswer::text(200, "");
    // The peer answers without reading the body or sending 100 Continue, so the test can check the
    // declared size without moving four gibibytes.
    early.readBody = false;
    early.sendContinue = false;
    peer->setAnswers({early});
    // This is 4294967306. Cut to 32 bits it would be 10, a believable but wrong length.
    const uint64_t size = (uint64_t(4) << 30) + 10;
    TestExchange exchange(BodyKind::File, "0123456789", size);
    request_set_direction(&exchange.request, 1);
    // The result is not checked, since the answer comes before the body is through; what counts is
    // the logged header and the totals reported.
    exchange.perform(KorvanHttpPut, url("/huge"));
    const std::vector<RawRequest> log = peer->waitForRequests(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Content-Length"), "4294967306");
    // The total is either still unknown or the full size; a total of 10 would mean that the upper
    // bits were lost on the way.
    for (const auto& [total, now] : exchange.progress)
        EXPECT_TRUE(total == 0 || total == int64_t(size)) << total;
}

// Collects the response header lines it is handed.
size_t collectHeader(char* line, size_t size, size_t count, void* context) {
    // The context is the request itself, and its item leads to the ParsedAnswer of the exchange,
    // where the test reads the lines back.
    auto* request = static_cast<KorvanRequest*>(context);
    auto* lines = static_cast<korvan::test::ParsedAnswer*>(request->item);
    // libcurl does not end the line with a NUL, so the length has to be given; it includes the CR
    // LF.
    lines->events.emplace_back(line, size * count);
    // A smaller number than was handed over would make libcurl fail the transfer.
    return size * count;
}

// The function gets the status line first and then each header with its line end, so the expected
// entry ends in "\r\n".
TEST_F(TransportTest, TheHeaderFunctionReceivesEachResponseLineWithTheRequest) {
    RawAnswer answer = RawAnswer::text(200, "");
    answer.headers.emplace_back("x-amz-meta-colour", "blue");
    peer->setAnswers({answer});
    TestExchange exchange(BodyKind::Memory);
    ASSERT_EQ(request_set_header_callback(&exchange.request, collectHeader), 0);
    EXPECT_EQ(exchange.perform(KorvanHttpHead, url("/meta")), 0);
    const std::vector<std::string>& lines = exchange.parsed.events;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "x-amz-meta-colour: blue\r\n"), lines.end());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("HTTP/1.1 200", 0), 0u);
}

} // namespace
