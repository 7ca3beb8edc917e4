// The storage answer parser: every state from small documents, good and
// broken, each fed whole and again in tiny pieces with identical results;
// the listing values; error documents; time stamps; and the response
// header reader of object metadata.
#include "net/transfer_callbacks.h"
#include "s3/exchange.h"
#include "s3/metadata_header.h"
#include "s3/times.h"
#include "s3_recording.h"
#include "support/recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace korvan::test;

namespace {

// Sets the library up once around the whole run and not for each test, as the parser tests keep no
// records in the store.
class S3ParserEnvironment : public ::testing::Environment {
  public:
    // The transport reports a full parse stack through the message callback.
    void SetUp() override { ASSERT_EQ(initLibrary(), 0); }
    void TearDown() override { korvan_shutdown(); }
};

// Registers the environment during static initialisation, before main runs the tests. gtest owns
// the object and deletes it; the constant merely gives the call a place at namespace scope.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new S3ParserEnvironment);

// What one parse leaves behind: the lines the handlers wrote and the three listing values kept in
// the request.
struct Parsed {
    std::vector<std::string> events;
    int truncated = 0;
    unsigned entryCount = 0;
    std::string greatestKey;
};

// Feeds the document to a storage exchange in pieces of `piece` bytes (0:
// whole), then tears it down as a transfer would.
Parsed parse(const std::string& xml, size_t piece) {
    // Declared before the request because the exchange uses the harness's handlers and task until
    // it is finished.
    S3Harness harness;
    KorvanRequest request;
    EXPECT_EQ(s3_exchange_init(&request, harness.handlers(), harness.task()), 0);
    // For piece 0 the step is the whole length, so the loop runs once. With 7, a document of 20
    // bytes arrives as 7, 7 and 6.
    const size_t step = piece == 0 ? xml.size() : piece;
    for (size_t at = 0; at < xml.size(); at += step) {
        // A fresh copy for each piece, gone after the round, so the parser cannot lean on earlier
        // input staying in memory. The result of the feed is not checked here: broken documents
        // are judged by their events.
        std::string chunk = xml.substr(at, step);
        request_feed_parser(chunk.data(), 1, chunk.size(), &request);
    }
    // Must come before the events are read. That a document was cut short shows only once no more
    // input follows, and this call is what ends it.
    s3_exchange_finish(&request);
    return {harness.events, request.truncated, request.entryCount, request.greatestKey};
}

struct DocumentCase {
    // The listing values default to what a document that is no listing leaves: not truncated, no
    // entries, no greatest key.
    DocumentCase(const char* name, std::string xml, std::vector<std::string> events,
                 int truncated = 0, unsigned entryCount = 0, std::string greatestKey = "")
        : name(name), xml(std::move(xml)), events(std::move(events)), truncated(truncated),
          entryCount(entryCount), greatestKey(std::move(greatestKey)) {}

    const char* name;
    std::string xml;
    std::vector<std::string> events; // what the handlers receive, in order
    int truncated;
    unsigned entryCount;
    // The greatest of the object keys and common prefixes in byte order, not the last one
    // delivered. The listing page ends with docs/z/ but expects photos/.
    std::string greatestKey;
};

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char* const kNs = " xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"";

std::string doc(const std::string& body) {
    return kDeclaration + body;
}

// Each case pairs a document with the lines expected from the harness. An object line gives key,
// tag, size, time and owner. A part the document lacks shows as an empty tag, a 0 or "none", which
// is why some expected lines have two spaces in a row.
std::vector<DocumentCase> documentCases() {
    // Shared by the bucket list, the listing page and the access policies: a bucket list reports
    // no owner, an object shows it on its own line, and a policy delivers it before the grants.
    const std::string owner = "<Owner><ID>owner-id</ID><DisplayName>Owner Name</DisplayName></Owner>";
    // Delivered as grantee kind 0 with its id and name. A grantee without a readable type, or of a
    // type not handled, becomes kind -1 instead.
    const std::string userGrantee =
        "<Grantee xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:type=\"CanonicalUser\"><ID>user-id</ID><DisplayName>User</DisplayName></Grantee>";
    // Group grantees are told apart by their URI alone, so the cases vary just its ending. An
    // unknown ending still delivers a grant, with kind -1.
    auto group = [](const std::string& uri) {
        return "<Grantee xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xsi:type=\"Group\"><URI>" + uri + "</URI></Grantee>";
    };
    const std::string groups = "http://acs.amazonaws.com/groups/";
    // Several cases put a character reference inside a text, as in "tr&#117;e" for "true": the
    // text then reaches the parser in parts and has to be joined before it is compared. Sizes are
    // read leniently: "12abc" gives 12, while a negative or overflowing number gives 0. An error
    // code not in the table, or none at all, gives the general number 10.
    return {
        {"bucket list",
         doc("<ListAllMyBucketsResult" + std::string(kNs) + ">" + owner +
             "<Buckets><Bucket><Name>alpha</Name><CreationDate>2006-02-03T16:45:09.000Z"
             "</CreationDate></Bucket><Bucket><Name>beta</Name><CreationDate>"
             "2008-05-06T14:07:03Z</CreationDate></Bucket></Buckets></ListAllMyBucketsResult>"),
         {"bucket alpha 1138985109", "bucket beta 1210082823"}},
        {"bucket without a date",
         doc("<ListAllMyBucketsResult><Buckets><Bucket><Name>only</Name></Bucket></Buckets>"
             "</ListAllMyBucketsResult>"),
         {"bucket only 0"}},
        {"listing page",
         doc("<ListBucketResult" + std::string(kNs) +
             "><Name>b</Name><Prefix></Prefix><Marker></Marker><MaxKeys>1000</MaxKeys>"
             "<IsTruncated>true</IsTruncated>"
             "<Contents><Key>docs/b.txt</Key><LastModified>2008-05-06T14:07:03.000Z"
             "</LastModified><ETag>&quot;828ef3fdfa96f00ad9f27c383fc9ac7f&quot;</ETag>"
             "<Size>5368709120</Size>" + owner + "<StorageClass>STANDARD</StorageClass></Contents>"
             "<Contents><Key>Tom &amp; Jerry \xC3\xAA\xC3\xA9</Key><LastModified>"
             "2008-05-06T14:07:04Z</LastModified><ETag>\"e\"</ETag><Size>0</Size></Contents>"
             "<Contents><Key>a</Key><ETag>\"a\"</ETag><Size>12</Size></Contents>"
             "<CommonPrefixes><Prefix>photos/</Prefix></CommonPrefixes>"
             "<CommonPrefixes><Prefix>docs/z/</Prefix></CommonPrefixes></ListBucketResult>"),
         {"object docs/b.txt \"828ef3fdfa96f00ad9f27c383fc9ac7f\" 5368709120 1210082823 "
          "owner-id/Owner Name",
          "object Tom & Jerry \xC3\xAA\xC3\xA9 \"e\" 0 1210082824 none", "object a \"a\" 12 0 none",
          "prefix photos/", "prefix docs/z/"},
         1, 5, "photos/"},
        {"the last owner of an entry counts",
         doc("<ListBucketResult><Contents><Key>k</Key><Owner><ID>first</ID><DisplayName>One"
             "</DisplayName></Owner><Owner><ID>second</ID></Owner></Contents></ListBucketResult>"),
         {"object k  0 0 second/"}, 0, 1, "k"},
        {"truncated only when the text is exactly true",
         doc("<ListBucketResult><IsTruncated>True</IsTruncated></ListBucketResult>"), {}, 0, 0, ""},
        {"truncated text split by a character reference",
         doc("<ListBucketResult><IsTruncated>tr&#117;e</IsTruncated></ListBucketResult>"), {}, 1, 0,
         ""},
        {"sizes and times that cannot be read",
         doc("<ListBucketResult><Contents><Key>x</Key><Size>12abc</Size><LastModified>yesterday"
             "</LastModified></Contents><Contents><Key>y</Key><Size>99999999999999999999999"
             "</Size></Contents><Contents><Key>z</Key><Size>-5</Size></Contents>"
             "</ListBucketResult>"),
         {"object x  12 0 none", "object y  0 0 none", "object z  0 0 none"}, 0, 3, "z"},
        {"entries without a key are counted, not compared",
         doc("<ListBucketResult><Contents><Key></Key></Contents><CommonPrefixes><Prefix></Prefix>"
             "</CommonPrefixes></ListBucketResult>"),
         {"object   0 0 none", "prefix "}, 0, 2, ""},
        {"an element inside a text element is skipped",
         doc("<ListBucketResult><CommonPrefixes><Prefix>a<b>x</b>c</Prefix></CommonPrefixes>"
             "</ListBucketResult>"),
         {"prefix ac"}, 0, 1, "ac"},
        {"location of a US bucket", doc("<LocationConstraint" + std::string(kNs) + "/>"),
         {"location 0"}},
        {"location EU", doc("<LocationConstraint" + std::string(kNs) + ">EU</LocationConstraint>"),
         {"location 1"}},
        {"location EU split by a reference", doc("<LocationConstraint>E&#85;</LocationConstraint>"),
         {"location 1"}},
        {"another location", doc("<LocationConstraint>EU-west</LocationConstraint>"),
         {"location 0"}},
        {"access control policy",
         doc("<AccessControlPolicy" + std::string(kNs) + ">" + owner + "<AccessControlList>" +
             "<Grant>" + userGrantee + "<Permission>FULL_CONTROL</Permission></Grant>" +
             "<Grant>" + group(groups + "global/AllUsers") + "<Permission>READ</Permission></Grant>" +
             "<Grant>" + group(groups + "global/AuthenticatedUsers") +
             "<Permission>READ&#95;ACP</Permission></Grant>" +
             "<Grant>" + group(groups + "s3/LogDelivery") + "<Permission>WRITE</Permission></Grant>" +
             "<Grant>" + userGrantee + "<Permission>WRITE_ACP</Permission></Grant>" +
             "</AccessControlList></AccessControlPolicy>"),
         {"owner owner-id/Owner Name", "grant 0 4 user-id/User", "grant 2 0 none", "grant 1 2 none",
          "grant 3 1 none", "grant 0 3 user-id/User"}},
        {"grants the library does not know",
         doc("<AccessControlPolicy>" + owner + "<AccessControlList>" +
             "<Grant>" + group(groups + "global/Everybody") + "<Permission>READ</Permission></Grant>" +
             "<Grant><Grantee xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
             "xsi:type=\"AmazonCustomerByEmail\"><EmailAddress>x@example.com</EmailAddress>"
             "</Grantee><Permission>READ</Permission></Grant>" +
             "<Grant><Grantee><DisplayName>No Id</DisplayName></Grantee>"
             "<Permission>READ</Permission></Grant>" +
             "<Grant>" + userGrantee + "<Permission>CHANGE</Permission></Grant>" +
             "<Grant>" + userGrantee + "</Grant>" +
             "</AccessControlList></AccessControlPolicy>"),
         {"owner owner-id/Owner Name", "grant -1 0 none", "grant -1 0 none", "grant -1 0 none",
          "grant 0 -1 user-id/User", "grant 0 -1 user-id/User"}},
        {"logging off", doc("<BucketLoggingStatus" + std::string(kNs) + "/>"), {"logging off"}},
        {"logging on",
         doc("<BucketLoggingStatus" + std::string(kNs) + "><LoggingEnabled><TargetBucket>logs"
             "</TargetBucket><TargetPrefix>site/</TargetPrefix></LoggingEnabled>"
             "</BucketLoggingStatus>"),
         {"logging logs site/"}},
        {"error with a known code",
         doc("<Error><Code>NoSuchBucket</Code><Message>The specified bucket does not exist"
             "</Message><BucketName>b</BucketName></Error>"),
         {"error 54"}},
        {"error with the first code of the table",
         doc("<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"),
         {"error 11"}},
        {"error with a new code", doc("<Error><Code>SomethingNew</Code></Error>"), {"error 10"}},
        {"error without a code", doc("<Error><Message>m</Message></Error>"), {"error 10"}},
        {"error that is not the document",
         doc("<ListBucketResult><Error><Code>NoSuchBucket</Code></Error></ListBucketResult>"), {}},
        {"document of another kind", doc("<ListVersionsResult><Name>b</Name></ListVersionsResult>"),
         {}},
        {"document cut short",
         doc("<ListAllMyBucketsResult><Buckets><Bucket><Name>a</Name></Bucket><Bucket><Name>b"),
         {"bucket a 0", "xml-error 1"}},
        {"document that is not XML", "Internal Server Error", {"xml-error 1"}},
    };
}

// gtest finds this by argument lookup and prints the case's name with a failure; without it the
// parameter would be dumped as raw bytes.
void PrintTo(const DocumentCase& c, std::ostream* out) {
    *out << c.name;
}

class S3ParserDocuments : public ::testing::TestWithParam<std::tuple<DocumentCase, size_t>> {};

TEST_P(S3ParserDocuments, DeliverTheSameRecordsInAnyPieces) {
    const auto& [c, piece] = GetParam();
    // The expected values do not depend on the piece size, so any state lost between two feeds
    // shows up as a difference from the same document fed whole.
    Parsed got = parse(c.xml, piece);
    EXPECT_EQ(got.events, c.events);
    EXPECT_EQ(got.truncated, c.truncated);
    EXPECT_EQ(got.entryCount, c.entryCount);
    EXPECT_EQ(got.greatestKey, c.greatestKey);
}

// Runs each document whole, byte by byte and in pieces of 7. Single bytes cut every tag, reference
// and multi-byte character apart; 7 puts the cuts at shifting places within them.
INSTANTIATE_TEST_SUITE_P(WholeAndInPieces, S3ParserDocuments,
                         ::testing::Combine(::testing::ValuesIn(documentCases()),
                                            ::testing::Values(size_t{0}, size_t{1}, size_t{7})));

// Forty unknown elements are opened and closed before the first entry. The parser must be back at
// the level of the listing afterwards, or it would miss both the entry and the truncation flag
// that follow.
TEST(S3Parser, DeepNestingIsSkippedWithoutLosingItsPlace) {
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<Extra>";
    for (int i = 0; i < 40; ++i)
        deep += "</Extra>";
    std::string xml = doc("<ListBucketResult>" + deep + "<Contents><Key>after</Key></Contents>"
                          "<IsTruncated>true</IsTruncated></ListBucketResult>");
    for (size_t piece : {size_t{0}, size_t{1}}) {
        Parsed got = parse(xml, piece);
        EXPECT_EQ(got.events, std::vector<std::string>{"object after  0 0 none"});
        EXPECT_EQ(got.truncated, 1);
    }
}

// For a text that is refused, time is 0, as the function is expected to write that on failure.
struct TimeCase {
    const char* text;
    bool valid;
    korvan_time_t time;
};

TEST(S3TimeStamps, ReadWithOrWithoutFraction) {
    // Fractions are dropped, not rounded: 23:59:59.999 stays at second 59. An offset such as
    // +02:00, a point without digits and text after the Z are refused. February 30 of 2009 counts
    // on to March 2, but month 13 and hour 24 are out of range.
    const TimeCase cases[] = {
        {"2008-05-06T14:07:03.000Z", true, 1210082823},
        {"2008-05-06T14:07:03.123456Z", true, 1210082823},
        {"2008-05-06T14:07:03Z", true, 1210082823},
        {"2008-05-06T14:07:03", true, 1210082823},
        {"2040-01-01T00:00:00.000Z", true, 2208988800LL}, // past 2038
        {"1970-01-01T00:00:00Z", true, 0},
        {"2008-05-06", false, 0},
        {"2008-05-06T14:07:03+02:00", false, 0},
        {"2008-05-06T14:07:03.Z", false, 0},
        {"", false, 0},
        // Leap days, the last second of a century, days and seconds past
        // their ends (counted on as timegm does), before 1970.
        {"2000-02-29T12:00:00Z", true, 951825600},
        {"2100-03-01T00:00:00Z", true, 4107542400LL},
        {"1999-12-31T23:59:59.999Z", true, 946684799},
        {"2009-02-30T00:00:00Z", true, 1235952000},
        {"2008-12-31T23:59:60Z", true, 1230768000},
        {"1969-12-31T23:59:59Z", true, -1},
        {"1601-01-01T00:00:00Z", true, -11644473600LL},
        // Forms strptime reads: one digit to a field, spaces before one.
        {"2008-5-6T14:07:03Z", true, 1210082823},
        {"2008-05-06T14:07: 3Z", true, 1210082823},
        {"2008-13-06T14:07:03Z", false, 0},
        {"2008-05-06T24:07:03Z", false, 0},
        {"2008-05-06T14:07:03.000Zx", false, 0},
    };
    for (const TimeCase& c : cases) {
        // Starts at -1, so the 0 expected from a refused text must have been written by the call.
        korvan_time_t time = -1;
        EXPECT_EQ(s3_parse_time_stamp(c.text, &time), c.valid) << c.text;
        EXPECT_EQ(time, c.time) << c.text;
    }
}

// Header lines as libcurl hands them over, one call per line.
std::vector<std::string> metadataOf(const std::vector<std::string>& lines) {
    S3Harness harness;
    KorvanRequest request;
    // Object metadata is read on the upload form of the exchange, here with no data to send: a
    // null buffer of length 0.
    EXPECT_EQ(s3_exchange_init_upload(&request, harness.handlers(), nullptr, 0, harness.task()), 0);
    // Takes each line by value because the callback wants a writable buffer. It must return the
    // full length even for lines it ignores, as libcurl treats any other result as an error and
    // ends the transfer.
    for (std::string line : lines)
        EXPECT_EQ(s3_metadata_header(line.data(), 1, line.size(), &request), line.size());
    // Reading the headers only collects the pairs; this call hands them to the handlers. It has to
    // come before the finish, which ends the exchange.
    s3_metadata_deliver(&request);
    s3_exchange_finish(&request);
    return harness.events;
}

TEST(S3MetadataHeader, TakesTheFinalResponsesPairs) {
    // Three responses in a row, as after a 100 and a redirect: the pair of the 301 must not be
    // delivered. The name prefix matches in any case, but the rest of the name keeps its own, as
    // in Color. The first colon ends the name, so "a: b" stays whole as a value. An empty name or
    // value is kept, while a line without a colon is dropped.
    std::vector<std::string> lines = {
        "HTTP/1.1 100 Continue\r\n",
        "\r\n",
        "HTTP/1.1 301 Moved Permanently\r\n",
        "x-amz-meta-stale: from the redirect\r\n",
        "Location: http://elsewhere/\r\n",
        "\r\n",
        "HTTP/1.1 200 OK\r\n",
        "x-amz-meta-Color:  dark blue\r\n",
        "X-AMZ-META-bare: line feed only\n",
        "X-Amz-Meta-: empty name\r\n",
        "X-Amz-Meta-empty:\r\n",
        "X-Amz-Meta-colons: a: b\r\n",
        "X-Amz-Meta-nocolon\r\n",
        "X-Amz-Metadata: not metadata\r\n",
        "X-Amz-Meta-\r\n",
        "Content-Type: text/plain\r\n",
        "\r\n",
    };
    // The pairs arrive in the order of their header lines, with the spaces before the value and
    // the line ending removed, whether that was CR LF or a bare LF.
    EXPECT_EQ(metadataOf(lines), (std::vector<std::string>{
                                     "meta Color=dark blue",
                                     "meta bare=line feed only",
                                     "meta =empty name",
                                     "meta empty=",
                                     "meta colons=a: b",
                                 }));
}

} // namespace
