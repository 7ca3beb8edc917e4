// Answers fed into the push parser: chunk boundaries, parser errors, entity
// handling and documents deeper than the state stack.
#include "net_test_exchange.h"

#include "engine/report.h"
#include "support/recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvan::test::BodyKind;
using korvan::test::Recorder;
using korvan::test::TestExchange;

class NetXmlTest : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs.
    void SetUp() override { ASSERT_EQ(korvan::test::initLibrary(), 0); }
    void TearDown() override { korvan_shutdown(); }

    // The recorder is one shared instance, so messages are picked by userdata, which TestExchange
    // sets to its own address. Messages of other exchanges are left out.
    std::vector<std::string> messagesOf(const TestExchange& exchange) {
        std::vector<std::string> texts;
        for (const korvan::test::Message& m : Recorder::instance().messages()) {
            if (m.userdata == &exchange)
                texts.push_back(m.text);
        }
        return texts;
    }
};

// Attributes, entities, character references, CDATA, a comment, a
// processing instruction and multi-byte UTF-8 that pieces cut in half.
const std::string kRichDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<r kind=\"list\" note=\"a &lt; b\">\n"
                                  "  <v>caf\xC3\xA9 \xE2\x82\xAC 5 &lt; 6 &#x263A; &#65;</v>\n"
                                  "  <!-- a comment -->\n"
                                  "  <?target data?>\n"
                                  "  <v><![CDATA[<raw> & ]]>tail</v>\n"
                                  "  <x><y z=\"1\"/>mixed<v>not under r</v></x>\n"
                                  "  <v>" +
                                  std::string(1000, 'k') +
                                  "</v>\n"
                                  "</r>\n";

TEST_F(NetXmlTest, PiecesOfAnySizeGiveTheCallbacksOfTheWholeBody) {
    TestExchange whole(BodyKind::Xml);
    // Feeding everything as one piece gives the reference that the split runs are compared with.
    whole.feed(kRichDocument, kRichDocument.size());
    whole.finish();
    ASSERT_FALSE(whole.parsed.events.empty());
    EXPECT_TRUE(whole.xmlErrorKinds.empty());
    // The <v> inside <x> is missing because the table has no row for <x>, which leaves that
    // subtree unread. CDATA and the text after it join into one value, as no tag lies between
    // them.
    const std::vector<std::string> expectedValues = {
        "caf\xC3\xA9 \xE2\x82\xAC 5 < 6 \xE2\x98\xBA A", "<raw> & tail", std::string(1000, 'k')};
    EXPECT_EQ(whole.parsed.values, expectedValues);
    // The entity in the attribute arrives already decoded, and the event format adds no quotes.
    EXPECT_EQ(whole.parsed.events[0], "<r kind=list note=a < b>");

    // The two-byte and three-byte characters are cut inside by pieces of 1 byte, so the parser has
    // to carry an incomplete sequence over to the next call.
    for (size_t piece : {1, 2, 3, 7, 64}) {
        TestExchange split(BodyKind::Xml);
        split.feed(kRichDocument, piece);
        split.finish();
        EXPECT_EQ(split.parsed.events, whole.parsed.events) << "pieces of " << piece;
        EXPECT_EQ(split.parsed.values, whole.parsed.values) << "pieces of " << piece;
        EXPECT_TRUE(split.xmlErrorKinds.empty()) << "pieces of " << piece;
    }
}

struct BrokenCase {
    const char* name;
    std::string body;
    // 1 is the fatal kind; 0 is expected for the undeclared entities alone.
    int kind; // of the one delivery
};

TEST_F(NetXmlTest, ABrokenBodyReachesTheXmlHandlerOncePerRequest) {
    // The DOCTYPE names an external subset, and for such a document XML does not count an
    // undeclared entity as a well-formedness error. That is why this case expects kind 0. Its 300
    // references must still lead to a single delivery.
    std::string manyUndeclared = "<!DOCTYPE r SYSTEM \"r.dtd\"><r>";
    for (int i = 0; i < 300; ++i)
        manyUndeclared += "&e" + std::to_string(i) + ";";
    manyUndeclared += "</r>";
    const BrokenCase cases[] = {
        {"mismatched end tag", "<r><v>1</r>", 1},
        {"cut short", "<r><v>text", 1},
        {"not XML at all", "<html>\n<body>502 Bad Gateway<br></body></html>", 1},
        {"content after the root", "<r/><r/>", 1},
        {"an HTML error page", "Service Unavailable", 1},
        {"hundreds of undeclared entities", manyUndeclared, 0},
    };
    for (const BrokenCase& c : cases) {
        for (size_t piece : {c.body.size(), size_t(1)}) {
            TestExchange exchange(BodyKind::Xml);
            exchange.feed(c.body, piece);
            exchange.finish();
            // Comparing the whole vector checks the kind and the number of deliveries at once; a
            // second call of the handler would fail here.
            EXPECT_EQ(exchange.xmlErrorKinds, std::vector<int>{c.kind})
                << c.name << ", pieces of " << piece;
            EXPECT_EQ(exchange.request.xmlErrorKind, c.kind) << c.name;
        }
    }
}

struct EncodingCase {
    const char* name;
    std::string body;
    // The bad byte sits in a later <v> than "a", so a list of just "a" shows that neither the
    // damaged value nor anything after it was delivered.
    std::vector<std::string> values; // delivered before the parser gave up
};

// Errors that libxml2 raises only on its global channel, or only in its
// result: the parse stops at the error, whatever the chunking, and the
// request gets one fatal XML error.
TEST_F(NetXmlTest, AnAnswerTheParserGivesUpOnIsAFatalErrorInAnyPieces) {
    // The ISO-8859-1 case expects \xE9 to be rejected although the declared encoding allows that
    // byte. The last body is built with an explicit length because it begins with NUL bytes; three
    // of them before "<" look like big-endian UCS-4, so no element is delivered at all.
    const EncodingCase cases[] = {
        {"a bad byte in UTF-8", "<r><v>a</v><v>b\x81</v><v>c</v></r>", {"a"}},
        {"a declared encoding with a bad byte",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><v>a</v><v>b\x81</v><v>c</v></r>",
         {"a"}},
        {"a Latin-1 body read as UTF-8",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><v>a</v><v>caf\xE9</v></r>",
         {"a"}},
        {"a UCS-4 guess", std::string("\0\0\0<r><v>a</v></r>", 19), {}},
    };
    for (const EncodingCase& c : cases) {
        // The whole body, single bytes and pieces of 3 put the bad byte at different places within
        // a call, and the parse must stop at the same value each time.
        for (size_t piece : {c.body.size(), size_t(1), size_t(3)}) {
            TestExchange exchange(BodyKind::Xml);
            exchange.feed(c.body, piece);
            exchange.finish();
            EXPECT_EQ(exchange.xmlErrorKinds, std::vector<int>{1})
                << c.name << ", pieces of " << piece;
            EXPECT_EQ(exchange.parsed.values, c.values) << c.name << ", pieces of " << piece;
        }
    }
}

TEST_F(NetXmlTest, TheEngineShowsOneMessageForABrokenBody) {
    TestExchange exchange(BodyKind::Xml);
    // Replaces the recording handler with the engine's own, so the error shows up as a message in
    // the Recorder and xmlErrorKinds stays empty.
    exchange.handlers.xmlError = report_xml_error;
    // The body has several errors, and feed() goes on to its last byte after the first of them,
    // yet one message is expected.
    exchange.feed("<r><v>1</x><v>2</y></r>junk<", 1);
    exchange.finish();
    EXPECT_EQ(messagesOf(exchange), std::vector<std::string>{"Fatal XML error. (rarIRA)"});
    EXPECT_EQ(exchange.task.reported, 1);
}

TEST_F(NetXmlTest, EntitiesAreNeverLoadedOrExpanded) {
    // In order: an external entity, an external DTD, and an entity nested in another that would
    // expand to 8 * 10 = 80 letters.
    const std::string bodies[] = {
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r><v>&x;</v></r>",
        "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r><v>plain</v></r>",
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<r><v>&b;</v></r>",
    };
    for (const std::string& body : bodies) {
        TestExchange exchange(BodyKind::Xml);
        exchange.feed(body, body.size());
        exchange.finish();
        for (const std::string& event : exchange.parsed.events) {
            // "root:" is how a line of that file typically starts, so finding it in an event would
            // mean the file had been read.
            EXPECT_EQ(event.find("root:"), std::string::npos) << body;
            EXPECT_EQ(event.find("aaaaaaaaaa"), std::string::npos) << body;
        }
        // Whether such a body counts as an error is left open; more than one delivery is not
        // accepted.
        EXPECT_LE(exchange.xmlErrorKinds.size(), 1u) << body;
    }
}

// <r><a>...40 levels...</a><v>after</v></r>: the chain below the 31st
// level is skipped; its end restores the state of <r>, so <v> is read.
TEST_F(NetXmlTest, ADocumentDeeperThanTheStackIsSkippedCleanlyAndReportedOnce) {
    // <r> takes one slot and the first 30 <a> take the other 30, so the first refused push is that
    // of the <v> inside the 30th <a>. The <v> elements at lower depths are unread as well, since
    // kChain has no row for "v"; "deep" therefore never becomes a value.
    std::string body = "<r>";
    for (int i = 0; i < 40; ++i)
        body += "<a><v>deep</v>";
    for (int i = 0; i < 40; ++i)
        body += "</a>";
    body += "<v>after</v>";
    // A second deep run is skipped the same way and not reported again.
    for (int i = 0; i < 40; ++i)
        body += "<a>";
    for (int i = 0; i < 40; ++i)
        body += "</a>";
    body += "<v>last</v></r>";

    TestExchange exchange(BodyKind::Xml);
    exchange.feed(body, 5);
    exchange.finish();
    EXPECT_TRUE(exchange.xmlErrorKinds.empty());
    // "after" and "last" are read only if the end of each deep run brings back the state of <r>.
    EXPECT_EQ(exchange.parsed.values, (std::vector<std::string>{"after", "last"}));
    // Depth 0 and the start state show that each push, refused ones included, was matched by its
    // pop.
    EXPECT_EQ(exchange.request.depth, 0);
    EXPECT_EQ(exchange.request.state, korvan::test::kStart);
    // Many pushes are refused in the two runs, but the request shows one message.
    EXPECT_EQ(messagesOf(exchange), std::vector<std::string>{"SAX stack full. (rarIRA)"});
    EXPECT_EQ(exchange.task.reported, 1);
}

} // namespace
