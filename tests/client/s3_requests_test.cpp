// The storage request functions against a moto S3 peer that checks every
// signature the way the service does, and against a scripted raw peer for
// pagination, refusals and the headers on the wire; plus the three request
// bodies as they are serialised.
#include "engine/messages.h"
#include "net/request.h"
#include "peers/moto_peer.h"
#include "peers/raw_peer.h"
#include "s3/bodies.h"
#include "s3/requests.h"
#include "s3_recording.h"
#include "support/library_environment.h"
#include "support/recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace korvan::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Runs the storage request functions through an S3Harness and checks both ends: what the callbacks
// recorded and what the peer logged. Each of the two fixtures shares one peer across its suite,
// resets it before a test and points the S3Endpoint setting at it. A refusal in the service's
// terms returns 0 and leaves a number in serviceErrors, while a request that fails by itself
// returns a nonzero code; most tests therefore look at both. Recorded events and downloads
// accumulate, so clear() separates the steps of a test.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Takes a number as found in serviceErrors and gives the text a user would read.
std::string storageMessageText(int number) {
    return service_error_message(number);
}

// Looks the number up by the service's error code, so that the tests name codes such as NoSuchKey
// and hold no bare numbers.
int storageMessage(const char* code) {
    return service_error_entry(KorvanService::Storage, code);
}

// ---- Request bodies ----

// Builds a body and takes it over as text.
template <typename Build> std::string bodyText(Build build) {
    // The builder allocates the body, and it is copied before xml_free releases it. A builder may
    // leave the pointer null; its length then has to be 0, because the copy takes that many bytes
    // from an empty literal.
    char* body = nullptr;
    size_t length = 0;
    EXPECT_EQ(build(&body, &length), 0);
    std::string text(body != nullptr ? body : "", length);
    xml_free(body);
    return text;
}

// libxml2 would write such a text as an empty element: a logging prefix
// would be cleared, an owner's name lost.
TEST(S3Bodies, RefuseTextsXmlCannotHold) {
    // Control characters that XML 1.0 forbids, a two-byte sequence cut short, an overlong slash,
    // an encoded surrogate and the noncharacter U+FFFE.
    const char* refused[] = {"a\x01b", "bad\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xEF\xBF\xBE",
                             "esc\x1B"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        char* body = nullptr;
        size_t length = 0;
        // The record fields are pointers to non-const char, so literals need the cast. The
        // builders may only read through them, as writing to a literal is undefined.
        KorvanLoggingTarget target{const_cast<char*>("logs"), const_cast<char*>(text)};
        EXPECT_EQ(s3_body_logging_status(&target, &body, &length), KorvanRequestErrorTextInvalid);
        // Nothing was handed over on refusal, so there is nothing to free either.
        EXPECT_EQ(body, nullptr);
        KorvanACPOwner user{const_cast<char*>("id"), const_cast<char*>(text)};
        // The bad text sits first in a grantee's name under a good owner, then in the owner's name
        // with no grants at all, so both places are shown to be checked.
        const KorvanGrant grant{&user, KorvanGranteeUser, KorvanGrantRead};
        KorvanACPOwner owner{const_cast<char*>("o"), const_cast<char*>("Me")};
        EXPECT_EQ(s3_body_access_control_policy(&owner, &grant, 1, &body, &length),
                  KorvanRequestErrorTextInvalid);
        EXPECT_EQ(s3_body_access_control_policy(&user, nullptr, 0, &body, &length),
                  KorvanRequestErrorTextInvalid);
    }
    // The counterpart that must pass: a tab is a control character XML does allow, and the euro
    // sign is a well-formed three-byte sequence.
    KorvanLoggingTarget fine{const_cast<char*>("logs"), const_cast<char*>("t\tab\xE2\x82\xAC/")};
    char* body = nullptr;
    size_t length = 0;
    EXPECT_EQ(s3_body_logging_status(&fine, &body, &length), 0);
    xml_free(body);
}

TEST(S3Bodies, AreSerialisedInTheStorageNamespace) {
    EXPECT_EQ(bodyText([](char** b, size_t* n) { return s3_body_create_bucket(1, b, n); }),
              "<?xml version=\"1.0\"?>\n<CreateBucketConfiguration "
              "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><LocationConstraint>EU"
              "</LocationConstraint></CreateBucketConfiguration>\n");
    // Without the EU flag there is no body at all. The length starts at 1 so that the check for 0
    // proves the function wrote it, and did not just leave the variable alone.
    char* body = nullptr;
    size_t length = 1;
    EXPECT_EQ(s3_body_create_bucket(0, &body, &length), 0);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(length, 0u);

    // The ampersand in the prefix has to come out as an entity, or the document would not be well
    // formed.
    KorvanLoggingTarget target{const_cast<char*>("logs"), const_cast<char*>("a&b/")};
    EXPECT_EQ(bodyText([&](char** b, size_t* n) { return s3_body_logging_status(&target, b, n); }),
              "<?xml version=\"1.0\"?>\n<BucketLoggingStatus "
              "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><LoggingEnabled><TargetBucket>logs"
              "</TargetBucket><TargetPrefix>a&amp;b/</TargetPrefix></LoggingEnabled>"
              "</BucketLoggingStatus>\n");
    // A null target still gives a document: the empty status element is what switches logging off.
    EXPECT_EQ(bodyText([](char** b, size_t* n) { return s3_body_logging_status(nullptr, b, n); }),
              "<?xml version=\"1.0\"?>\n<BucketLoggingStatus "
              "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"/>\n");

    KorvanACPOwner owner{const_cast<char*>("owner-id"), const_cast<char*>("Me <me>")};
    KorvanACPOwner user{const_cast<char*>("user-id"), const_cast<char*>("You")};
    // One grant for each way a grantee is written. A user is sent with ID and name, a group only
    // as its URI, which is why the group entries have no person. The last entry has an unknown
    // grantee and a permission outside the named ones: it leaves an empty Grantee and no
    // Permission element.
    const KorvanGrant grants[] = {
        {&user, KorvanGranteeUser, KorvanGrantFullControl},
        {nullptr, KorvanGranteeAllUsers, KorvanGrantRead},
        {nullptr, KorvanGranteeAuthenticatedUsers, KorvanGrantReadAcp},
        {nullptr, KorvanGranteeLogDelivery, KorvanGrantWrite},
        {nullptr, KORVAN_GRANTEE_UNKNOWN, 7},
    };
    EXPECT_EQ(
        bodyText([&](char** b, size_t* n) {
            // The count is given by hand and has to follow the array; a smaller one would silently
            // leave out the last grants.
            return s3_body_access_control_policy(&owner, grants, 5, b, n);
        }),
        "<?xml version=\"1.0\"?>\n<AccessControlPolicy "
        "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><Owner><ID>owner-id</ID>"
        "<DisplayName>Me &lt;me&gt;</DisplayName></Owner><AccessControlList>"
        "<Grant><Grantee xsi:type=\"CanonicalUser\"><ID>user-id</ID><DisplayName>You"
        "</DisplayName></Grantee><Permission>FULL_CONTROL</Permission></Grant>"
        "<Grant><Grantee xsi:type=\"Group\"><URI>http://acs.amazonaws.com/groups/global/AllUsers"
        "</URI></Grantee><Permission>READ</Permission></Grant>"
        "<Grant><Grantee xsi:type=\"Group\"><URI>"
        "http://acs.amazonaws.com/groups/global/AuthenticatedUsers</URI></Grantee>"
        "<Permission>READ_ACP</Permission></Grant>"
        "<Grant><Grantee xsi:type=\"Group\"><URI>http://acs.amazonaws.com/groups/s3/LogDelivery"
        "</URI></Grantee><Permission>WRITE</Permission></Grant>"
        "<Grant><Grantee/></Grant></AccessControlList></AccessControlPolicy>\n");
}

// ---- Against moto ----

class S3Moto : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Pages of three keys, so that a few objects make a listing of several pages.
        setenv("MOTO_S3_DEFAULT_MAX_KEYS", "3", 1);
        // The variable is set only while the peer is being built, so the peer has to pick it up
        // there. Unsetting it afterwards keeps the small page size from whatever is started later.
        peer_ = new MotoPeer("s3");
        unsetenv("MOTO_S3_DEFAULT_MAX_KEYS");
    }
    static void TearDownTestSuite() {
        delete peer_;
        // gtest sets the suite up again when tests are repeated, so the static pointer must not
        // keep the old address.
        peer_ = nullptr;
    }
    void SetUp() override {
        peer_->reset();
        // Set for each test and not once per suite, because one test here replaces the endpoint
        // with a numeric address and the next must not inherit that.
        korvan_set_setting("S3Endpoint", peer_->endpoint().c_str());
    }

    // Every request so far passed the signature check.
    void expectAllSigned() {
        // On a mismatch the message shows the string the peer signed, which is what has to be
        // compared with the library's own.
        for (const MotoRequest& r : peer_->requests())
            EXPECT_EQ(r.signature, "ok") << r.method << " " << r.host << r.path << "\n"
                                         << r.stringToSign;
    }

    // Uploads body under key as a private text object. The position is rewound first, or a second
    // upload would start where the last one stopped and deliver too few bytes for the length
    // announced. An ASSERT in here ends only this helper, not the test that called it.
    void put(S3Harness& h, const char* bucket, const std::string& key, const std::string& body) {
        h.upload = body;
        h.uploadPosition = 0;
        ASSERT_EQ(s3_put_object(h.credentials(), h.handlers(), bucket, key.c_str(), "text/plain",
                                body.size(), nullptr, nullptr, nullptr, 0, KorvanCannedACLPrivate,
                                h.task()),
                  0);
        // Compares the whole list, so an error left over from an earlier step fails here too; call
        // clear() after a refusal that was expected.
        ASSERT_EQ(h.serviceErrors, std::vector<int>{}) << key;
    }

    static MotoPeer* peer_;
    // gtest builds a new fixture object for each test, so the harness starts empty every time,
    // while the static peer lives on.
    S3Harness h_{kTestAccessKeyId, kTestSecretAccessKey};
};

MotoPeer* S3Moto::peer_ = nullptr;

TEST_F(S3Moto, CreatesListsLocatesAndDeletesBuckets) {
    ASSERT_EQ(s3_create_bucket(h_.credentials(), h_.handlers(), "korvan-us", 0, h_.task()), 0);
    ASSERT_EQ(s3_create_bucket(h_.credentials(), h_.handlers(), "korvan-eu", 1, h_.task()), 0);
    // A successful creation reports nothing. The message is evaluated only if the check fails, and
    // then there is a first event to show.
    ASSERT_TRUE(h_.events.empty()) << h_.events[0];

    ASSERT_EQ(s3_list_buckets(h_.credentials(), h_.handlers(), h_.task()), 0);
    // Sorted so that the test does not depend on the order in which the service names its buckets.
    std::sort(h_.events.begin(), h_.events.end());
    ASSERT_EQ(h_.events.size(), 2u);
    EXPECT_THAT(h_.events[0], StartsWith("bucket korvan-eu "));
    EXPECT_THAT(h_.events[1], StartsWith("bucket korvan-us "));
    // A date of 0 would mean that the creation time in the answer was not read.
    EXPECT_NE(h_.events[0], "bucket korvan-eu 0");

    h_.clear();
    ASSERT_EQ(s3_get_bucket_location(h_.credentials(), h_.handlers(), "korvan-us", h_.task()), 0);
    ASSERT_EQ(s3_get_bucket_location(h_.credentials(), h_.handlers(), "korvan-eu", h_.task()), 0);
    // The flag given at creation comes back: 0 for the bucket made without a constraint, 1 for the
    // EU one.
    EXPECT_EQ(h_.events, (std::vector<std::string>{"location 0", "location 1"}));

    h_.clear();
    ASSERT_EQ(s3_delete_bucket(h_.credentials(), h_.handlers(), "korvan-us", h_.task()), 0);
    ASSERT_EQ(s3_list_buckets(h_.credentials(), h_.handlers(), h_.task()), 0);
    ASSERT_EQ(h_.events.size(), 1u);
    EXPECT_THAT(h_.events[0], StartsWith("bucket korvan-eu "));

    std::vector<MotoRequest> log = peer_->requests();
    ASSERT_GE(log.size(), 2u);
    // The log is in sending order: the two creations are entries 0 and 1, the first bucket list is
    // entry 2. A lower-case bucket name goes in front of the endpoint as part of the host.
    EXPECT_EQ(log[0].host, "korvan-us." + peer_->endpoint());
    EXPECT_EQ(log[0].bodyLength, 0);
    EXPECT_THAT(log[1].body, HasSubstr("<LocationConstraint>EU</LocationConstraint>"));
    EXPECT_EQ(log[2].host, peer_->endpoint()); // the bucket list names no bucket
    EXPECT_EQ(log[2].path, "/");
    expectAllSigned();
}

TEST_F(S3Moto, ReachesTheBucketInBothAddressingStyles) {
    // The two names differ only in capitals, and that decides the style: the lower-case one
    // becomes part of the host name, the other one goes into the path.
    for (const char* bucket : {"mybucket", "MyBucket"}) {
        SCOPED_TRACE(bucket);
        // Needed in each round, because downloads are appended: without it the second comparison
        // would see both greetings in a row.
        h_.clear();
        ASSERT_EQ(s3_create_bucket(h_.credentials(), h_.handlers(), bucket, 0, h_.task()), 0);
        put(h_, bucket, "greeting.txt", std::string("hello from ") + bucket);
        ASSERT_EQ(s3_get_object(h_.credentials(), h_.handlers(), bucket, "greeting.txt", 0, 0,
                                nullptr, nullptr, false, 0, false, 0, h_.task()),
                  0);
        EXPECT_EQ(h_.serviceErrors, std::vector<int>{});
        EXPECT_EQ(h_.download, std::string("hello from ") + bucket);
    }
    std::vector<MotoRequest> log = peer_->requests();
    // Three requests per bucket, namely create, put and get, so entries 2 and 5 are the two
    // downloads.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[2].host, "mybucket." + peer_->endpoint());
    EXPECT_EQ(log[2].path, "/greeting%2Etxt");
    EXPECT_EQ(log[5].host, peer_->endpoint());
    EXPECT_EQ(log[5].path, "/MyBucket/greeting%2Etxt");
    // The bucket is part of the signed resource, with its capitals and with the key encoded as it
    // is on the wire.
    EXPECT_THAT(log[5].stringToSign, ::testing::EndsWith("\n/MyBucket/greeting%2Etxt"));
    expectAllSigned();
}

// With the endpoint written as an address (S3Endpoint=127.0.0.1:9000), no
// bucket host name exists: every bucket goes path style, signed as such.
TEST_F(S3Moto, AnAddressEndpointReachesEveryBucketByPath) {
    // Same peer and port as before, only the host is now numeric, where a bucket name can't be put
    // in front.
    const std::string address = "127.0.0.1:" + std::to_string(peer_->port());
    korvan_set_setting("S3Endpoint", address.c_str());
    ASSERT_EQ(s3_create_bucket(h_.credentials(), h_.handlers(), "plain", 0, h_.task()), 0);
    put(h_, "plain", "greeting.txt", "hello");
    ASSERT_EQ(s3_get_object(h_.credentials(), h_.handlers(), "plain", "greeting.txt", 0, 0,
                            nullptr, nullptr, false, 0, false, 0, h_.task()),
              0);
    EXPECT_EQ(h_.serviceErrors, std::vector<int>{});
    EXPECT_EQ(h_.download, "hello");
    const std::vector<MotoRequest> log = peer_->requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].host, address);
    // A request for the bucket itself ends in a slash; an object's key follows that slash.
    EXPECT_EQ(log[0].path, "/plain/");
    EXPECT_EQ(log[2].host, address);
    EXPECT_EQ(log[2].path, "/plain/greeting%2Etxt");
    expectAllSigned();
}

TEST_F(S3Moto, WrongSecretGetsTheSignatureMessage) {
    // A harness of its own, with the right key id, so that only the secret can be the reason for
    // the refusal.
    S3Harness wrong(kTestAccessKeyId, "not-the-secret");
    // Returns 0 although the service refused: the request was carried out and answered, and the
    // refusal arrives as a service error.
    ASSERT_EQ(s3_list_buckets(wrong.credentials(), wrong.handlers(), wrong.task()), 0);
    ASSERT_EQ(wrong.serviceErrors, std::vector<int>{storageMessage("SignatureDoesNotMatch")});
    EXPECT_THAT(storageMessageText(wrong.serviceErrors[0]),
                StartsWith("The request signature we calculated does not match"));
    std::vector<MotoRequest> log = peer_->requests();
    ASSERT_EQ(log.size(), 1u);
    // Shows that the refusal came from the peer's own check and that the request was sent just
    // once. This is why the test does not end with expectAllSigned().
    EXPECT_EQ(log[0].signature, "failed");
}

// Owner and grants from an ACP answer.
struct Policy {
    std::string ownerId;
    std::string ownerName;
    std::vector<std::string> grants;
};

// Reads the harness's event lines back into an owner and a list of grants. If the events hold
// several policies, the last owner wins and the grants add up, so callers clear the harness
// between two reads.
Policy policyOf(const std::vector<std::string>& events) {
    Policy p;
    for (const std::string& e : events) {
        if (e.rfind("owner ", 0) == 0) {
            // The first slash parts id from name, so the id must not contain one. In "owner
            // abc/Me" the slash is at 9, which gives three characters from position 6, "abc", and
            // the rest, "Me".
            size_t slash = e.find('/');
            p.ownerId = e.substr(6, slash - 6);
            p.ownerName = e.substr(slash + 1);
        } else if (e.rfind("grant ", 0) == 0) {
            p.grants.push_back(e);
        }
    }
    // Makes the order in which the service lists the grants irrelevant; expected lists have to be
    // sorted as well.
    std::sort(p.grants.begin(), p.grants.end());
    return p;
}

TEST_F(S3Moto, AccessControlPoliciesMakeTheRoundTrip) {
    ASSERT_EQ(s3_create_bucket(h_.credentials(), h_.handlers(), "korvan-acl", 0, h_.task()), 0);
    put(h_, "korvan-acl", "doc.txt", "text");
    h_.clear();
    ASSERT_EQ(s3_get_bucket_acp(h_.credentials(), h_.handlers(), "korvan-acl", h_.task()), 0);
    Policy before = policyOf(h_.events);
    ASSERT_FALSE(before.ownerId.empty());
    ASSERT_EQ(before.grants.size(), 1u);
    // A new bucket has a single grant: its owner, a user (0), with full control (4).
    EXPECT_THAT(before.grants[0], StartsWith("grant 0 4 " + before.ownerId + "/"));

    // The record borrows the text held by before, which therefore has to stay alive and unchanged
    // while owner is in use.
    KorvanACPOwner owner{before.ownerId.data(), before.ownerName.data()};
    const KorvanGrant grants[] = {
        {&owner, KorvanGranteeUser, KorvanGrantFullControl},
        {nullptr, KorvanGranteeAllUsers, KorvanGrantRead},
        {nullptr, KorvanGranteeLogDelivery, KorvanGrantWrite},
        {nullptr, KorvanGranteeLogDelivery, KorvanGrantReadAcp},
    };
    // The same four grants as event lines, already in sorted order. The numbers are grantee type
    // and permission, so "grant 3 1 none" is the log delivery group with write access.
    const std::vector<std::string> expected = {
        "grant 0 4 " + before.ownerId + "/" + before.ownerName,
        "grant 2 0 none",
        "grant 3 1 none",
        "grant 3 2 none",
    };
    // Drops the policy read earlier; otherwise its grant would be counted together with the ones
    // read back below.
    h_.clear();
    ASSERT_EQ(s3_set_bucket_acp(h_.credentials(), h_.handlers(), "korvan-acl", &owner, grants, 4,
                                h_.task()),
              0);
    ASSERT_EQ(s3_get_bucket_acp(h_.credentials(), h_.handlers(), "korvan-acl", h_.task()), 0);
    EXPECT_EQ(policyOf(h_.events).grants, expected);

    // moto reads an object's policy only from canned-ACL headers, so the
    // object's write is checked as sent and accepted.
    h_.clear();
    // The count is 2, so only the owner's and the public grant go out. The body checked below
    // therefore closes its list right after READ.
    ASSERT_EQ(s3_set_object_acp(h_.credentials(), h_.handlers(), "korvan-acl", "doc.txt", &owner,
                                grants, 2, h_.task()),
              0);
    EXPECT_TRUE(h_.events.empty());
    MotoRequest write = peer_->requests().back();
    // The policy is addressed as the object's path plus "?acl", with the dot of the key encoded.
    EXPECT_EQ(write.path, "/doc%2Etxt?acl");
    EXPECT_EQ(write.status, 200);
    EXPECT_THAT(write.body, HasSubstr("<Permission>FULL_CONTROL</Permission></Grant><Grant>"
                                      "<Grantee xsi:type=\"Group\"><URI>"
                                      "http://acs.amazonaws.com/groups/global/AllUsers</URI>"
                                      "</Grantee><Permission>READ</Permission></Grant>"
                                      "</AccessControlList>"));
    ASSERT_EQ(s3_get_object_acp(h_.credentials(), h_.handlers(), "korvan-acl", "doc.txt",
                                h_.task()),
              0);
    EXPECT_EQ(policyOf(h_.events).ownerId, before.ownerId);
    expectAllSigned();
}

TEST_F(S3Moto, LoggingIsSwitchedOnAndOff) {
    ASSERT_EQ(s3_create_bucket(h_.credentials(), h_.handlers(), "korvan-logs", 0, h_.task()), 0);
    ASSERT_EQ(s3_create_bucket(h_.credentials(), h_.handlers(), "korvan-site", 0, h_.task()), 0);
    ASSERT_EQ(s3_get_bucket_acp(h_.credentials(), h_.handlers(), "korvan-logs", h_.task()), 0);
    // The owner is taken from the bucket's present policy, because a new policy has to name an
    // owner and the test does not know the id beforehand.
    Policy policy = policyOf(h_.events);
    KorvanACPOwner owner{policy.ownerId.data(), policy.ownerName.data()};
    // The log delivery group must be able to write into the target.
    const KorvanGrant grants[] = {
        {&owner, KorvanGranteeUser, KorvanGrantFullControl},
        {nullptr, KorvanGranteeLogDelivery, KorvanGrantWrite},
        {nullptr, KorvanGranteeLogDelivery, KorvanGrantReadAcp},
    };
    ASSERT_EQ(s3_set_bucket_acp(h_.credentials(), h_.handlers(), "korvan-logs", &owner, grants, 3,
                                h_.task()),
              0);
    // Removes the owner and grant lines, so that the final comparison sees logging events only.
    h_.clear();
    ASSERT_EQ(s3_get_bucket_logging(h_.credentials(), h_.handlers(), "korvan-site", h_.task()), 0);
    KorvanLoggingTarget target{const_cast<char*>("korvan-logs"), const_cast<char*>("site/")};
    ASSERT_EQ(s3_set_bucket_logging(h_.credentials(), h_.handlers(), "korvan-site", &target,
                                    h_.task()),
              0);
    ASSERT_EQ(s3_get_bucket_logging(h_.credentials(), h_.handlers(), "korvan-site", h_.task()), 0);
    // The null target sends the empty status document, which turns logging off again.
    ASSERT_EQ(s3_set_bucket_logging(h_.credentials(), h_.handlers(), "korvan-site", nullptr,
                                    h_.task()),
              0);
    ASSERT_EQ(s3_get_bucket_logging(h_.credentials(), h_.handlers(), "korvan-site", h_.task()), 0);
    // One line for each of the three reads. The two writes leave no event, so a stray line from
    // them would show here.
    EXPECT_EQ(h_.events, (std::vector<std::string>{"logging off", "logging korvan-logs site/",
                                                   "logging off"}));
    expectAllSigned();
}

// One listing call with its expected result: events holds bare keys for objects and whole lines
// for prefixes, requests counts the HTTP requests the call may take.
struct ListingCase {
    const char* name;
    const char* prefix;
    const char* marker;
    const char* delimiter;
    // Zero stands for no maximum, which makes the library follow the pages to the end.
    unsigned maxKeys;
    std::vector<std::string> events;
    size_t requests;
};

TEST_F(S3Moto, ListsPageAfterPage) {
    ASSERT_EQ(s3_create_bucket(h_.credentials(), h_.handlers(), "korvan-list", 0, h_.task()), 0);
    for (const char* key : {"a/1", "a/2", "a/3", "a/4", "b/1", "c", "d", "e"})
        put(h_, "korvan-list", key, "x");
    // With eight objects and three to a page, the full listing takes 3 + 3 + 2 keys, so three
    // requests; the four keys under "a/" take two. A marker is exclusive: starting from "a/3"
    // gives "a/4" first and leaves five keys, again two pages.
    const ListingCase cases[] = {
        {"everything, three pages", nullptr, nullptr, nullptr, 0,
         {"a/1", "a/2", "a/3", "a/4", "b/1", "c", "d", "e"}, 3},
        {"a prefix", "a/", nullptr, nullptr, 0, {"a/1", "a/2", "a/3", "a/4"}, 2},
        // moto pages keys only: a page with common prefixes is not cut.
        {"folders and files", "", nullptr, "/", 0, {"c", "d", "e", "prefix a/", "prefix b/"}, 1},
        {"from a marker", nullptr, "a/3", nullptr, 0, {"a/4", "b/1", "c", "d", "e"}, 2},
        // A maximum is asked for as max-keys, which moto serves in one page.
        {"at most five", nullptr, nullptr, nullptr, 5, {"a/1", "a/2", "a/3", "a/4", "b/1"}, 1},
        {"at most five from a marker", "", "a/1", nullptr, 5, {"a/2", "a/3", "a/4", "b/1", "c"}, 1},
        {"at most two", "a/", nullptr, nullptr, 2, {"a/1", "a/2"}, 1},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer's log runs on through the cases, so the requests of one case are those added
        // after this count.
        size_t before = peer_->requests().size();
        h_.clear();
        ASSERT_EQ(s3_list_bucket(h_.credentials(), h_.handlers(), "korvan-list", c.prefix,
                                 c.marker, c.delimiter, c.maxKeys, h_.task()),
                  0);
        std::vector<std::string> got;
        // Cuts the key out of an object line: in "object a/1 ..." it begins at 7 and the next
        // blank is at 10, which leaves three characters. This works because no key in this test
        // has a blank.
        for (const std::string& e : h_.events)
            got.push_back(e.rfind("object ", 0) == 0 ? e.substr(7, e.find(' ', 7) - 7) : e);
        EXPECT_EQ(got, c.events);
        std::vector<MotoRequest> log = peer_->requests();
        EXPECT_EQ(log.size() - before, c.requests);
        for (size_t i = before; i < log.size(); ++i)
            EXPECT_EQ(log[i].signature, "ok") << log[i].path;
    }
}

TEST_F(S3Moto, PutsHeadsGetsAndDeletesObjects) {
    ASSERT_EQ(s3_create_bucket(h_.credentials(), h_.handlers(), "korvan-obj", 0, h_.task()), 0);
    // The second value is padded with blanks, which do not belong to a header's value and are not
    // expected back in front of it.
    const KorvanMetadataPair metadata[] = {
        {const_cast<char*>("Color"), const_cast<char*>("dark blue")},
        {const_cast<char*>("Reviewer"), const_cast<char*>("  padded  ")},
    };
    // Long enough to take several turns of the upload callback with libcurl's usual buffer. The
    // different ending shows a tail that was lost or sent twice.
    h_.upload = std::string(100000, 'k') + "end";
    ASSERT_EQ(s3_put_object(h_.credentials(), h_.handlers(), "korvan-obj", "docs/report 1.txt",
                            "text/x-report", h_.upload.size(), nullptr,
                            "attachment; filename=report.txt", metadata, 2,
                            KorvanCannedACLPublicRead, h_.task()),
              0);
    ASSERT_EQ(s3_head_object(h_.credentials(), h_.handlers(), "korvan-obj", "docs/report 1.txt", 0,
                             0, nullptr, nullptr, h_.task()),
              0);
    // A sorted copy, since response headers may come in any order. The patterns accept either case
    // of the first letter, because header names are not case-sensitive.
    std::vector<std::string> metadataEvents = h_.events;
    std::sort(metadataEvents.begin(), metadataEvents.end());
    ASSERT_EQ(metadataEvents.size(), 2u);
    EXPECT_THAT(metadataEvents[0], ::testing::MatchesRegex("meta [Cc]olor=dark blue"));
    EXPECT_THAT(metadataEvents[1], ::testing::MatchesRegex("meta [Rr]eviewer=padded *"));

    h_.clear();
    ASSERT_EQ(s3_get_object(h_.credentials(), h_.handlers(), "korvan-obj", "docs/report 1.txt", 0,
                            0, nullptr, nullptr, false, 0, false, 0, h_.task()),
              0);
    EXPECT_EQ(h_.download, h_.upload);
    ASSERT_EQ(s3_get_object_acp(h_.credentials(), h_.handlers(), "korvan-obj", "docs/report 1.txt",
                                h_.task()),
              0);
    // The canned ACL sent with the upload must show up as a real grant: all users (2) may read
    // (0).
    EXPECT_THAT(policyOf(h_.events).grants, ::testing::Contains("grant 2 0 none"));

    h_.clear();
    ASSERT_EQ(s3_delete_object(h_.credentials(), h_.handlers(), "korvan-obj", "docs/report 1.txt",
                               h_.task()),
              0);
    // A HEAD answered 404 has no body to parse: the request itself fails.
    EXPECT_EQ(s3_head_object(h_.credentials(), h_.handlers(), "korvan-obj", "docs/report 1.txt",
                             0, 0, nullptr, nullptr, h_.task()),
              KorvanRequestErrorHttpStatus);
    // The same lost object asked for with GET gives an error document, so this call returns 0 and
    // the reason is in serviceErrors. The list has one entry, so the HEAD before it left none.
    ASSERT_EQ(s3_get_object(h_.credentials(), h_.handlers(), "korvan-obj", "docs/report 1.txt", 0,
                            0, nullptr, nullptr, false, 0, false, 0, h_.task()),
              0);
    EXPECT_EQ(h_.serviceErrors, std::vector<int>{storageMessage("NoSuchKey")});
    // The error document goes to the parser and must not be mistaken for object content.
    EXPECT_EQ(h_.download, "");

    std::vector<MotoRequest> log = peer_->requests();
    ASSERT_GE(log.size(), 2u);
    // Entry 1 is the upload, right after the creation. Slash, blank and dot of the key are each
    // percent-encoded, so the key forms a single path segment.
    EXPECT_EQ(log[1].path, "/docs%2Freport%201%2Etxt");
    EXPECT_EQ(log[1].header("x-amz-acl"), "public-read");
    EXPECT_EQ(log[1].header("content-type"), "text/x-report");
    // clear() keeps the upload text, so its size can still be compared here.
    EXPECT_EQ(log[1].bodyLength, static_cast<long long>(h_.upload.size()));
    expectAllSigned();
}

TEST_F(S3Moto, HardKeysComeBackByteForByte) {
    // Keys that go wrong if a step encodes twice, not at all, or tidies the path: "100%" beside
    // "100%25", dot segments, a double slash, a trailing slash. The literal with DEL is split in
    // two because the hex escape would otherwise swallow the c that follows.
    const std::vector<std::string> corpus = {
        "with space.txt", "plus+sign", "100%", "100%25", "what?", "hash#tag", "../up",
        "a/../b", "./dot", "\xC3\xAA\xC3\xA9/Hello, \xE4\xB8\x96\xE7\x95\x8C", "amp&lt;",
        "quote\"'", "semi;colon=equals&and", "trailing/", "~tilde*star", "a//double",
        "back\\slash",
        // Control characters an XML 1.0 answer can carry: tab, line feed,
        // DEL and the C1 range (U+0085, U+009F).
        "tab\there", "line\nfeed", "del\x7f" "char", "c1\xC2\x85\xC2\x9F",
    };
    ASSERT_EQ(s3_create_bucket(h_.credentials(), h_.handlers(), "korvan-hard", 0, h_.task()), 0);
    for (const std::string& key : corpus)
        put(h_, "korvan-hard", key, "body of " + key);
    h_.clear();
    ASSERT_EQ(s3_list_bucket(h_.credentials(), h_.handlers(), "korvan-hard", nullptr, nullptr,
                             nullptr, 0, h_.task()),
              0);
    // Read from keys and not from events, where blanks and line feeds inside a key could not be
    // told from separators. The sets leave the order of the listing open.
    EXPECT_EQ(std::set<std::string>(h_.keys.begin(), h_.keys.end()),
              std::set<std::string>(corpus.begin(), corpus.end()));
    // A set hides repetitions, so the count is needed to notice a key delivered twice, for
    // instance at a page boundary.
    EXPECT_EQ(h_.keys.size(), corpus.size());
    for (const std::string& key : corpus) {
        h_.clear();
        ASSERT_EQ(s3_get_object(h_.credentials(), h_.handlers(), "korvan-hard", key.c_str(), 0, 0,
                                nullptr, nullptr, false, 0, false, 0, h_.task()),
                  0);
        // Each object's text contains its own key, so two keys that ended up on the same object
        // would be noticed.
        EXPECT_EQ(h_.download, "body of " + key);
    }
    expectAllSigned();
}

// ---- Against a scripted peer ----

std::string listingPage(const std::vector<std::string>& keys,
                        const std::vector<std::string>& prefixes, bool truncated,
                        const std::string& extra = "") {
    // Writes a listing answer by hand. Keys and prefixes are inserted as they are, so a caller has
    // to escape them for XML first; extra takes ready-made elements, such as a NextMarker.
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult "
                      "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>paged</Name>";
    xml += extra;
    xml += std::string("<IsTruncated>") + (truncated ? "true" : "false") + "</IsTruncated>";
    for (const std::string& key : keys)
        xml += "<Contents><Key>" + key + "</Key><ETag>\"e\"</ETag><Size>1</Size></Contents>";
    for (const std::string& prefix : prefixes)
        xml += "<CommonPrefixes><Prefix>" + prefix + "</Prefix></CommonPrefixes>";
    return xml + "</ListBucketResult>";
}

std::vector<std::string> numberedKeys(int from, int count) {
    std::vector<std::string> keys;
    for (int i = from; i < from + count; ++i) {
        char key[16];
        // Zero padding makes text order equal number order, so k0099 sorts before k0100 and the
        // last key of a page is also its greatest.
        std::snprintf(key, sizeof key, "k%04d", i);
        keys.push_back(key);
    }
    return keys;
}

// Plays back prepared answers and keeps the requests as they came in. This peer checks no
// signature, so the tests can dictate pages and headers that a real service would not send on
// demand.
class S3Scripted : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { peer_ = new RawPeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        peer_->reset();
        // A name and not a numeric address, so that buckets travel in the host: "paged" is asked
        // for at paged.s3.localhost with the peer's port.
        endpoint_ = "s3.localhost:" + std::to_string(peer_->port());
        korvan_set_setting("S3Endpoint", endpoint_.c_str());
    }
    static RawAnswer xmlAnswer(const std::string& body, int status = 200) {
        return RawAnswer::text(status, body, "application/xml");
    }

    static RawPeer* peer_;
    std::string endpoint_;
    // Fixed credentials, as they are visible in the Authorization header that one test looks at.
    S3Harness h_{"AKID", "secret"};
};

RawPeer* S3Scripted::peer_ = nullptr;

// Holds the answers to play back in order, the exact request targets expected in return, and the
// number of keys and prefixes together that must reach the callbacks.
struct PagingCase {
    const char* name;
    std::vector<std::string> pages;
    unsigned maxKeys;
    std::vector<std::string> targets; // of the requests sent
    size_t entries;
};

TEST_F(S3Scripted, PagesFollowTheGreatestKey) {
    const std::vector<std::string> first100 = numberedKeys(0, 100);
    // The next marker is the greatest key or prefix of the page just read: "c" with "d/" leads to
    // d%2F. A maximum is counted down, 150 less 100 leaves 50, and ends the listing even if the
    // page says truncated. A page that is empty, or whose greatest key does not pass the marker,
    // ends it too, since asking again would never finish; the repeated entries are still reported,
    // hence four.
    const PagingCase cases[] = {
        {"three truncations, four requests",
         {listingPage({"a", "b"}, {}, true), listingPage({"c"}, {"d/"}, true),
          listingPage({"e"}, {}, true), listingPage({"f"}, {}, false)},
         0,
         {"/?prefix=p&delimiter=%2F", "/?prefix=p&marker=b&delimiter=%2F",
          "/?prefix=p&marker=d%2F&delimiter=%2F", "/?prefix=p&marker=e&delimiter=%2F"},
         6},
        {"the rest of the maximum on the next page",
         {listingPage(first100, {}, true), listingPage(numberedKeys(100, 50), {}, true)},
         150,
         {"/?prefix=p&delimiter=%2F&max-keys=150",
          "/?prefix=p&marker=k0099&delimiter=%2F&max-keys=50"},
         150},
        {"an empty truncated page ends the listing",
         {listingPage({"a"}, {}, true), listingPage({}, {}, true)},
         0,
         {"/?prefix=p&delimiter=%2F", "/?prefix=p&marker=a&delimiter=%2F"},
         1},
        {"a service that ignores the marker",
         {listingPage({"a", "b"}, {}, true), listingPage({"a", "b"}, {}, true)},
         0,
         {"/?prefix=p&delimiter=%2F", "/?prefix=p&marker=b&delimiter=%2F"},
         4},
        {"the marker is the greatest key, whatever NextMarker says",
         {listingPage({"a"}, {"m/"}, true, "<NextMarker>zzz</NextMarker>"),
          listingPage({"n"}, {}, false)},
         0,
         {"/?prefix=p&delimiter=%2F", "/?prefix=p&marker=m%2F&delimiter=%2F"},
         3},
        {"an error page ends the listing",
         {listingPage({"a"}, {}, true),
          "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code></Error>"},
         0,
         {"/?prefix=p&delimiter=%2F", "/?prefix=p&marker=a&delimiter=%2F"},
         1},
    };
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the answers and the request log of the case before, so that targets compares this
        // case alone.
        peer_->reset();
        // Only the error page is answered with 403, as a service would do it.
        std::vector<RawAnswer> answers;
        for (const std::string& page : c.pages)
            answers.push_back(xmlAnswer(page, page.find("<Error>") != std::string::npos ? 403 : 200));
        peer_->setAnswers(answers);
        h_.clear();
        // Returns 0 for the error page as well; what the earlier pages delivered stays delivered.
        ASSERT_EQ(s3_list_bucket(h_.credentials(), h_.handlers(), "paged", "p", nullptr, "/",
                                 c.maxKeys, h_.task()),
                  0);
        std::vector<std::string> targets;
        for (const RawRequest& r : peer_->requests()) {
            targets.push_back(r.target);
            // Later pages must go to the same bucket host as the first.
            EXPECT_EQ(r.header("Host"), "paged." + endpoint_);
        }
        EXPECT_EQ(targets, c.targets);
        EXPECT_EQ(h_.keys.size() + h_.prefixes.size(), c.entries);
    }
}

TEST_F(S3Scripted, RootFolderListingLeavesTheEmptyPrefixOut) {
    peer_->setAnswers({xmlAnswer(listingPage({"a"}, {}, false))});
    // Prefix and marker are empty strings here, not null, and must both be treated as not given:
    // only the delimiter may appear in the query.
    ASSERT_EQ(s3_list_bucket(h_.credentials(), h_.handlers(), "paged", "", "", "/", 0, h_.task()),
              0);
    std::vector<RawRequest> log = peer_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/?delimiter=%2F");
}

TEST_F(S3Scripted, BucketNamesThatCouldLeaveTheEndpointSendNothing) {
    // An answer stands ready, so that a request sent by mistake would be served and appear in the
    // log checked at the end.
    peer_->setAnswers({RawAnswer::text(200, "")}, true);
    // Slash, question mark, hash, at sign and colon each change where the host part of a URL ends
    // or begins. A blank, a line feed and an empty name can't form a host either.
    const char* names[] = {"evil.example/x", "a?b", "a#b", "user@evil.example", "evil.example:80",
                           "a b", "a\nb", ""};
    for (const char* name : names) {
        h_.clear();
        EXPECT_EQ(s3_get_bucket_acp(h_.credentials(), h_.handlers(), name, h_.task()), 0) << name;
        EXPECT_EQ(s3_put_object(h_.credentials(), h_.handlers(), name, "k", nullptr, 0, nullptr,
                                nullptr, nullptr, 0, 0, h_.task()),
                  0);
        // Two refused calls per name, so two equal entries. The parentheses matter: with braces
        // the list would be the number 2 followed by the message number.
        EXPECT_EQ(h_.serviceErrors, std::vector<int>(2, storageMessage("InvalidBucketName")))
            << name;
    }
    EXPECT_EQ(storageMessageText(storageMessage("InvalidBucketName")),
              "The specified bucket name is not valid.");
    // Checked once after the loop, which covers both calls for each of the names.
    EXPECT_TRUE(peer_->requests().empty());
}

// One upload with a single unacceptable header value or name. A pair left empty has a null name
// and means no metadata.
struct RefusedPut {
    const char* name;
    const char* contentType;
    const char* disposition;
    KorvanMetadataPair pair;
};

TEST_F(S3Scripted, UploadsAreRefusedBeforeAnythingIsSent) {
    peer_->setAnswers({RawAnswer::text(200, "")}, true);
    // A line break would end the header and turn the rest into a header of its own, as the first
    // case spells out. A line feed without a carriage return is enough for a refusal.
    const RefusedPut cases[] = {
        {"content type", "text/plain\r\nX-Injected: 1", nullptr, {}},
        {"disposition", nullptr, "attachment\n", {}},
        {"metadata value", nullptr, nullptr,
         {const_cast<char*>("ok"), const_cast<char*>("a\r\nX-Amz-Acl: public-read")}},
        {"metadata name", nullptr, nullptr, {const_cast<char*>("a\nb"), const_cast<char*>("v")}},
    };
    for (const RefusedPut& c : cases) {
        SCOPED_TRACE(c.name);
        size_t pairs = c.pair.name != nullptr ? 1 : 0;
        // A failure of the request itself and not of the service, so the code is returned and
        // serviceErrors stays empty. The announced byte is never asked for, which is why no upload
        // text is set.
        EXPECT_EQ(s3_put_object(h_.credentials(), h_.handlers(), "bucket", "k", c.contentType, 1,
                                nullptr, c.disposition, &c.pair, pairs, 0, h_.task()),
                  KorvanRequestErrorHeaderInvalid);
    }
    EXPECT_TRUE(h_.serviceErrors.empty());

    // Larger than one PUT may carry: the service's own refusal, nothing sent.
    EXPECT_EQ(s3_put_object(h_.credentials(), h_.handlers(), "bucket", "huge", nullptr,
                            KORVAN_S3_MAX_PUT_SIZE + 1, nullptr, nullptr, nullptr, 0, 0,
                            h_.task()),
              0);
    EXPECT_EQ(h_.serviceErrors, std::vector<int>{storageMessage("EntityTooLarge")});
    EXPECT_EQ(storageMessageText(h_.serviceErrors[0]),
              "Your proposed upload exceeds the maximum allowed object size.");
    // The upload callback was not called even once, so the size alone led to the refusal.
    EXPECT_EQ(h_.uploadPosition, 0u);
    EXPECT_TRUE(peer_->requests().empty());
}

// Header names of a request, in order, without those libcurl adds itself.
std::vector<std::string> ownHeaderNames(const RawRequest& r) {
    // These depend on libcurl and on how the body is sent, so an expected list that held them
    // would change with the library and not with this code.
    static const std::set<std::string> curlOwn = {"host", "accept", "content-length", "expect",
                                                  "transfer-encoding"};
    std::vector<std::string> names;
    for (const auto& [name, value] : r.headers) {
        // Lower case serves the lookup only; the name is returned as it was sent, so the tests
        // also pin its capitals.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (!curlOwn.count(lower))
            names.push_back(name);
    }
    return names;
}

TEST_F(S3Scripted, UploadHeadersGoOutInListOrder) {
    peer_->setAnswers({RawAnswer::text(200, "")});
    const KorvanMetadataPair metadata[] = {
        {const_cast<char*>("a"), const_cast<char*>("1")},
        {const_cast<char*>("b"), const_cast<char*>("2")},
    };
    // Ten bytes, matching the size given to the upload below.
    h_.upload = "0123456789";
    ASSERT_EQ(s3_put_object(h_.credentials(), h_.handlers(), "bucket", "dir/f.txt", "text/plain",
                            10, "eB5eJF1ptWaXm4bijSPyxw==", "inline", metadata, 2,
                            KorvanCannedACLAuthenticatedRead, h_.task()),
              0);
    std::vector<RawRequest> log = peer_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].requestLine, "PUT /dir%2Ff%2Etxt HTTP/1.1");
    EXPECT_EQ(log[0].header("Host"), "bucket." + endpoint_);
    EXPECT_EQ(log[0].body, "0123456789");
    // Pins the whole sequence. The metadata leaves with the last pair first, b before a, so a
    // change in how the header list is put together shows up here.
    EXPECT_THAT(ownHeaderNames(log[0]),
                ElementsAre("Date", "Authorization", "X-Amz-Acl", "X-Amz-Meta-b", "X-Amz-Meta-a",
                            "Content-Disposition", "Content-MD5", "Content-Type", "User-Agent"));
    EXPECT_EQ(log[0].header("X-Amz-Acl"), "authenticated-read");
    // Only the scheme and the key id are compared, because the signature after the colon changes
    // with the date.
    EXPECT_THAT(log[0].header("Authorization"), StartsWith("AWS AKID:"));
}

// The arguments of one download and the request headers they must produce. The flags are separate
// from the numbers because 0 is itself a valid first byte.
struct ConditionCase {
    const char* name;
    korvan_time_t modifiedSince;
    korvan_time_t unmodifiedSince;
    const char* match;
    bool hasFirst;
    uint64_t first;
    bool hasLast;
    uint64_t last;
    std::vector<std::pair<std::string, std::string>> headers;
};

TEST_F(S3Scripted, ConditionsAndRangesOfADownload) {
    // A time of 0 or a null match sends no condition. With both flags the range is closed, 5-9;
    // with the first alone it is open to the end; with the last alone the number is a count, so 3
    // asks for the final three bytes. 5000000000 does not fit into 32 bits and would expose a
    // narrower type on the way.
    const ConditionCase cases[] = {
        {"none", 0, 0, nullptr, false, 0, false, 0, {}},
        {"times", 1210082823, 1210082824, nullptr, false, 0, false, 0,
         {{"If-Modified-Since", "Tue, 06 May 2008 14:07:03 GMT"},
          {"If-Unmodified-Since", "Tue, 06 May 2008 14:07:04 GMT"}}},
        {"match and a closed range", 0, 0, "\"etag\"", true, 5, true, 9,
         {{"If-Match", "\"etag\""}, {"Range", "bytes=5-9"}}},
        {"from a byte on", 0, 0, nullptr, true, 5000000000ULL, false, 0,
         {{"Range", "bytes=5000000000-"}}},
        {"the last bytes", 0, 0, nullptr, false, 0, true, 3, {{"Range", "bytes=-3"}}},
    };
    for (const ConditionCase& c : cases) {
        SCOPED_TRACE(c.name);
        peer_->reset();
        // The peer sends the same short body whatever range was asked for; this test is about the
        // request, not about partial answers.
        peer_->setAnswers({RawAnswer::text(200, "body")});
        h_.clear();
        ASSERT_EQ(s3_get_object(h_.credentials(), h_.handlers(), "bucket", "k", c.modifiedSince,
                                c.unmodifiedSince, c.match, nullptr, c.hasFirst, c.first,
                                c.hasLast, c.last, h_.task()),
                  0);
        EXPECT_EQ(h_.download, "body");
        std::vector<RawRequest> log = peer_->requests();
        ASSERT_EQ(log.size(), 1u);
        // Goes through the five header names and not just the expected ones, so a header sent
        // without being asked for fails too: for those the expected text stays empty.
        for (const char* name : {"If-Modified-Since", "If-Unmodified-Since", "If-Match",
                                 "If-None-Match", "Range"}) {
            std::string expected;
            for (const auto& [n, v] : c.headers)
                if (n == name)
                    expected = v;
            EXPECT_EQ(log[0].header(name), expected) << name;
        }
    }
}

TEST_F(S3Scripted, MetadataComesFromTheFinalResponseOnly) {
    // The redirect carries metadata of its own, which belongs to no object and must not be
    // reported.
    RawAnswer moved = RawAnswer::redirect(307, "http://meta." + endpoint_ + "/moved");
    moved.headers.emplace_back("x-amz-meta-stale", "from the redirect");
    RawAnswer final = RawAnswer::text(200, "");
    // Replaces the header list as a whole, so the length has to be stated here again. The prefix
    // is spelled in two ways, as header names may differ in case.
    final.headers = {{"X-Amz-Meta-Color", "dark blue"}, {"x-amz-meta-Empty", ""},
                     {"Content-Length", "0"}};
    peer_->setRoute("HEAD", "/obj", {moved});
    peer_->setRoute("HEAD", "/moved", {final});
    ASSERT_EQ(s3_head_object(h_.credentials(), h_.handlers(), "meta", "obj", 0, 0, nullptr,
                             nullptr, h_.task()),
              0);
    // Prefix removed, rest of the name unchanged, and an empty value is still reported. Nothing
    // with "stale" may appear.
    EXPECT_EQ(h_.events, (std::vector<std::string>{"meta Color=dark blue", "meta Empty="}));
    // The redirect and its target: proof that the redirect was followed and the metadata did not
    // come from a single answer.
    EXPECT_EQ(peer_->requests().size(), 2u);
}

TEST_F(S3Scripted, AnswersInTinyPiecesParseTheSame) {
    // The prefix is written escaped because the page takes its text as finished XML. The accented
    // letter is two bytes long, so a cut can fall inside a character as well as inside a tag or an
    // entity.
    std::string page = listingPage({"READ", "tr\xC3\xAA"}, {"p&amp;q/"}, false);
    peer_->setAnswers({xmlAnswer(page).inPieces(1, 3)});
    ASSERT_EQ(s3_list_bucket(h_.credentials(), h_.handlers(), "paged", nullptr, nullptr, nullptr, 0,
                             h_.task()),
              0);
    // Text that arrives in fragments must be joined before it is reported: one entry per key, with
    // the bytes complete and the entity turned back into a plain ampersand.
    EXPECT_EQ(h_.keys, (std::vector<std::string>{"READ", "tr\xC3\xAA"}));
    EXPECT_EQ(h_.prefixes, std::vector<std::string>{"p&q/"});
}

} // namespace
