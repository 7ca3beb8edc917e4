// The database client against moto's SimpleDB behind the signature check
// (create, list, put with replace, get, error answers), and against a
// scripted raw peer for what moto lacks: DeleteAttributes, Query, the page
// caps and a service that never stops handing out tokens.
#include "engine/messages.h"
#include "engine/settings.h"
#include "net/transfer_callbacks.h"
#include "peers/moto_peer.h"
#include "peers/raw_peer.h"
#include "query_test_support.h"
#include "sdb/exchange.h"
#include "sdb/requests.h"
#include "support/library_environment.h"
#include "support/recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace korvan::test;
using ::testing::ElementsAre;

namespace {

// Runs each sdb_ call to its end and then checks two sides of it: what the handlers delivered and
// what the peer logged. SdbHarness supplies the credentials, handler table and task; callbacks
// find their way back to it through the task and append to its vectors. The moto fixture shares
// one server across its tests and resets it before each, while the raw fixture has a peer per test
// whose answers must be set before the call. Both redirect the library-wide SimpleDBEndpoint
// setting, so both restore the settings afterwards.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Serves one call or several in a row. The task holds this object's address and the destructor
// frees both key strings, so a harness has to stay where it was built and outlive its calls. A
// copy would free the same strings a second time, and its callbacks would still write into the
// first harness.
class SdbHarness {
  public:
    SdbHarness(const std::string& accessKeyId, const std::string& secret) {
        task_.credentials.accessKeyId = strdup(accessKeyId.c_str());
        task_.credentials.secretAccessKey = strdup(secret.c_str());
        task_.credentials.plainHttp = 1;
        task_.userdata = this;
        // The table is zeroed before the handlers go in; doing it later would wipe them. Slots not
        // filled below stay zero.
        std::memset(&handlers_, 0, sizeof handlers_);
        handler_set(&handlers_, KorvanSdbSlotMetadata, onMetadata);
        handler_set(&handlers_, KorvanSdbSlotDomain, onDomain);
        handler_set(&handlers_, KorvanSdbSlotAttribute, onAttribute);
        handler_set(&handlers_, KorvanSdbSlotItem, onItem);
        handlers_.serviceError = onServiceError;
        handlers_.xmlError = onXmlError;
    }
    ~SdbHarness() {
        // strdup allocates with malloc, so these strings go back through free, not delete.
        std::free(task_.credentials.accessKeyId);
        std::free(task_.credentials.secretAccessKey);
    }
    const KorvanCredentials* credentials() const { return &task_.credentials; }
    KorvanHandlerTable* handlers() { return &handlers_; }
    KorvanTask* task() { return &task_; }

    // Results add up in order of arrival over all calls made with one harness, and nothing here
    // clears them. A test that needs counts starting at zero builds another harness.
    std::vector<std::string> domains, items, attributes, requestIds, events;
    std::vector<int> serviceErrors;
    // Holds the figure from the latest metadata only, overwriting earlier ones; -1 means that none
    // has arrived.
    long double boxUsage = -1;

  private:
    // The callbacks are static and get no object of their own, so the cast relies on userdata
    // still being the pointer stored by the constructor.
    static SdbHarness* of(KorvanTask* task) { return static_cast<SdbHarness*>(task->userdata); }
    static void onMetadata(const KorvanDbResponseMetadata* m, KorvanTask* task) {
        of(task)->requestIds.push_back(m->requestId);
        of(task)->boxUsage = m->boxUsage;
    }
    static void onDomain(const char* name, KorvanTask* task) { of(task)->domains.push_back(name); }
    static void onItem(const char* name, KorvanTask* task) { of(task)->items.push_back(name); }
    static void onAttribute(const KorvanDbAttribute* a, KorvanTask* task) {
        // Name and value are joined into one text, such as "year=1966", so that a matcher can
        // compare the pair as a whole.
        of(task)->attributes.push_back(std::string(a->name) + "=" + a->value);
    }
    static void onServiceError(int index, KorvanTask* task) {
        // Keeps the bare index; service_error_message turns the same number into its text.
        of(task)->serviceErrors.push_back(index);
    }
    static void onXmlError(int kind, KorvanTask* task) {
        of(task)->events.push_back("xml " + std::to_string(kind));
    }

    KorvanTask task_;
    KorvanHandlerTable handlers_;
};

// ---- Against moto ----

class SdbMoto : public ::testing::Test {
  protected:
    // The server is started once for the suite, which is why state left by one test has to be
    // cleared in SetUp.
    static void SetUpTestSuite() { peer_ = new MotoPeer("sdb"); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        // Without the reset, domains and logged requests of an earlier test would turn up in the
        // exact counts below. The endpoint must be set before the first call, or requests would go
        // to the default public host.
        peer_->reset();
        korvan_set_setting("SimpleDBEndpoint", peer_->endpoint().c_str());
    }
    void TearDown() override { reset_library_settings(); }

    static MotoPeer* peer_;
};

MotoPeer* SdbMoto::peer_ = nullptr;

// Walks one item through its life: two domains are created and listed, two attributes are stored,
// one is replaced, and the item is read back. The six calls give six log entries, with the
// replacing put at index 4.
TEST_F(SdbMoto, CreatesListsPutsAndGets) {
    SdbHarness h(kTestAccessKeyId, kTestSecretAccessKey);
    const KorvanCredentials* c = h.credentials();
    ASSERT_EQ(sdb_create_domain(c, h.handlers(), "books", h.task()), 0);
    ASSERT_EQ(sdb_create_domain(c, h.handlers(), "music", h.task()), 0);
    ASSERT_EQ(sdb_list_domains(c, h.handlers(), 0, h.task()), 0);
    EXPECT_THAT(h.domains, testing::UnorderedElementsAre("books", "music"));
    // One id for each of the three calls so far, so the creates deliver metadata as well as the
    // listing.
    EXPECT_EQ(h.requestIds.size(), 3u);

    KorvanDbAttribute first[] = {{const_cast<char*>("title"), const_cast<char*>("Dune"), false},
                                 {const_cast<char*>("year"), const_cast<char*>("1965"), false}};
    ASSERT_EQ(sdb_put_attributes(c, h.handlers(), "books", "b1", first, 2, h.task()), 0);
    // The last field asks for replacement. SimpleDB attributes can hold several values, so with
    // false the item would keep year=1965 beside year=1966. The title is not named here and stays
    // as it was.
    KorvanDbAttribute again[] = {{const_cast<char*>("year"), const_cast<char*>("1966"), true}};
    ASSERT_EQ(sdb_put_attributes(c, h.handlers(), "books", "b1", again, 1, h.task()), 0);
    ASSERT_EQ(sdb_get_attributes(c, h.handlers(), "books", "b1", nullptr, h.task()), 0);
    EXPECT_THAT(h.attributes, testing::UnorderedElementsAre("title=Dune", "year=1966"));
    EXPECT_TRUE(h.serviceErrors.empty());

    const std::vector<MotoRequest> log = peer_->requests();
    // Stops the test on a wrong count, because log[4] is indexed below.
    ASSERT_EQ(log.size(), 6u);
    for (const MotoRequest& r : log) {
        EXPECT_EQ(r.signature, "ok") << r.path;
        EXPECT_EQ(r.method, "GET");
    }
    const QueryPairs put = queryPairs(log[4].path);
    EXPECT_EQ(put[4], (std::pair<std::string, std::string>("Version", "2007-11-07")));
    // The call's own parameters follow five leading ones and travel in reverse order. Reading from
    // the back and stopping five short of the front restores the natural order: with 11 pairs,
    // indices 10 down to 5 are taken and 4 to 0 are left out.
    EXPECT_EQ(QueryPairs(put.rbegin(), put.rend() - 5),
              (QueryPairs{{"Action", "PutAttributes"},
                          {"DomainName", "books"},
                          {"ItemName", "b1"},
                          {"Attribute.1.Name", "year"},
                          {"Attribute.1.Value", "1966"},
                          {"Attribute.1.Replace", "true"}}));
}

// A refusal by the service is not a failed call: the function still returns 0, and the refusal
// shows up in the serviceError callback. Checking the return value alone would therefore miss it.
TEST_F(SdbMoto, ErrorAnswersDeliverTheirMessageAndRequestId) {
    SdbHarness h(kTestAccessKeyId, kTestSecretAccessKey);
    ASSERT_EQ(sdb_get_attributes(h.credentials(), h.handlers(), "missing", "i", nullptr, h.task()),
              0);
    ASSERT_EQ(h.serviceErrors.size(), 1u);
    EXPECT_EQ(h.serviceErrors[0], 142);
    EXPECT_EQ(service_error_message(142), "The specified domain does not exist.");
    ASSERT_EQ(h.requestIds.size(), 1u);
    EXPECT_FALSE(h.requestIds[0].empty());

    // A second harness keeps this refusal apart from the one above, so both vectors start empty.
    // Its key id is the valid one and just the secret differs, which makes the signature the thing
    // that fails.
    SdbHarness wrong(kTestAccessKeyId, "wrong");
    ASSERT_EQ(sdb_list_domains(wrong.credentials(), wrong.handlers(), 0, wrong.task()), 0);
    EXPECT_EQ(wrong.serviceErrors, std::vector<int>{120});
    EXPECT_EQ(service_error_message(120),
              "AWS was not able to validate the provided access credentials.");
    ASSERT_EQ(wrong.requestIds.size(), 1u);
    EXPECT_FALSE(wrong.requestIds[0].empty());
    // Metadata is delivered for a refused request too, including its box usage. The tolerance
    // allows for rounding when the decimal text is turned into a floating-point number.
    EXPECT_NEAR(static_cast<double>(wrong.boxUsage), 0.0000219907, 1e-12);
}

// ---- Against a scripted peer ----

class SdbRaw : public ::testing::Test {
  protected:
    void SetUp() override {
        // The peer is a member, so each test gets a new one and its port has to be written into
        // the setting anew.
        korvan_set_setting("SimpleDBEndpoint",
                           ("127.0.0.1:" + std::to_string(peer_.port())).c_str());
    }
    void TearDown() override { reset_library_settings(); }

    // The request's own parameters (after the five of signing and version).
    static QueryPairs ownParams(const RawRequest& request) {
        const QueryPairs sent = queryPairs(request.target);
        // The parameters arrive in reverse, so this reads from the last pair back to index 5. A
        // request with fewer than five pairs would make the range invalid.
        return QueryPairs(sent.rbegin(), sent.rend() - 5);
    }
    // Returns the first match. The "(none)" marker keeps a parameter that was not sent apart from
    // one sent with an empty value.
    static std::string param(const RawRequest& request, const std::string& name) {
        for (const auto& pair : queryPairs(request.target))
            if (pair.first == name)
                return pair.second;
        return "(none)";
    }

    RawPeer peer_;
};

// Shared tail of the scripted answers; tests compare against its "rid" and its box usage, so a
// change here must be made there too.
std::string metadata() {
    return "<ResponseMetadata><RequestId>rid</RequestId><BoxUsage>0.0000071759</BoxUsage>"
           "</ResponseMetadata>";
}

// Names run from first to first + count - 1, so domainPage(200, 5, "") holds d200 to d204. An
// empty token leaves the NextToken element out altogether, which marks the last page.
std::string domainPage(int first, int count, const std::string& token) {
    std::string body = "<ListDomainsResponse><ListDomainsResult>";
    for (int i = first; i < first + count; ++i)
        body += "<DomainName>d" + std::to_string(i) + "</DomainName>";
    if (!token.empty())
        body += "<NextToken>" + token + "</NextToken>";
    return body + "</ListDomainsResult>" + metadata() + "</ListDomainsResponse>";
}

// The same scheme for query answers, with names i0, i1 and so on.
std::string itemPage(int first, int count, const std::string& token) {
    std::string body = "<QueryResponse><QueryResult>";
    for (int i = first; i < first + count; ++i)
        body += "<ItemName>i" + std::to_string(i) + "</ItemName>";
    if (!token.empty())
        body += "<NextToken>" + token + "</NextToken>";
    return body + "</QueryResult>" + metadata() + "</QueryResponse>";
}

TEST_F(SdbRaw, DeletesAttributesAndQueries) {
    // Answers are used up in order: the first goes to the delete, the second to the query.
    peer_.setAnswers({RawAnswer::text(200, "<DeleteAttributesResponse>" + metadata() +
                                               "</DeleteAttributesResponse>"),
                      RawAnswer::text(200, itemPage(0, 2, ""))});
    SdbHarness h("AKID", "secret");
    // The first entry has its replace flag set, yet the parameters expected below contain no
    // Replace: a delete sends names and values only.
    KorvanDbAttribute gone[] = {{const_cast<char*>("a"), const_cast<char*>("1"), true},
                                {const_cast<char*>("b"), const_cast<char*>("2"), false}};
    ASSERT_EQ(sdb_delete_attributes(h.credentials(), h.handlers(), "dom", "item", gone, 2,
                                    h.task()),
              0);
    // A maximum of 0 means no limit, but the request still names a page size, the 250 expected
    // below.
    ASSERT_EQ(sdb_query(h.credentials(), h.handlers(), "dom", 0, "['a' = '1']", h.task()), 0);
    EXPECT_THAT(h.items, ElementsAre("i0", "i1"));
    EXPECT_THAT(h.requestIds, ElementsAre("rid", "rid"));
    EXPECT_NEAR(static_cast<double>(h.boxUsage), 0.0000071759, 1e-12);
    const std::vector<RawRequest> log = peer_.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(ownParams(log[0]), (QueryPairs{{"Action", "DeleteAttributes"},
                                             {"DomainName", "dom"},
                                             {"ItemName", "item"},
                                             {"Attribute.1.Name", "a"},
                                             {"Attribute.1.Value", "1"},
                                             {"Attribute.2.Name", "b"},
                                             {"Attribute.2.Value", "2"}}));
    EXPECT_EQ(ownParams(log[1]), (QueryPairs{{"Action", "Query"},
                                             {"DomainName", "dom"},
                                             {"QueryExpression", "['a' = '1']"},
                                             {"MaxNumberOfItems", "250"}}));
    // The signatures are computed a second time by the reference code, from the parameters as sent
    // and the harness's secret, and must agree with those in the requests.
    const std::vector<SigningInput> inputs = {{queryPairs(log[0].target), "secret"},
                                              {queryPairs(log[1].target), "secret"}};
    const std::vector<ReferenceSignature> reference = referenceSignatures(inputs);
    EXPECT_EQ(param(log[0], "Signature"), reference[0].signature);
    EXPECT_EQ(param(log[1], "Signature"), reference[1].signature);
}

// Each page asks for the smaller of the page cap and what is still missing, 100 being the cap for
// domains and 250 for items. A maximum of 600 items thus becomes 250, 250 and 100. The token "c"
// on the third page is not followed, since 600 have been delivered by then.
TEST_F(SdbRaw, PagesAskForWhatRemainsUpToTheCap) {
    struct PageCase {
        const char* name;
        bool domains;
        unsigned maximum;
        std::vector<RawAnswer> answers;
        std::vector<std::string> asked; // per page: the count asked for, "/" token sent
        size_t delivered;
    };
    const PageCase cases[] = {
        {"domains without a maximum until no token",
         true,
         0,
         {RawAnswer::text(200, domainPage(0, 100, "t1")), RawAnswer::text(200, domainPage(100, 100, "t2")),
          RawAnswer::text(200, domainPage(200, 5, ""))},
         {"100/(none)", "100/t1", "100/t2"},
         205},
        {"domains with a maximum of 30",
         true,
         30,
         {RawAnswer::text(200, domainPage(0, 30, "t1"))},
         {"30/(none)"},
         30},
        {"items with a maximum of 600",
         false,
         600,
         {RawAnswer::text(200, itemPage(0, 250, "a")), RawAnswer::text(200, itemPage(250, 250, "b")),
          RawAnswer::text(200, itemPage(500, 100, "c"))},
         {"250/(none)", "250/a", "100/b"},
         600},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log of the previous case, so that the requests read below belong to this one
        // alone.
        peer_.reset();
        peer_.setAnswers(c.answers);
        SdbHarness h("AKID", "secret");
        const int rc = c.domains
                           ? sdb_list_domains(h.credentials(), h.handlers(), c.maximum, h.task())
                           : sdb_query(h.credentials(), h.handlers(), "dom", c.maximum, nullptr,
                                       h.task());
        ASSERT_EQ(rc, 0);
        EXPECT_EQ((c.domains ? h.domains : h.items).size(), c.delivered);
        std::vector<std::string> asked;
        // Builds one text per request, such as "250/a", so a single comparison covers the number
        // of pages, their sizes and the tokens passed on.
        for (const RawRequest& r : peer_.requests())
            asked.push_back(param(r, c.domains ? "MaxNumberOfDomains" : "MaxNumberOfItems") + "/" +
                            param(r, "NextToken"));
        EXPECT_EQ(asked, c.asked);
    }
}

// A service that always answers with a token: a maximum ends the listing,
// without one a token handed out again ends it, failing.
TEST_F(SdbRaw, EndlessTokensDoNotPageForever) {
    // The third page hands out t1 again after t2. Comparing a token with just the one before it
    // would miss this, so the loop is found only by remembering earlier tokens.
    peer_.setAnswers({RawAnswer::text(200, itemPage(0, 10, "t1")),
                      RawAnswer::text(200, itemPage(10, 10, "t2")),
                      RawAnswer::text(200, itemPage(20, 10, "t1"))},
                     true);
    SdbHarness h("AKID", "secret");
    EXPECT_EQ(sdb_query(h.credentials(), h.handlers(), "dom", 0, nullptr, h.task()),
              KorvanRequestErrorEndlessPaging);
    // The three pages fetched before the repeat was noticed stay delivered, 10 items each,
    // although the call fails.
    EXPECT_EQ(peer_.requests().size(), 3u);
    EXPECT_EQ(h.items.size(), 30u);
    EXPECT_EQ(request_error_message(KorvanRequestErrorEndlessPaging),
              std::string("The service kept sending further pages; the listing was stopped. "
                          "(rarIRA)"));

    peer_.reset();
    // Empty pages never bring the count closer to the maximum of 30, so the maximum cannot end
    // this listing. The single scripted answer serves both requests, and the second "same" stops
    // it.
    peer_.setAnswers({RawAnswer::text(200, domainPage(0, 0, "same"))}, true);
    SdbHarness empty("AKID", "secret");
    EXPECT_EQ(sdb_list_domains(empty.credentials(), empty.handlers(), 30, empty.task()),
              KorvanRequestErrorEndlessPaging);
    EXPECT_EQ(peer_.requests().size(), 2u);
}

TEST_F(SdbRaw, AFailedPageEndsTheListingWithItsResult) {
    // The second page fails with a body that is not the service's XML. The 100 domains already
    // handed over are not taken back, and the count of two requests shows that the failed page is
    // not asked for again.
    peer_.setAnswers({RawAnswer::text(200, domainPage(0, 100, "t1")),
                      RawAnswer::text(503, "<html>down</html>")});
    SdbHarness h("AKID", "secret");
    EXPECT_EQ(sdb_list_domains(h.credentials(), h.handlers(), 0, h.task()),
              KorvanRequestErrorHttpStatus);
    EXPECT_EQ(h.domains.size(), 100u);
    EXPECT_EQ(peer_.requests().size(), 2u);
}

// A null name or value is sent as "", never taken for a std::string.
TEST_F(SdbRaw, NullTextsGoOutEmpty) {
    peer_.setAnswers({RawAnswer::text(200, "<PutAttributesResponse>" + metadata() +
                                               "</PutAttributesResponse>"),
                      RawAnswer::text(200, "<DeleteAttributesResponse>" + metadata() +
                                               "</DeleteAttributesResponse>")});
    SdbHarness h("AKID", "secret");
    // Both texts of the attribute are null, as are the item name in the put and the domain name in
    // the delete. Each parameter must still appear with an empty value rather than be dropped.
    KorvanDbAttribute nulls[] = {{nullptr, nullptr, true}};
    EXPECT_EQ(sdb_put_attributes(h.credentials(), h.handlers(), "dom", nullptr, nulls, 1,
                                 h.task()),
              0);
    EXPECT_EQ(sdb_delete_attributes(h.credentials(), h.handlers(), nullptr, "item", nulls, 1,
                                    h.task()),
              0);
    const std::vector<RawRequest> log = peer_.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(ownParams(log[0]), (QueryPairs{{"Action", "PutAttributes"},
                                             {"DomainName", "dom"},
                                             {"ItemName", ""},
                                             {"Attribute.1.Name", ""},
                                             {"Attribute.1.Value", ""},
                                             {"Attribute.1.Replace", "true"}}));
    EXPECT_EQ(ownParams(log[1]), (QueryPairs{{"Action", "DeleteAttributes"},
                                             {"DomainName", ""},
                                             {"ItemName", "item"},
                                             {"Attribute.1.Name", ""},
                                             {"Attribute.1.Value", ""}}));
}

// Reads share the connection the first read opened; each change goes out
// on a connection of its own.
TEST_F(SdbRaw, ReadsShareAConnectionAndEachChangeGetsItsOwn) {
    // Reads and changes alternate, so the reads at log indices 0, 2 and 4 must find their shared
    // connection again after a change in between.
    peer_.setAnswers({RawAnswer::text(200, domainPage(0, 1, "")),
                      RawAnswer::text(200, "<CreateDomainResponse>" + metadata() +
                                               "</CreateDomainResponse>"),
                      RawAnswer::text(200, itemPage(0, 1, "")),
                      RawAnswer::text(200, "<DeleteDomainResponse>" + metadata() +
                                               "</DeleteDomainResponse>"),
                      RawAnswer::text(200, "<GetAttributesResponse>" + metadata() +
                                               "</GetAttributesResponse>")});
    SdbHarness h("AKID", "secret");
    const KorvanCredentials* c = h.credentials();
    EXPECT_EQ(sdb_list_domains(c, h.handlers(), 0, h.task()), 0);
    EXPECT_EQ(sdb_create_domain(c, h.handlers(), "dom", h.task()), 0);
    EXPECT_EQ(sdb_query(c, h.handlers(), "dom", 0, nullptr, h.task()), 0);
    EXPECT_EQ(sdb_delete_domain(c, h.handlers(), "dom", h.task()), 0);
    EXPECT_EQ(sdb_get_attributes(c, h.handlers(), "dom", "i", nullptr, h.task()), 0);
    const std::vector<RawRequest> log = peer_.requests();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[2].connection, log[0].connection);
    EXPECT_EQ(log[4].connection, log[0].connection);
    EXPECT_NE(log[1].connection, log[0].connection);
    EXPECT_NE(log[3].connection, log[0].connection);
    // The two changes must differ from each other as well, not just from the reads' connection.
    EXPECT_NE(log[3].connection, log[1].connection);
}

} // namespace
