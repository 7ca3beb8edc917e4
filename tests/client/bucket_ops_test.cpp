// Storage operations on buckets, through the public entry points: listing
// with the location batch, creating and deleting, access control policies,
// access logging and the listing delimiter, against moto behind the
// signature check and against the raw peer where the service must misbehave.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "korvan.h"
#include "peers/base64.h"
#include "peers/moto_peer.h"
#include "peers/raw_peer.h"
#include "s3ops/access_control.h"
#include "store/record.h"
#include "store/store.h"
#include "support/recorder.h"
#include "support/temp_dir.h"

namespace korvan::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A complete attribute with its quotes, ready to be placed inside an opening tag when a test
// builds XML by hand.
constexpr const char* kS3Xmlns = "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"";
constexpr const char* kAllUsers = "http://acs.amazonaws.com/groups/global/AllUsers";

// ---- Reading the store back ----

struct Bucket {
    // A copy of one bucket record that stays usable after the library's array has been freed.
    // Location and logging start at -1, which remains visible if a read stores nothing.
    uint32_t id = 0;
    std::string name;
    korvan_time_t created = 0;
    int32_t location = -1;
    std::string delimiter;
    uint32_t rootFolder = 0;
    int32_t logging = -1;
    std::string targetBucket;
    std::string targetPrefix;
};

std::string textOf(const KorvanRecord& record, int attribute) {
    char* text = nullptr;
    if (korvan_record_get_string(&text, &record, attribute) != 0)
        return "<none>";
    // The library allocates the text and the caller has to free it, so it is copied first.
    std::string copy = text;
    std::free(text);
    return copy;
}

// Reads the account's bucket records back through the public functions and returns copies sorted
// by name. The tests can therefore compare by index, whatever order the store uses.
std::vector<Bucket> bucketsOf(uint32_t account) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    // EXPECT rather than ASSERT, because googletest's ASSERT macros only compile in functions that
    // return void. The same holds for the other helpers here that return a value.
    EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableBuckets, account, nullptr), 0);
    // Each read also checks that the counting function agrees with the number of records returned.
    size_t counted = 0;
    EXPECT_EQ(korvan_count_records(&counted, KorvanTableBuckets, account, nullptr), 0);
    EXPECT_EQ(counted, count);
    std::vector<Bucket> buckets;
    for (size_t i = 0; i < count; ++i) {
        Bucket b;
        b.id = records[i].id;
        b.name = textOf(records[i], KorvanAttrName);
        korvan_record_get_time(&b.created, &records[i], KorvanAttrCreationDate);
        korvan_record_get_int(&b.location, &records[i], KorvanAttrLocation);
        b.delimiter = textOf(records[i], KorvanAttrDelimiter);
        korvan_record_get_ref(&b.rootFolder, &records[i], KorvanAttrRootFolder);
        korvan_record_get_int(&b.logging, &records[i], KorvanAttrLoggingStatus);
        b.targetBucket = textOf(records[i], KorvanAttrLoggingTargetBucket);
        b.targetPrefix = textOf(records[i], KorvanAttrLoggingTargetPrefix);
        buckets.push_back(b);
    }
    // Releases the whole array with the count it came with. Everything needed was copied in the
    // loop above.
    korvan_free_records(records, count);
    std::sort(buckets.begin(), buckets.end(),
              [](const Bucket& a, const Bucket& b) { return a.name < b.name; });
    return buckets;
}

std::vector<std::string> namesOf(const std::vector<Bucket>& buckets) {
    std::vector<std::string> names;
    for (const Bucket& b : buckets)
        names.push_back(b.name);
    return names;
}

// The root folders (objects under parent 0) by id, with their bucket.
std::map<uint32_t, uint32_t> rootFolders() {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableObjects, 0, nullptr), 0);
    std::map<uint32_t, uint32_t> roots;
    for (size_t i = 0; i < count; ++i) {
        uint32_t bucket = 0;
        int32_t kind = -1;
        korvan_record_get_ref(&bucket, &records[i], KorvanAttrBucket);
        korvan_record_get_int(&kind, &records[i], KorvanAttrKind);
        // Checked for each root on each call: a root is a folder, kind 0, and its key is empty
        // because it stands for the top of the bucket.
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(textOf(records[i], KorvanAttrKey), "");
        roots[records[i].id] = bucket;
    }
    korvan_free_records(records, count);
    return roots;
}

// Looks through all accounts for the given id and returns its service bits. The result is -1 when
// the account is not there, which differs from 0, an account with no service known yet.
int32_t servicesOf(uint32_t account) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableAccounts, 0, nullptr), 0);
    int32_t services = -1;
    for (size_t i = 0; i < count; ++i) {
        if (records[i].id == account)
            korvan_record_get_int(&services, &records[i], KorvanAttrServices);
    }
    korvan_free_records(records, count);
    return services;
}

// Drops the activity notices and keeps the order of the rest, so that a test can compare the
// remaining notifications exactly.
std::vector<Notification> withoutActivities(const std::vector<Notification>& all) {
    std::vector<Notification> kept;
    for (const Notification& n : all) {
        if (n.id != KorvanNotifyActivityListChanged)
            kept.push_back(n);
    }
    return kept;
}

// Counts the places where part begins. The search resumes one character after each hit, so
// overlapping hits count: "aa" occurs twice in "aaa". Callers pass a non-empty part, for instance
// a whole Permission element, so that READ does not also match READ_ACP.
size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// ---- Access control results, copied out of the result callback ----

struct AclItem {
    // One grantee with its four permission flags, 1 when granted. The id is empty for groups,
    // whose pointer in the library's item is null.
    int granteeType;
    std::string id;
    int read, write, readAcp, writeAcp;
    // Needed by ElementsAre, which compares whole items.
    bool operator==(const AclItem& o) const {
        return granteeType == o.granteeType && id == o.id && read == o.read && write == o.write &&
               readAcp == o.readAcp && writeAcp == o.writeAcp;
    }
};

// googletest finds this by its name and uses it to show an item in a failure message, with the
// flags in the order read, write, read ACP, write ACP.
void PrintTo(const AclItem& item, std::ostream* os) {
    *os << "{" << item.granteeType << " '" << item.id << "' " << item.read << item.write
        << item.readAcp << item.writeAcp << "}";
}

// Collects the policy results while it is alive. It takes over the single onResult hook of the
// shared Recorder, so it must exist before the request starts, and a second instance would replace
// the first one's hook. The tests read its fields without the lock, but only after
// waitForOperations() has returned.
class AclResults {
  public:
    AclResults() {
        Recorder::instance().onResult = [this](int kind, void* data, size_t count) {
            // Keeps two result callbacks from changing the fields at the same time.
            std::lock_guard<std::mutex> guard(lock_);
            if (kind == KorvanResultBucketOwner && count == 1) {
                auto* owner = static_cast<KorvanACPOwner*>(data);
                // A std::string cannot be built from a null pointer, so a missing id or name
                // becomes an empty string.
                ownerId = owner->id ? owner->id : "";
                ownerName = owner->displayName ? owner->displayName : "";
            }
            if (kind == KorvanResultBucketGrants) {
                // Each grant result is a full policy, so the previous items are dropped. After a
                // write followed by a read, items shows only what was read back.
                items.clear();
                auto* list = static_cast<KorvanACLItem*>(data);
                for (size_t i = 0; i < count; ++i)
                    items.push_back({list[i].granteeType, list[i].id ? list[i].id : "",
                                     list[i].read, list[i].write, list[i].readAcp,
                                     list[i].writeAcp});
            }
        };
    }
    // The hook captured this object, so it has to be removed before the object is gone.
    ~AclResults() { Recorder::instance().onResult = nullptr; }

    std::string ownerId;
    std::string ownerName;
    std::vector<AclItem> items;

  private:
    std::mutex lock_;
};

// ---- Requests the test makes itself, signed with the test key ----

std::string hmacSha1Base64(const std::string& key, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
    // The digest is binary and may contain zero bytes, so its length is passed along. SHA-1 gives
    // 20 bytes, which become 28 Base64 characters.
    return base64Encode(std::string(reinterpret_cast<char*>(digest), length));
}

// Path style on the endpoint: path is "/bucket..." and also the signed resource.
HttpAnswer signedS3(MotoPeer& peer, const std::string& method, const std::string& path,
                    const std::string& body = "") {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    // HTTP dates are in GMT, and the service compares the header with its own clock, so local time
    // would not do.
    gmtime_r(&now, &parts);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    HttpRequest request;
    request.method = method;
    request.target = path;
    request.body = body;
    // The string to sign of S3's older "AWS" scheme: method, Content-MD5, Content-Type, date and
    // resource, one per line. The two in the middle are empty because this request sends neither
    // header. For a bucket creation it reads "PUT", two empty lines, the date and "/alpha". The
    // date must be the very text sent in the header.
    std::string signature =
        hmacSha1Base64(kTestSecretAccessKey, method + "\n\n\n" + date + "\n" + path);
    request.headers = {{"Host", peer.endpoint()},
                       {"Date", date},
                       {"Authorization", std::string("AWS ") + kTestAccessKeyId + ":" + signature}};
    HttpAnswer answer = plainHttpExchange(peer.port(), request);
    // These requests only prepare or inspect the service's state. A refusal is reported here with
    // the answer's body, before it can show up as a puzzling failure later in the test.
    EXPECT_LT(answer.status, 300) << method << " " << path << "\n" << answer.body;
    return answer;
}

std::string euConfiguration() {
    return std::string("<CreateBucketConfiguration ") + kS3Xmlns +
           "><LocationConstraint>EU</LocationConstraint></CreateBucketConfiguration>";
}

// ---- Fixtures ----

class StorageTest : public ::testing::Test {
  protected:
    // The endpoint is set before the library starts, and the account comes after it. The account's
    // keys are the ones signedS3() uses, so both act as the same owner.
    void startLibrary(const std::string& endpoint) {
        ASSERT_EQ(korvan_set_setting("S3Endpoint", endpoint.c_str()), 0);
        ASSERT_EQ(initLibrary(), 0);
        ASSERT_EQ(korvan_account_add(&account, "Storage account", kTestAccessKeyId,
                                     kTestSecretAccessKey, 1, nullptr),
                  0);
        // Forgets what starting the library and adding the account reported, so a test sees only
        // the notifications it caused.
        Recorder::instance().clear();
    }
    // Operations still running would otherwise meet a library that is shutting down. The wait also
    // fails the test if one never ends.
    void TearDown() override {
        EXPECT_TRUE(waitForOperations());
        korvan_shutdown();
    }

    // Refreshes the bucket list and waits for the work that follows, including the location
    // lookups. An account id of 0 means the fixture's own account.
    void listBuckets(void* userdata = nullptr, uint32_t of = 0) {
        ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, of ? of : account, userdata), 0);
        ASSERT_TRUE(waitForOperations());
    }
    // Returns a copy of the record. A missing bucket is recorded as a failure, and the empty
    // Bucket returned has id 0, so the test goes on with values that match nothing.
    Bucket bucketNamed(const std::string& name) {
        for (const Bucket& b : bucketsOf(account)) {
            if (b.name == name)
                return b;
        }
        ADD_FAILURE() << "no bucket " << name;
        return Bucket{};
    }

    uint32_t account = 0;
};

class MotoBuckets : public StorageTest {
  protected:
    // One peer serves all tests of the suite. SetUp() resets it, so buckets and the request log do
    // not carry over from one test to the next.
    static void SetUpTestSuite() { peer = new MotoPeer("s3"); }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }
    // The peer is reset before the library starts, so that no request of the library can meet the
    // previous test's buckets.
    void SetUp() override {
        peer->reset();
        startLibrary(peer->endpoint());
    }

    // Returns the requests logged from index first on. On the way it checks the signature verdict
    // of the whole log, so each test that looks at its requests also proves that they were signed
    // correctly.
    std::vector<MotoRequest> requestsSince(size_t first) {
        std::vector<MotoRequest> all = peer->requests();
        for (const MotoRequest& r : all)
            EXPECT_EQ(r.signature, "ok") << r.method << " " << r.host << r.path;
        // The lower of the two values keeps the range valid if the log is shorter than the
        // caller's mark.
        return std::vector<MotoRequest>(all.begin() + std::min(first, all.size()), all.end());
    }
    static size_t locationRequests(const std::vector<MotoRequest>& log) {
        return std::count_if(log.begin(), log.end(),
                             [](const MotoRequest& r) { return r.path == "/?location"; });
    }
    // The library addresses these lower-case buckets by host name, with the bucket in front of the
    // endpoint, while signedS3() puts the bucket in the path.
    std::string bucketHost(const std::string& name) { return name + "." + peer->endpoint(); }

    static MotoPeer* peer;
};

MotoPeer* MotoBuckets::peer = nullptr;

// ---- Listing ----

TEST_F(MotoBuckets, ListingNotifiesInOrderAndLocatesEveryBucket) {
    // One bucket has no location constraint and one is in the EU, so both location results appear
    // in one listing.
    signedS3(*peer, "PUT", "/alpha");
    signedS3(*peer, "PUT", "/beta", euConfiguration());
    size_t before = peer->requests().size();
    // Only the address of this variable matters. It is passed as userdata and must come back
    // unchanged in each notification of the operation.
    int tag = 0;
    listBuckets(&tag);

    std::vector<Notification> all = Recorder::instance().notifications();
    ASSERT_FALSE(all.empty());
    // The activity appears before anything else is reported and disappears after everything else,
    // so these two notices enclose the rest.
    EXPECT_EQ(all.front(), (Notification{KorvanNotifyActivityListChanged, 0, &tag}));
    EXPECT_EQ(all.back(), (Notification{KorvanNotifyActivityListChanged, 0, &tag}));
    const Notification bucketChanged{KorvanNotifyBucketListChanged, account, &tag};
    const Notification rootInserted{KorvanNotifyObjectListChanged, 0, &tag};
    // The order is part of the contract: the start, then for each new bucket its root folder
    // followed by the bucket itself, then the account with its new storage bit, then one change
    // for each of the two locations, and the end. A bucket is thus never announced before the root
    // folder it refers to.
    EXPECT_THAT(withoutActivities(all),
                ElementsAre(Notification{KorvanNotifyBucketListStarted, account, &tag},
                            rootInserted, bucketChanged, rootInserted, bucketChanged,
                            Notification{KorvanNotifyAccountListChanged, 0, &tag}, bucketChanged,
                            bucketChanged,
                            Notification{KorvanNotifyBucketListFinished, account, &tag}));
    EXPECT_TRUE(Recorder::instance().messages().empty());

    std::vector<MotoRequest> log = requestsSince(before);
    // One list request and one location lookup for each of the two buckets.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].path, "/");
    EXPECT_EQ(locationRequests(log), 2u);

    std::vector<Bucket> buckets = bucketsOf(account);
    ASSERT_THAT(namesOf(buckets), ElementsAre("alpha", "beta"));
    EXPECT_EQ(buckets[0].location, KorvanLocationUS);
    EXPECT_EQ(buckets[1].location, KorvanLocationEU);
    // Bucket and root folder refer to each other, so the link is followed in both directions. A
    // total of two roots shows that no stray one was created.
    std::map<uint32_t, uint32_t> roots = rootFolders();
    for (const Bucket& b : buckets) {
        EXPECT_EQ(b.delimiter, "/");
        EXPECT_EQ(b.logging, KorvanLoggingUnknown);
        EXPECT_NE(b.created, 0);
        ASSERT_EQ(roots.count(b.rootFolder), 1u) << b.name;
        EXPECT_EQ(roots[b.rootFolder], b.id);
    }
    EXPECT_EQ(roots.size(), 2u);
    // Only the storage bit is tested; the mask leaves room for others.
    EXPECT_EQ(servicesOf(account) & KORVAN_SERVICE_STORAGE, KORVAN_SERVICE_STORAGE);
}

TEST_F(MotoBuckets, AnAccountWithoutBucketsStillGetsItsStorageBit) {
    // A successful answer with an empty list already proves that the account can use the storage
    // service. With no bucket there is nothing to locate, so no lookup may follow.
    listBuckets();
    EXPECT_TRUE(bucketsOf(account).empty());
    EXPECT_EQ(servicesOf(account), KORVAN_SERVICE_STORAGE);
    EXPECT_EQ(locationRequests(peer->requests()), 0u);
}

// A known bucket is recognised by its name and creation date together. "kept" retains its record,
// "gone" loses it, and "recreated" has the same name but a later date, so it must get a new
// record, a new root folder and a new location lookup.
TEST_F(MotoBuckets, RelistingKeepsKnownBucketsAndRenewsRecreatedOnes) {
    for (const char* name : {"/kept", "/recreated", "/gone"})
        signedS3(*peer, "PUT", name);
    listBuckets();
    Bucket kept = bucketNamed("kept");
    Bucket recreated = bucketNamed("recreated");
    Bucket gone = bucketNamed("gone");

    signedS3(*peer, "DELETE", "/gone");
    signedS3(*peer, "DELETE", "/recreated");
    // Creation dates have whole seconds: the new bucket must get another one.
    ASSERT_TRUE(Recorder::instance().waitFor([&] { return std::time(nullptr) > recreated.created; },
                                             std::chrono::seconds(5)));
    // The new bucket is placed in the EU, so a location carried over from the old record would be
    // noticed.
    signedS3(*peer, "PUT", "/recreated", euConfiguration());
    size_t before = peer->requests().size();
    listBuckets();

    std::vector<Bucket> buckets = bucketsOf(account);
    ASSERT_THAT(namesOf(buckets), ElementsAre("kept", "recreated"));
    // The ids must survive a relisting, because callers hold on to them between calls.
    EXPECT_EQ(buckets[0].id, kept.id);
    EXPECT_EQ(buckets[0].rootFolder, kept.rootFolder);
    EXPECT_NE(buckets[1].id, recreated.id);
    EXPECT_NE(buckets[1].rootFolder, recreated.rootFolder);
    EXPECT_GT(buckets[1].created, recreated.created);
    EXPECT_EQ(buckets[1].location, KorvanLocationEU);

    std::map<uint32_t, uint32_t> roots = rootFolders();
    // The two roots left belong to the listed buckets. The old roots of "gone" and "recreated" are
    // gone with their records.
    EXPECT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots.count(gone.rootFolder), 0u);
    EXPECT_EQ(roots.count(recreated.rootFolder), 0u);
    // Only the new record's location was asked for.
    std::vector<MotoRequest> log = requestsSince(before);
    ASSERT_EQ(locationRequests(log), 1u);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const MotoRequest& r) {
        return r.path == "/?location" && r.host == bucketHost("recreated");
    }));
}

// ---- Creating and deleting ----

struct CreateCase {
    const char* name;
    // The value passed to korvan_create_bucket().
    int location;
    // The location the record must show after the listing that follows the creation.
    int stored;
};

TEST_F(MotoBuckets, CreatingSendsTheLocationBodyOnlyForEuAndListsAgain) {
    // Only the EU value leads to a request body. The unknown location and the undefined value 7
    // are sent like the default, with an empty body, and are read back as US.
    const CreateCase cases[] = {
        {"us-one", KorvanLocationUS, KorvanLocationUS},
        {"us-zero", KorvanLocationUnknown, KorvanLocationUS},
        {"us-seven", 7, KorvanLocationUS},
        {"eu-two", KorvanLocationEU, KorvanLocationEU},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = peer->requests().size();
        int tag = 0;
        ASSERT_EQ(korvan_create_bucket(c.name, c.location, account, &tag), 0);
        ASSERT_TRUE(waitForOperations());
        std::vector<MotoRequest> log = requestsSince(before);
        // At least two requests: the creation and the listing it triggers. Location lookups for
        // new buckets may follow them.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0].method, "PUT");
        EXPECT_EQ(log[0].host, bucketHost(c.name));
        if (c.stored == KorvanLocationEU)
            EXPECT_THAT(log[0].body, HasSubstr("<LocationConstraint>EU</LocationConstraint>"));
        else
            EXPECT_EQ(log[0].bodyLength, 0);
        EXPECT_EQ(log[1].method, "GET");
        EXPECT_EQ(log[1].path, "/");
        EXPECT_EQ(bucketNamed(c.name).location, c.stored);
    }
    EXPECT_TRUE(Recorder::instance().messages().empty());
}

struct RefusalCase {
    const char* what;
    // Starts the operation under test. The account id is an argument because the fixture's member
    // is not known where the table is built.
    std::function<int(uint32_t account, void*)> start;
    const char* message;
    bool bucketStays;
};

// Both operations are accepted when they start and are refused later by the service. The user gets
// the service's own sentence, and the list is read again regardless, so the store ends up matching
// the service.
TEST_F(MotoBuckets, RefusedCreateAndDeleteGiveTheServiceMessageAndListAgain) {
    signedS3(*peer, "PUT", "/taken", euConfiguration());
    signedS3(*peer, "PUT", "/full");
    // The object is what makes the service refuse to delete this bucket.
    signedS3(*peer, "PUT", "/full/object.txt", "contents");
    listBuckets();
    const uint32_t full = bucketNamed("full").id;
    const RefusalCase cases[] = {
        {"create an owned bucket",
         [](uint32_t account, void* tag) {
             return korvan_create_bucket("taken", KorvanLocationEU, account, tag);
         },
         "Your previous request to create the named bucket succeeded and you already own it.",
         true},
        {"delete a bucket with an object",
         [full](uint32_t, void* tag) { return korvan_delete_bucket(full, tag); },
         "The bucket you tried to delete is not empty.", true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder::instance().clear();
        size_t before = peer->requests().size();
        int tag = 0;
        ASSERT_EQ(c.start(account, &tag), 0);
        ASSERT_TRUE(waitForOperations());
        std::vector<Message> messages = Recorder::instance().messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        // The refusal belongs to a running operation, so the message carries that operation's id.
        // Arguments refused at the start carry 0 instead.
        EXPECT_NE(messages[0].activityId, 0u);
        EXPECT_EQ(messages[0].userdata, &tag);
        std::vector<MotoRequest> log = requestsSince(before);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[1].path, "/"); // listed again all the same
        EXPECT_THAT(namesOf(bucketsOf(account)), ElementsAre("full", "taken"));
    }
    // The failed delete must not have dropped the record and created it anew; the same id shows
    // that it was left alone.
    EXPECT_EQ(bucketNamed("full").id, full);
}

TEST_F(MotoBuckets, DeletingRemovesTheBucketWithItsRootFolder) {
    signedS3(*peer, "PUT", "/doomed");
    signedS3(*peer, "PUT", "/other");
    listBuckets();
    // The copy keeps the root folder's id, which can no longer be looked up once the bucket is
    // deleted.
    Bucket doomed = bucketNamed("doomed");
    size_t before = peer->requests().size();
    ASSERT_EQ(korvan_delete_bucket(doomed.id, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    std::vector<MotoRequest> log = requestsSince(before);
    ASSERT_GE(log.size(), 2u);
    // The bucket is removed at the service first, and the new listing then takes it out of the
    // store together with its root folder.
    EXPECT_EQ(log[0].method, "DELETE");
    EXPECT_EQ(log[0].host, bucketHost("doomed"));
    EXPECT_EQ(log[1].path, "/");
    EXPECT_THAT(namesOf(bucketsOf(account)), ElementsAre("other"));
    EXPECT_EQ(rootFolders().count(doomed.rootFolder), 0u);
    EXPECT_TRUE(Recorder::instance().messages().empty());
}

// The objects were never listed, so the store knows nothing about them. Deleting the root folder
// must still find and remove them at the service, including the nested key. Otherwise the bucket
// deletion would be refused as not empty and leave a message.
TEST_F(MotoBuckets, EmptyingABucketNeverBrowsedThenDeletingItReportsNothing) {
    signedS3(*peer, "PUT", "/doomed");
    signedS3(*peer, "PUT", "/doomed/a/b.txt", "x");
    signedS3(*peer, "PUT", "/doomed/top.txt", "x");
    listBuckets();
    Bucket doomed = bucketNamed("doomed");
    uint32_t root = doomed.rootFolder;
    ASSERT_EQ(korvan_delete_objects(&root, 1, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    ASSERT_EQ(korvan_delete_bucket(doomed.id, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_THAT(namesOf(bucketsOf(account)), ElementsAre());
    std::vector<std::string> texts;
    for (const Message& m : Recorder::instance().messages())
        texts.push_back(m.text);
    EXPECT_THAT(texts, ElementsAre());
}

// ---- Access control policies ----

TEST_F(MotoBuckets, PolicyRoundTripSendsFullControlForAllFourAndReadsBack) {
    // A new bucket's policy grants its owner everything, which is the first state read back below.
    signedS3(*peer, "PUT", "/shared");
    listBuckets();
    const uint32_t shared = bucketNamed("shared").id;
    AclResults acl;
    int readTag = 0;
    ASSERT_EQ(korvan_get_bucket_acp(shared, &readTag), 0);
    ASSERT_TRUE(waitForOperations());
    std::vector<Result> results = Recorder::instance().results();
    // One read gives two results, the owner and then the grants, both with the caller's userdata
    // and the same activity id.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].kind, KorvanResultBucketOwner);
    EXPECT_EQ(results[0].count, 1u);
    EXPECT_EQ(results[1].kind, KorvanResultBucketGrants);
    for (const Result& r : results) {
        EXPECT_EQ(r.userdata, &readTag);
        EXPECT_NE(r.activityId, 0u);
        EXPECT_EQ(r.activityId, results[0].activityId);
    }
    ASSERT_FALSE(acl.ownerId.empty());
    // The service sends a single FULL_CONTROL grant, which the library unfolds into all four
    // flags.
    EXPECT_THAT(acl.items, ElementsAre(AclItem{KorvanGranteeUser, acl.ownerId, 1, 1, 1, 1}));

    // Copied out of acl because the read that follows the write stores into its fields again,
    // while the structures below point into these strings.
    std::string ownerId = acl.ownerId;
    std::string ownerName = acl.ownerName;
    KorvanACPOwner owner{ownerId.data(), ownerName.data()};
    // The owner has all four flags and the group only three, so the write must use both forms: one
    // FULL_CONTROL grant for the first item and one grant per flag for the second.
    KorvanACLItem items[2] = {
        {KorvanGranteeUser, ownerId.data(), ownerName.data(), 1, 1, 1, 1},
        {KorvanGranteeAllUsers, nullptr, nullptr, 1, 1, 1, 0},
    };
    Recorder::instance().clear();
    size_t before = peer->requests().size();
    int writeTag = 0;
    ASSERT_EQ(korvan_set_bucket_acp(&owner, items, 2, shared, &writeTag), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_TRUE(Recorder::instance().messages().empty());

    std::vector<MotoRequest> log = requestsSince(before);
    ASSERT_EQ(log.size(), 3u); // policy read, write, and the read that follows
    EXPECT_EQ(log[1].method, "PUT");
    EXPECT_EQ(log[1].path, "/?acl");
    const std::string& body = log[1].body;
    // Four grants in all: FULL_CONTROL for the owner, and READ, WRITE and READ_ACP for the group.
    // The group's address therefore occurs three times, and WRITE_ACP, whose flag is 0, does not
    // occur.
    EXPECT_EQ(countOf(body, "<Permission>FULL_CONTROL</Permission>"), 1u);
    EXPECT_EQ(countOf(body, "<Permission>READ</Permission>"), 1u);
    EXPECT_EQ(countOf(body, "<Permission>WRITE</Permission>"), 1u);
    EXPECT_EQ(countOf(body, "<Permission>READ_ACP</Permission>"), 1u);
    EXPECT_EQ(countOf(body, "<Permission>WRITE_ACP</Permission>"), 0u);
    EXPECT_EQ(countOf(body, kAllUsers), 3u);
    EXPECT_EQ(log[2].method, "GET");
    EXPECT_EQ(log[2].path, "/?acl");

    results = Recorder::instance().results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].kind, KorvanResultBucketOwner);
    EXPECT_EQ(results[1].kind, KorvanResultBucketGrants);
    EXPECT_EQ(results[1].userdata, &writeTag);
    // The items come from the read after the write, so they show what the service stored and not
    // what was passed in.
    EXPECT_THAT(acl.items, ElementsAre(AclItem{KorvanGranteeUser, ownerId, 1, 1, 1, 1},
                                       AclItem{KorvanGranteeAllUsers, "", 1, 1, 1, 0}));
}

// A grant of a group the library has no type for is no item, and a write of
// the items keeps it in the bucket's policy.
TEST_F(MotoBuckets, GrantsNoItemCanShowSurviveAWriteBack) {
    // The policy is put in place by a request of the test itself, since the public items cannot
    // express the unknown group.
    signedS3(*peer, "PUT", "/guarded");
    listBuckets();
    const uint32_t guarded = bucketNamed("guarded").id;
    AclResults acl;
    ASSERT_EQ(korvan_get_bucket_acp(guarded, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    std::string ownerId = acl.ownerId;
    std::string ownerName = acl.ownerName;
    const std::string unknownGroup = "http://acs.amazonaws.com/groups/s3/NotYetKnown";
    std::string policy = std::string("<AccessControlPolicy ") + kS3Xmlns +
                         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><Owner><ID>" +
                         ownerId +
                         "</ID></Owner><AccessControlList>"
                         "<Grant><Grantee xsi:type=\"CanonicalUser\"><ID>" +
                         ownerId +
                         "</ID></Grantee><Permission>FULL_CONTROL</Permission></Grant>"
                         "<Grant><Grantee xsi:type=\"Group\"><URI>" +
                         unknownGroup +
                         "</URI></Grantee><Permission>READ</Permission></Grant>"
                         "</AccessControlList></AccessControlPolicy>";
    signedS3(*peer, "PUT", "/guarded?acl", policy);

    ASSERT_EQ(korvan_get_bucket_acp(guarded, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    // The read hides the unknown group's grant. A caller that writes these items back cannot know
    // that it is there.
    ASSERT_THAT(acl.items, ElementsAre(AclItem{KorvanGranteeUser, ownerId, 1, 1, 1, 1}));

    KorvanACPOwner owner{ownerId.data(), ownerName.data()};
    // An item is added as well, which shows that the new grants and the retained one end up in the
    // same policy.
    KorvanACLItem items[2] = {
        {KorvanGranteeUser, ownerId.data(), ownerName.data(), 1, 1, 1, 1},
        {KorvanGranteeAuthenticatedUsers, nullptr, nullptr, 1, 0, 0, 0},
    };
    size_t before = peer->requests().size();
    ASSERT_EQ(korvan_set_bucket_acp(&owner, items, 2, guarded, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_TRUE(Recorder::instance().messages().empty());
    std::vector<MotoRequest> log = requestsSince(before);
    // The policy read that comes before the write is where the library finds the grants to carry
    // over.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_THAT(log[1].body, HasSubstr(unknownGroup));
    EXPECT_THAT(log[1].body, HasSubstr("AuthenticatedUsers"));

    // Asks the service directly, so the result does not depend on the library's own view, which
    // leaves the group out.
    HttpAnswer stored = signedS3(*peer, "GET", "/guarded?acl");
    EXPECT_THAT(stored.body, HasSubstr(unknownGroup));
    EXPECT_THAT(stored.body, HasSubstr("AuthenticatedUsers"));
    EXPECT_THAT(acl.items, ElementsAre(AclItem{KorvanGranteeUser, ownerId, 1, 1, 1, 1},
                                       AclItem{KorvanGranteeAuthenticatedUsers, "", 1, 0, 0, 0}));
}

// ---- Access logging ----

TEST_F(MotoBuckets, LoggingIsSetThenReadBackAndSwitchingOffKeepsTheTarget) {
    // Two buckets are used: one whose accesses are logged and one that receives the logs.
    signedS3(*peer, "PUT", "/site");
    signedS3(*peer, "PUT", "/logs");
    listBuckets();
    const uint32_t site = bucketNamed("site").id;
    const uint32_t logs = bucketNamed("logs").id;
    {
        // The log-delivery group needs WRITE and READ_ACP on the target.
        AclResults acl;
        // Reads the owner first, because writing a policy replaces the list of grants and the
        // owner's own entry has to be in it. The inner scope removes the result hook once the
        // policy is written.
        ASSERT_EQ(korvan_get_bucket_acp(logs, nullptr), 0);
        ASSERT_TRUE(waitForOperations());
        KorvanACPOwner owner{acl.ownerId.data(), acl.ownerName.data()};
        KorvanACLItem items[2] = {
            {KorvanGranteeUser, acl.ownerId.data(), acl.ownerName.data(), 1, 1, 1, 1},
            {KorvanGranteeLogDelivery, nullptr, nullptr, 0, 1, 1, 0},
        };
        ASSERT_EQ(korvan_set_bucket_acp(&owner, items, 2, logs, nullptr), 0);
        ASSERT_TRUE(waitForOperations());
    }

    int tag = 0;
    size_t before = peer->requests().size();
    ASSERT_EQ(korvan_set_bucket_logging("logs", "access/", site, &tag), 0);
    ASSERT_TRUE(waitForOperations());
    std::vector<MotoRequest> log = requestsSince(before);
    // The write is followed by a read of the logging status, and the record is filled from that
    // read.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "PUT");
    EXPECT_EQ(log[0].path, "/?logging");
    EXPECT_THAT(log[0].body, HasSubstr("<TargetBucket>logs</TargetBucket>"));
    EXPECT_THAT(log[0].body, HasSubstr("<TargetPrefix>access/</TargetPrefix>"));
    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].path, "/?logging");
    Bucket b = bucketNamed("site");
    EXPECT_EQ(b.logging, KorvanLoggingEnabled);
    EXPECT_EQ(b.targetBucket, "logs");
    EXPECT_EQ(b.targetPrefix, "access/");
    EXPECT_THAT(Recorder::instance().notifications(),
                ::testing::Contains(Notification{KorvanNotifyBucketListChanged, account, &tag}));

    before = peer->requests().size();
    // A null target switches logging off, and the prefix passed with it has no effect. The request
    // has no LoggingEnabled element, and the record keeps the former "logs" and "access/", so the
    // old target can be offered again.
    ASSERT_EQ(korvan_set_bucket_logging(nullptr, "ignored", site, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    log = requestsSince(before);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[0].body, Not(HasSubstr("LoggingEnabled")));
    b = bucketNamed("site");
    EXPECT_EQ(b.logging, KorvanLoggingDisabled);
    EXPECT_EQ(b.targetBucket, "logs");
    EXPECT_EQ(b.targetPrefix, "access/");

    // A target without a prefix logs under the empty one.
    before = peer->requests().size();
    ASSERT_EQ(korvan_set_bucket_logging("logs", nullptr, site, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    log = requestsSince(before);
    ASSERT_GE(log.size(), 1u);
    EXPECT_THAT(log[0].body, HasSubstr("<TargetBucket>logs</TargetBucket>"));
    // An empty element may be written as one self-closing tag or as an opening and a closing tag.
    // Both mean the same, so both are accepted.
    EXPECT_THAT(log[0].body, ::testing::ContainsRegex("<TargetPrefix(/>|></TargetPrefix>)"));
    EXPECT_EQ(bucketNamed("site").logging, KorvanLoggingEnabled);
    EXPECT_TRUE(Recorder::instance().messages().empty());
}

// ---- The listing delimiter ----

TEST_F(MotoBuckets, SettingTheDelimiterAlwaysDropsTheRootFolderRecords) {
    signedS3(*peer, "PUT", "/tree");
    listBuckets();
    Bucket tree = bucketNamed("tree");
    // Each step starts from the delimiter the previous one left. The flag changes says whether the
    // value differs: the bucket starts with "/", so the first step changes nothing, "|" and the
    // empty string do, and the repeated empty string does not.
    struct Step {
        const char* delimiter;
        bool changes;
    } steps[] = {{"/", false}, {"|", true}, {"", true}, {"", false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.delimiter);
        Recorder::instance().clear();
        int tag = 0;
        ASSERT_EQ(korvan_set_bucket_delimiter(tree.id, step.delimiter, &tag), 0);
        std::vector<Notification> expected;
        if (step.changes)
            expected.push_back({KorvanNotifyBucketListChanged, account, &tag});
        expected.push_back({KorvanNotifyObjectListChanged, tree.rootFolder, &tag});
        // Compared without waiting, so the call itself must have sent the notifications. The
        // bucket is announced only when its value changed, but the root folder's list is announced
        // in each step.
        EXPECT_EQ(Recorder::instance().notifications(), expected);
        EXPECT_EQ(bucketNamed("tree").delimiter, step.delimiter);
    }
    Recorder::instance().clear();
    int tag = 0;
    // Null is refused, while an empty string is a valid delimiter. The refusal is reported both as
    // a return code and as a message, and with activity id 0 because no operation was started.
    EXPECT_EQ(korvan_set_bucket_delimiter(tree.id, nullptr, &tag), KorvanErrorInvalidArgument);
    std::vector<Message> messages = Recorder::instance().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Invalid argument.");
    EXPECT_EQ(messages[0].activityId, 0u);
    EXPECT_EQ(messages[0].userdata, &tag);
    EXPECT_TRUE(Recorder::instance().notifications().empty());
    // An id that no bucket of this test has.
    EXPECT_EQ(korvan_set_bucket_delimiter(4040, "/", nullptr), KorvanErrorKeyNotFound);
}

// What the root folder holds, as (key, kind) pairs.
std::vector<std::pair<std::string, int>> rootContents(uint32_t rootFolder) {
    // Reading a folder that has not been listed yet returns what is stored, here nothing, and
    // starts a listing in the background. Tests therefore call this once to start it, wait, and
    // call it again for the result.
    KorvanRecord* records = nullptr;
    size_t count = 0;
    EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableObjects, rootFolder, nullptr), 0);
    std::vector<std::pair<std::string, int>> contents;
    for (size_t i = 0; i < count; ++i) {
        int32_t kind = -1;
        korvan_record_get_int(&kind, &records[i], KorvanAttrKind);
        contents.emplace_back(textOf(records[i], KorvanAttrKey), kind);
    }
    korvan_free_records(records, count);
    return contents;
}

TEST_F(MotoBuckets, TheNextObjectListingUsesTheNewDelimiter) {
    signedS3(*peer, "PUT", "/tree");
    // The path holds the encoded form of "|", so the object's key is "a|b.txt". It has no slash
    // and is therefore a plain object under the default delimiter.
    signedS3(*peer, "PUT", "/tree/a%7Cb.txt", "x");
    listBuckets();
    Bucket tree = bucketNamed("tree");
    EXPECT_TRUE(rootContents(tree.rootFolder).empty()); // starts the first listing
    ASSERT_TRUE(waitForOperations());
    ASSERT_THAT(rootContents(tree.rootFolder),
                ElementsAre(std::pair<std::string, int>("a|b.txt", 1)));

    size_t before = peer->requests().size();
    ASSERT_EQ(korvan_set_bucket_delimiter(tree.id, "|", nullptr), 0);
    EXPECT_TRUE(rootContents(tree.rootFolder).empty()); // dropped: this read lists again
    ASSERT_TRUE(waitForOperations());
    std::vector<MotoRequest> log = requestsSince(before);
    ASSERT_EQ(log.size(), 1u);
    // The delimiter is percent-encoded in the request. The service now groups the key at the "|",
    // so the same object shows up as the folder "a|", kind 0.
    EXPECT_THAT(log[0].path, HasSubstr("delimiter=%7C"));
    EXPECT_THAT(rootContents(tree.rootFolder), ElementsAre(std::pair<std::string, int>("a|", 0)));
}

// ---- Start functions that fail ----

struct StartCase {
    const char* what;
    // Starts one operation with the fixture's account, a bucket that exists and the userdata
    // pointer. Each row uses the arguments it needs.
    std::function<int(uint32_t account, uint32_t bucket, void* tag)> start;
    int code;
    const char* message;
};

// Arguments that can be judged without the service are refused by the start function itself. It
// returns the code, gives the matching message with activity id 0 and sends no notification, since
// no activity was created.
TEST_F(MotoBuckets, StartFunctionsReportRefusedArgumentsWithActivityZero) {
    signedS3(*peer, "PUT", "/present");
    listBuckets();
    const uint32_t present = bucketNamed("present").id;
    // Static, so that the lambdas in the table can use the owner without capturing it.
    static char id[] = "id";
    static KorvanACPOwner owner{id, id};
    const StartCase cases[] = {
        {"create without a name",
         [](uint32_t a, uint32_t, void* t) { return korvan_create_bucket(nullptr, 1, a, t); },
         KorvanErrorInvalidArgument, "Invalid argument."},
        {"create for a missing account",
         [](uint32_t, uint32_t, void* t) { return korvan_create_bucket("x", 1, 4040, t); },
         KorvanErrorKeyNotFound, "Key not found."},
        {"delete a missing bucket",
         [](uint32_t, uint32_t, void* t) { return korvan_delete_bucket(4040, t); },
         KorvanErrorKeyNotFound, "Key not found."},
        {"read the policy of a missing bucket",
         [](uint32_t, uint32_t, void* t) { return korvan_get_bucket_acp(4040, t); },
         KorvanErrorKeyNotFound, "Key not found."},
        {"write a policy without owner",
         [](uint32_t, uint32_t b, void* t) {
             // An owner is required even when the list of items is empty.
             return korvan_set_bucket_acp(nullptr, nullptr, 0, b, t);
         },
         KorvanErrorInvalidArgument, "Invalid argument."},
        {"write items that are not there",
         [](uint32_t, uint32_t b, void* t) {
             // A count of two with no array behind it must be refused before any item is read.
             return korvan_set_bucket_acp(&owner, nullptr, 2, b, t);
         },
         KorvanErrorInvalidArgument, "Invalid argument."},
        {"read the logging of a missing bucket",
         [](uint32_t, uint32_t, void* t) { return korvan_get_bucket_logging(4040, t); },
         KorvanErrorKeyNotFound, "Key not found."},
        {"set the logging of a missing bucket",
         [](uint32_t, uint32_t, void* t) { return korvan_set_bucket_logging("logs", "", 4040, t); },
         KorvanErrorKeyNotFound, "Key not found."},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder::instance().clear();
        int tag = 0;
        EXPECT_EQ(c.start(account, present, &tag), c.code);
        std::vector<Message> messages = Recorder::instance().messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        EXPECT_EQ(messages[0].activityId, 0u);
        EXPECT_EQ(messages[0].userdata, &tag);
        EXPECT_TRUE(Recorder::instance().notifications().empty()); // no activity
    }
}

// ---- Against a peer that answers as scripted ----

std::string bucketList(const std::vector<std::string>& names) {
    // Builds a bucket list with one fixed creation date. A name that appears in two such lists is
    // therefore the same bucket to the library and keeps its record.
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<ListAllMyBucketsResult ") +
                      kS3Xmlns + "><Owner><ID>o</ID><DisplayName>d</DisplayName></Owner><Buckets>";
    for (const std::string& name : names)
        xml += "<Bucket><Name>" + name +
               "</Name><CreationDate>2008-05-06T14:07:03.000Z</CreationDate></Bucket>";
    return xml + "</Buckets></ListAllMyBucketsResult>";
}

RawAnswer xmlAnswer(int status, const std::string& body) {
    return RawAnswer::text(status, body, "application/xml");
}

RawAnswer errorAnswer(int status, const std::string& code) {
    // The Message element says only "scripted". Tests that expect a proper sentence for a known
    // code thereby show that the library derives its text from the code and not from this element.
    return xmlAnswer(status, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code +
                                 "</Code><Message>scripted</Message><RequestId>1</RequestId>"
                                 "</Error>");
}

RawAnswer locationAnswer(const char* location) {
    // An empty text stands for the default region, which the library stores as US.
    return xmlAnswer(200, std::string("<LocationConstraint ") + kS3Xmlns + ">" + location +
                              "</LocationConstraint>");
}

// Bucket names with an upper-case letter go path style, so every request
// reaches the raw peer on 127.0.0.1 with the bucket in its target.
class ScriptedBuckets : public StorageTest {
  protected:
    // Shared by the suite. SetUp() resets it, so each test begins without routes or logged
    // requests.
    static void SetUpTestSuite() { peer = new RawPeer; }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }
    void SetUp() override {
        peer->reset();
        startLibrary("127.0.0.1:" + std::to_string(peer->port()));
    }
    // Gives the three buckets the tests list their usual locations: Alpha in the US, Beta and
    // Gamma in the EU. A test may replace one of these routes afterwards.
    void scriptLocations() {
        peer->setRoute("GET", "/Alpha/?location", {locationAnswer("")}, true);
        peer->setRoute("GET", "/Beta/?location", {locationAnswer("EU")}, true);
        peer->setRoute("GET", "/Gamma/?location", {locationAnswer("EU")}, true);
    }
    // Counts exact targets, so "/" means only the bucket list and not the requests below a bucket.
    size_t requestsFor(const std::string& target) {
        std::vector<RawRequest> log = peer->requests();
        return std::count_if(log.begin(), log.end(),
                             [&](const RawRequest& r) { return r.target == target; });
    }

    static RawPeer* peer;
};

RawPeer* ScriptedBuckets::peer = nullptr;

struct ErrorCase {
    int status;
    const char* code;
    const char* message;
};

// The failure is tried for an account with stored buckets and for a fresh one. The first must keep
// its records untouched, and the second must not be credited with the storage service.
TEST_F(ScriptedBuckets, AnErrorAnswerFailsTheListingAndKeepsTheBuckets) {
    const ErrorCase cases[] = {
        {503, "SlowDown", "Please reduce your request rate."},
        {403, "RequestTimeTooSkewed",
         "The difference between the request time and the server's time is too large."},
        {403, "AccessDenied", "Access Denied"},
    };
    scriptLocations();
    peer->setRoute("GET", "/", {xmlAnswer(200, bucketList({"Alpha", "Beta"}))});
    listBuckets();
    const std::vector<Bucket> listed = bucketsOf(account);
    ASSERT_THAT(namesOf(listed), ElementsAre("Alpha", "Beta"));

    // The new account has never had a successful listing, so its service bits show whether an
    // error answer is mistaken for a list.
    uint32_t fresh = 0;
    ASSERT_EQ(korvan_account_add(&fresh, "Fresh", "AK", "SK", 1, nullptr), 0);
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.code);
        peer->setRoute("GET", "/", {errorAnswer(c.status, c.code)}, true);
        for (uint32_t who : {account, fresh}) {
            Recorder::instance().clear();
            int tag = 0;
            listBuckets(&tag, who);
            std::vector<Message> messages = Recorder::instance().messages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_NE(messages[0].activityId, 0u);
            EXPECT_EQ(messages[0].userdata, &tag);
            // The end is announced even though the listing failed, so a display that shows
            // progress can stop. No change is reported between the two.
            EXPECT_THAT(withoutActivities(Recorder::instance().notifications()),
                        ElementsAre(Notification{KorvanNotifyBucketListStarted, who, &tag},
                                    Notification{KorvanNotifyBucketListFinished, who, &tag}));
        }
        std::vector<Bucket> kept = bucketsOf(account);
        ASSERT_EQ(kept.size(), listed.size());
        // Equal ids mean that the records were left in place and not deleted and inserted again.
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].id, listed[i].id);
            EXPECT_EQ(kept[i].rootFolder, listed[i].rootFolder);
        }
        EXPECT_EQ(rootFolders().size(), 2u);
        EXPECT_EQ(servicesOf(fresh), 0); // an error document is no bucket list
    }
}

// With no error document to take a code from, the message has to name the HTTP status.
TEST_F(ScriptedBuckets, AnErrorStatusWithoutBodyNamesTheStatus) {
    RawAnswer bare;
    bare.status = 502;
    bare.reason = "Bad Gateway";
    peer->setRoute("GET", "/", {bare}, true);
    Recorder::instance().clear();
    listBuckets();
    std::vector<Message> messages = Recorder::instance().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find("HTTP status 502"), std::string::npos) << messages[0].text;
}

// An error status whose body is no error document is a failure all the
// same: the listing keeps the buckets and names the status.
TEST_F(ScriptedBuckets, AnErrorStatusWithAnyOtherBodyKeepsTheBuckets) {
    scriptLocations();
    peer->setRoute("GET", "/", {xmlAnswer(200, bucketList({"Alpha", "Beta"}))});
    listBuckets();
    ASSERT_THAT(namesOf(bucketsOf(account)), ElementsAre("Alpha", "Beta"));
    // Three bodies that are no error document: a redirect in XML, an HTML page and an unrelated
    // element. None of them may be read as a list with no buckets, which would remove Alpha and
    // Beta.
    const struct {
        RawAnswer answer;
        const char* status;
    } cases[] = {
        {xmlAnswer(301, "<Redirect><Bucket>Alpha</Bucket></Redirect>"), "HTTP status 301"},
        {RawAnswer::text(302, "<html><body>Moved</body></html>", "text/html"), "HTTP status 302"},
        {xmlAnswer(403, "<Nothing/>"), "HTTP status 403"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        peer->setRoute("GET", "/", {c.answer});
        Recorder::instance().clear();
        listBuckets();
        std::vector<Message> messages = Recorder::instance().messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].text.find(c.status), std::string::npos) << messages[0].text;
        EXPECT_THAT(namesOf(bucketsOf(account)), ElementsAre("Alpha", "Beta"));
    }
}

// ".." would make a delete of its object "victim" reach "DELETE /victim".
TEST_F(ScriptedBuckets, NamesNoRequestCouldAddressNeverBecomeBuckets) {
    scriptLocations();
    // Of the five names only "Alpha" can be used. The two dot names would be resolved as path
    // steps, and S3 bucket names have at least three characters, which rules out "ab" and "x".
    peer->setRoute("GET", "/",
                   {xmlAnswer(200, bucketList({"Alpha", "..", ".", "ab", "x"}))});
    listBuckets();
    EXPECT_THAT(namesOf(bucketsOf(account)), ElementsAre("Alpha"));
    // The other names must not even cause a location lookup.
    for (const RawRequest& r : peer->requests())
        EXPECT_TRUE(r.target == "/" || r.target == "/Alpha/?location") << r.target;
}

// Cancels a refresh at a known point: the list has been received, and the lookup for the one new
// bucket is held by the peer. The buckets stored before must come through with their ids.
TEST_F(ScriptedBuckets, CancellingTheListingDuringItsLookupsKeepsTheBuckets) {
    scriptLocations();
    peer->setRoute("GET", "/", {xmlAnswer(200, bucketList({"Alpha", "Beta"}))}, true);
    listBuckets();
    const std::vector<Bucket> listed = bucketsOf(account);
    ASSERT_EQ(listed.size(), 2u);
    // Only a new bucket is looked up: the refresh holds in Gamma's lookup.
    peer->setRoute("GET", "/", {xmlAnswer(200, bucketList({"Alpha", "Beta", "Gamma"}))}, true);
    RawAnswer held = locationAnswer("EU");
    // The answer is held back under this label until release("lookup") is called.
    held.stall = RawStall{-1, 0, "lookup"};
    peer->setRoute("GET", "/Gamma/?location", {held}, true);
    const size_t before = peer->requests().size();
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, account, nullptr), 0);
    // Waits for both requests to arrive, so that the cancel falls in the lookup and not before or
    // during the list.
    ASSERT_GE(peer->waitForRequests(before + 2).size(), before + 2); // the list, the lookup
    KorvanRecord* activities = nullptr;
    size_t count = 0;
    ASSERT_EQ(korvan_get_records(&activities, &count, KorvanTableActivities, 0, nullptr), 0);
    // The held refresh is the only activity, so the first record is the one to cancel.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(korvan_cancel_operation(activities[0].id, nullptr), 0);
    korvan_free_records(activities, count);
    // Released after the cancel, so the lookup's answer cannot complete the operation first.
    peer->release("lookup");
    ASSERT_TRUE(waitForOperations());
    std::vector<Bucket> kept = bucketsOf(account);
    // Gamma may or may not have been stored by then, so the number can be larger. The records are
    // sorted by name, and Gamma comes after Alpha and Beta, so the indexes of the first two still
    // match.
    ASSERT_GE(kept.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(kept[i].id, listed[i].id);
        EXPECT_EQ(kept[i].rootFolder, listed[i].rootFolder);
    }
    // A cancellation the user asked for is not reported as an error.
    EXPECT_TRUE(Recorder::instance().messages().empty());
}

std::string objectList(const std::string& key) {
    // A complete listing of one object. IsTruncated is false, so the library does not ask for
    // another page.
    return std::string("<ListBucketResult ") + kS3Xmlns +
           "><Name>Alpha</Name><IsTruncated>false</IsTruncated><Contents><Key>" + key +
           "</Key><LastModified>2008-05-06T14:07:03.000Z</LastModified><ETag>&quot;e&quot;</ETag>"
           "<Size>1</Size></Contents></ListBucketResult>";
}

size_t rootListingsWith(const std::vector<RawRequest>& log, const std::string& delimiter) {
    // The search from position 0 tests whether the target starts with the bucket's own listing
    // path. The delimiter is passed in its encoded form, as it stands in the request.
    return std::count_if(log.begin(), log.end(), [&](const RawRequest& r) {
        return r.target.rfind("/Alpha/?", 0) == 0 &&
               r.target.find("delimiter=" + delimiter) != std::string::npos;
    });
}

// After a failed listing the root holds nothing and no listing is running. Setting a delimiter
// must let the next read start a new listing instead of leaving the folder in its failed state.
TEST_F(ScriptedBuckets, ANewDelimiterListsTheRootAgainAfterAFailedListing) {
    scriptLocations();
    peer->setRoute("GET", "/", {xmlAnswer(200, bucketList({"Alpha"}))}, true);
    listBuckets();
    const Bucket alpha = bucketNamed("Alpha");
    peer->setRoute("GET", "/Alpha/", {errorAnswer(503, "SlowDown")});
    rootContents(alpha.rootFolder); // starts the listing, which fails
    ASSERT_TRUE(waitForOperations());
    peer->setRoute("GET", "/Alpha/", {xmlAnswer(200, objectList("a|b"))}, true);
    ASSERT_EQ(korvan_set_bucket_delimiter(alpha.id, "|", nullptr), 0);
    rootContents(alpha.rootFolder);
    ASSERT_TRUE(waitForOperations());
    // Exactly one listing used the new delimiter; the failed one before it had used the old one.
    EXPECT_EQ(rootListingsWith(peer->requests(), "%7C"), 1u);
    // The peer sends the same object whatever the delimiter is, so the key stays an object here
    // and is not grouped into a folder.
    EXPECT_THAT(rootContents(alpha.rootFolder),
                ElementsAre(std::pair<std::string, int>("a|b", 1)));
}

TEST_F(ScriptedBuckets, ANewDelimiterWhileTheRootIsListedListsItAgainAfterwards) {
    scriptLocations();
    peer->setRoute("GET", "/", {xmlAnswer(200, bucketList({"Alpha"}))}, true);
    listBuckets();
    const Bucket alpha = bucketNamed("Alpha");
    RawAnswer held = xmlAnswer(200, objectList("a|b"));
    held.stall = RawStall{-1, 0, "root"};
    // The first answer is held and belongs to the listing with the old delimiter. The second is
    // for the listing that must follow.
    peer->setRoute("GET", "/Alpha/", {held, xmlAnswer(200, objectList("a|b"))});
    const size_t before = peer->requests().size();
    Recorder::instance().clear();
    rootContents(alpha.rootFolder);
    // The first request has to be at the peer before the delimiter changes, otherwise the change
    // could come before the listing and nothing would be repeated.
    ASSERT_GE(peer->waitForRequests(before + 1).size(), before + 1);
    ASSERT_EQ(korvan_set_bucket_delimiter(alpha.id, "|", nullptr), 0);
    peer->release("root");
    ASSERT_TRUE(waitForOperations());
    EXPECT_TRUE(Recorder::instance().messages().empty());
    // Nothing reads the folder between the change and this count, so the repeated listing was
    // started by the library itself when the outdated one ended.
    EXPECT_EQ(rootListingsWith(peer->requests(), "%7C"), 1u);
    EXPECT_THAT(rootContents(alpha.rootFolder),
                ElementsAre(std::pair<std::string, int>("a|b", 1)));
}

struct LookupFailure {
    // Names the case in a failure trace and also serves as the name of the account created for it.
    const char* what;
    RawAnswer answer;
};

TEST_F(ScriptedBuckets, AFailedLocationLookupFailsOnlyItsOwnItem) {
    RawAnswer dropped;
    // The peer closes the connection without sending an answer.
    dropped.drop = true;
    const LookupFailure cases[] = {
        {"error answer", errorAnswer(503, "SlowDown")},
        {"no answer", dropped},
    };
    for (const LookupFailure& c : cases) {
        SCOPED_TRACE(c.what);
        peer->reset();
        scriptLocations();
        peer->setRoute("GET", "/Beta/?location", {c.answer}, true);
        peer->setRoute("GET", "/", {xmlAnswer(200, bucketList({"Alpha", "Beta", "Gamma"}))}, true);
        // A new account for each case: its buckets are unknown to the store, so all three are
        // looked up. Buckets that are already known would not be asked for again.
        uint32_t owner = 0;
        ASSERT_EQ(korvan_account_add(&owner, c.what, "AK", "SK", 1, nullptr), 0);
        Recorder::instance().clear();
        listBuckets(nullptr, owner);

        // Beta's failure, then the batch's count of what it left.
        const std::vector<Message> messages = Recorder::instance().messages();
        // One message comes from Beta's lookup and one from the batch, which counts what is
        // missing. The other two lookups go on and store their results.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].text, "1 of 3 bucket locations were not read.");
        KorvanRecord* records = nullptr;
        size_t count = 0;
        ASSERT_EQ(korvan_get_records(&records, &count, KorvanTableBuckets, owner, nullptr), 0);
        std::map<std::string, int32_t> locations;
        // Indexing the map creates the entry, and the record's value is then written straight into
        // it.
        for (size_t i = 0; i < count; ++i)
            korvan_record_get_int(&locations[textOf(records[i], KorvanAttrName)], &records[i],
                                  KorvanAttrLocation);
        korvan_free_records(records, count);
        EXPECT_EQ(locations, (std::map<std::string, int32_t>{{"Alpha", KorvanLocationUS},
                                                             {"Beta", KorvanLocationUnknown},
                                                             {"Gamma", KorvanLocationEU}}));
        // The list itself was read, so the account still gets its storage bit.
        EXPECT_EQ(servicesOf(owner), KORVAN_SERVICE_STORAGE);
    }
}

// Three refreshes lead to two list requests: the first is held at the peer, and the two that
// arrive meanwhile are merged into one run after it.
TEST_F(ScriptedBuckets, RefreshesDuringAListingRunOnceAfterItWithoutDuplicates) {
    scriptLocations();
    RawAnswer held = xmlAnswer(200, bucketList({"Alpha", "Beta"}));
    held.stall = RawStall{-1, 0, "first"};
    peer->setRoute("GET", "/", {held, xmlAnswer(200, bucketList({"Alpha", "Beta"}))}, true);
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, account, nullptr), 0);
    // Makes sure the first listing is under way, so that the next two calls really fall into it.
    peer->waitForRequests(1);
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, account, nullptr), 0);
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, account, nullptr), 0);
    peer->release("first");
    ASSERT_TRUE(waitForOperations());

    EXPECT_EQ(requestsFor("/"), 2u);
    // The second listing finds Alpha already stored with the same date, so it is not looked up
    // again.
    EXPECT_EQ(requestsFor("/Alpha/?location"), 1u);
    EXPECT_THAT(namesOf(bucketsOf(account)), ElementsAre("Alpha", "Beta"));
    EXPECT_EQ(rootFolders().size(), 2u);
}

// ---- Changes over kept connections ----

std::string policyAnswerBody() {
    // A minimal policy whose owner "o" has full control. The access control changes read a policy
    // before they write one, so that read needs a valid answer.
    return std::string("<AccessControlPolicy ") + kS3Xmlns +
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><Owner><ID>o</ID>"
           "<DisplayName>d</DisplayName></Owner><AccessControlList><Grant>"
           "<Grantee xsi:type=\"CanonicalUser\"><ID>o</ID><DisplayName>d</DisplayName></Grantee>"
           "<Permission>FULL_CONTROL</Permission></Grant></AccessControlList>"
           "</AccessControlPolicy>";
}

// The folder's child of that key, 0 when there is none.
uint32_t childNamed(uint32_t folder, const std::string& key) {
    // Reads the folder's stored children and compares their keys.
    KorvanRecord* records = nullptr;
    size_t count = 0;
    uint32_t id = 0;
    EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableObjects, folder, nullptr), 0);
    for (size_t i = 0; i < count; ++i) {
        if (textOf(records[i], KorvanAttrKey) == key)
            id = records[i].id;
    }
    korvan_free_records(records, count);
    return id;
}

struct ChangeCase {
    const char* what;
    bool listsObjects;   // the root of Alpha is listed before the change
    bool keptConnection; // the change may go out on a kept connection
    const char* method;
    const char* path; // of the change's route
    std::function<int(uint32_t account, const Bucket& alpha, uint32_t object,
                      const std::string& file)>
        start;
};

// The account's buckets were listed (and for the object changes Alpha's
// root too), so the change would go out on a connection the peer keeps
// open. The peer reads the change and closes that connection without a
// byte of answer (after the "100 Continue" of a body): the change reaches
// it once, and the user is told it may have been made. A change goes out
// on a connection of its own that nothing else uses; an upload, which the
// service takes twice as once, on a kept one.
TEST_F(ScriptedBuckets, AChangeWhoseAnswerIsLostReachesThePeerOnceAndSaysSo) {
    // Static, so that the lambdas below can use these without capturing them. The casts are needed
    // because the structures hold non-const pointers; the literals must not be written to.
    static KorvanACPOwner owner{const_cast<char*>("o"), const_cast<char*>("d")};
    static KorvanACLItem items[] = {
        {KorvanGranteeUser, const_cast<char*>("o"), const_cast<char*>("d"), 1, 1, 1, 1},
        {KorvanGranteeAllUsers, nullptr, nullptr, 1, 0, 0, 0},
    };
    // The rows for objects have listsObjects set, because they need an object id or an opened root
    // folder. Only the upload row may share a connection.
    const ChangeCase cases[] = {
        {"remove bucket", false, false, "DELETE", "/Alpha/",
         [](uint32_t, const Bucket& alpha, uint32_t, const std::string&) {
             return korvan_delete_bucket(alpha.id, nullptr);
         }},
        {"create bucket, default location", false, false, "PUT", "/Plain/",
         [](uint32_t account, const Bucket&, uint32_t, const std::string&) {
             return korvan_create_bucket("Plain", KorvanLocationUS, account, nullptr);
         }},
        {"create bucket in EU", false, false, "PUT", "/Europe/",
         [](uint32_t account, const Bucket&, uint32_t, const std::string&) {
             return korvan_create_bucket("Europe", KorvanLocationEU, account, nullptr);
         }},
        {"set bucket access control", false, false, "PUT", "/Alpha/?acl",
         [](uint32_t, const Bucket& alpha, uint32_t, const std::string&) {
             return korvan_set_bucket_acp(&owner, items, 2, alpha.id, nullptr);
         }},
        {"set bucket logging", false, false, "PUT", "/Alpha/?logging",
         [](uint32_t, const Bucket& alpha, uint32_t, const std::string&) {
             return korvan_set_bucket_logging("Alpha", "logs/", alpha.id, nullptr);
         }},
        {"upload", true, true, "PUT", "/Alpha/f1",
         [](uint32_t, const Bucket& alpha, uint32_t, const std::string& file) {
             const char* paths[] = {file.c_str()};
             // The object's key is the file's base name, which gives the route "/Alpha/f1".
             return korvan_upload_files(paths, 1, nullptr, 0, KorvanCannedACLPrivate,
                                        alpha.rootFolder, nullptr);
         }},
        {"delete objects", true, false, "DELETE", "/Alpha/k1",
         [](uint32_t, const Bucket&, uint32_t object, const std::string&) {
             return korvan_delete_objects(&object, 1, nullptr);
         }},
        {"set object access control", true, false, "PUT", "/Alpha/k1?acl",
         [](uint32_t, const Bucket&, uint32_t object, const std::string&) {
             return korvan_set_objects_acp(items, 2, &object, 1, nullptr);
         }},
    };
    TempDir local;
    const std::string file = local / "f1";
    // The temporary stream closes at the end of the statement, so the file is complete before an
    // upload reads it.
    std::ofstream(file) << "content";
    RawAnswer dropped;
    dropped.drop = true;
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        peer->reset();
        scriptLocations();
        peer->setRoute("GET", "/", {xmlAnswer(200, bucketList({"Alpha"}))}, true);
        peer->setRoute("GET", "/Alpha/", {xmlAnswer(200, objectList("k1"))}, true);
        // The policy and logging routes answer the reads that go with a change, so the lost answer
        // to the change stays the only failure.
        peer->setRoute("GET", "/Alpha/?acl", {xmlAnswer(200, policyAnswerBody())}, true);
        peer->setRoute("GET", "/Alpha/k1?acl", {xmlAnswer(200, policyAnswerBody())}, true);
        peer->setRoute("GET", "/Alpha/?logging",
                       {xmlAnswer(200, std::string("<BucketLoggingStatus ") + kS3Xmlns + "/>")},
                       true);
        // Should the change be sent again, the second one is answered.
        peer->setRoute(c.method, c.path, {dropped, RawAnswer::text(200, "")});
        listBuckets();
        const Bucket alpha = bucketNamed("Alpha");
        uint32_t object = 0;
        if (c.listsObjects) {
            rootContents(alpha.rootFolder);
            ASSERT_TRUE(waitForOperations());
            // The object's id is known only after the listing above has stored it.
            object = childNamed(alpha.rootFolder, "k1");
            ASSERT_NE(object, 0u);
        }
        // The requests made before the change. Their connections are the ones the peer has kept
        // open, and the upload is later compared with them.
        const std::vector<RawRequest> reads = peer->requests();
        ASSERT_FALSE(reads.empty());
        Recorder::instance().clear();

        ASSERT_EQ(c.start(account, alpha, object, file), 0);
        ASSERT_TRUE(waitForOperations());

        // The whole request line is compared, so a read of the same path, which has another
        // method, is not counted as the change.
        const std::string line = std::string(c.method) + " " + c.path + " HTTP/1.1";
        std::vector<RawRequest> changes;
        for (const RawRequest& r : peer->requests()) {
            if (r.requestLine == line)
                changes.push_back(r);
        }
        // Sent exactly once. A repeat could apply the change twice, since the lost answer does not
        // show whether the first attempt took effect.
        EXPECT_EQ(changes.size(), 1u);
        if (c.keptConnection) {
            EXPECT_TRUE(std::any_of(reads.begin(), reads.end(), [&](const RawRequest& r) {
                return !changes.empty() && r.connection == changes[0].connection;
            }));
        } else {
            // Nothing before or after it went on its connection.
            for (const RawRequest& r : peer->requests()) {
                EXPECT_TRUE(changes.empty() || r.seq == changes[0].seq ||
                            r.connection != changes[0].connection)
                    << r.requestLine;
            }
        }
        std::vector<std::string> texts;
        for (const Message& m : Recorder::instance().messages())
            texts.push_back(m.text);
        // The text has to say that the change may have been made, because the library cannot know.
        // It ends with libcurl's own description of an empty reply and the peer's address.
        EXPECT_EQ(texts, std::vector<std::string>{
                             "The answer to a change was lost: the change may have been made. " +
                             std::string(curl_easy_strerror(CURLE_GOT_NOTHING)) +
                             " (127.0.0.1:" + std::to_string(peer->port()) + "). (rarIRA)"});

        // Reads after the change still go out on a kept connection.
        const size_t before = peer->requests().size();
        // The listing afterwards shows that the lost connection did not stop the library from
        // using the others again.
        listBuckets();
        const std::vector<RawRequest> all = peer->requests();
        ASSERT_GT(all.size(), before);
        // The first request after the change. The check above makes sure that it exists.
        const RawRequest& read = all[before];
        EXPECT_EQ(read.requestLine, "GET / HTTP/1.1");
        // The range ends before the read itself, so a match means an earlier request used the same
        // connection.
        EXPECT_TRUE(std::any_of(all.begin(), all.begin() + before, [&](const RawRequest& r) {
            return r.connection == read.connection;
        }));
    }
}

// ---- Kept grants: which entries of a policy no item can show ----

struct KeptCase {
    const char* what;
    const char* grant;
    // True when the entry must be handed back for the next write, false when a public item can
    // show it.
    bool kept;
};

// An entry is left out only if both its grantee and its permission can be expressed as an item. In
// the other rows one of the two is unknown or missing, or the element is no grant at all, and the
// entry has to be retained as text.
TEST(KeptGrants, OnlyEntriesNoItemCanShowAreKeptSelfContained) {
    const KeptCase cases[] = {
        {"user",
         "<Grant><Grantee xsi:type=\"CanonicalUser\"><ID>u</ID></Grantee>"
         "<Permission>READ</Permission></Grant>",
         false},
        {"known group",
         "<Grant><Grantee xsi:type=\"Group\"><URI>"
         "http://acs.amazonaws.com/groups/s3/LogDelivery</URI></Grantee>"
         "<Permission>WRITE</Permission></Grant>",
         false},
        {"e-mail grantee",
         "<Grant><Grantee xsi:type=\"AmazonCustomerByEmail\"><EmailAddress>"
         "a@b.example</EmailAddress></Grantee><Permission>READ</Permission>"
         "</Grant>",
         true},
        {"unknown group",
         "<Grant><Grantee xsi:type=\"Group\"><URI>urn:other</URI></Grantee>"
         "<Permission>READ</Permission></Grant>",
         true},
        {"unknown permission",
         "<Grant><Grantee xsi:type=\"CanonicalUser\"><ID>u</ID>"
         "</Grantee><Permission>READ_ALL</Permission></Grant>",
         true},
        {"no permission",
         "<Grant><Grantee xsi:type=\"CanonicalUser\"><ID>u</ID></Grantee>"
         "</Grant>",
         true},
        {"another element", "<Note>kept as well</Note>", true},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row's entry is placed alone in a complete policy, so the result holds either that
        // one entry or nothing. The namespaces are declared on the root element and not on the
        // entry.
        std::string document = std::string("<AccessControlPolicy ") + kS3Xmlns +
                               " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                               "<Owner><ID>o</ID></Owner><AccessControlList>" +
                               c.grant + "</AccessControlList></AccessControlPolicy>";
        std::vector<std::string> kept;
        ASSERT_TRUE(acl_kept_entries(document.data(), document.size(), kept));
        ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
        if (!c.kept)
            continue;
        // The namespaces it uses travel with the entry.
        EXPECT_THAT(kept[0], HasSubstr(kS3Xmlns));
        // The xsi declaration is expected only where the entry uses that prefix. The Note row does
        // not.
        if (std::strstr(c.grant, "xsi:")) {
            EXPECT_THAT(kept[0],
                        HasSubstr("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""));
        }
    }
    std::vector<std::string> kept;
    // The six characters of the text are no XML document, so the function reports failure instead
    // of an empty result that would look like a policy with nothing to keep.
    EXPECT_FALSE(acl_kept_entries("no xml", 6, kept));
}

// ---- Delete hooks of the storage tables ----

class StorageTables : public ::testing::Test {
  protected:
    // No endpoint or account is set, because these tests work on the store directly and send no
    // request.
    void SetUp() override { ASSERT_EQ(initLibrary(), 0); }
    void TearDown() override { korvan_shutdown(); }

    // A folder or object under parent, whose child set is made for folders.
    uint32_t add(uint32_t parent, int kind) {
        // Builds the record by hand and inserts it as a listing would. The id is read before the
        // insert, and the record is not touched afterwards.
        KorvanRecord* record = record_new(KorvanTableObjects);
        record_set_ref(record, KorvanAttrParent, parent);
        record_set_ref(record, KorvanAttrBucket, 1);
        record_set_int(record, KorvanAttrKind, kind);
        record_set_string(record, KorvanAttrKey, "k");
        uint32_t id = record->id;
        EXPECT_EQ(store_insert(record, nullptr), 0);
        // A folder needs a child set before other records can be placed under it. An object, kind
        // 1, has none.
        if (kind == 0) {
            EXPECT_EQ(store_create_child_set(KorvanTableObjects, id), 0);
        }
        return id;
    }
    bool exists(uint32_t id) {
        // The lock covers the lookup. The record found is not used after it is released; only the
        // result code leaves this function.
        StoreLock guard;
        StoredRecord* record = nullptr;
        return store_find(KorvanTableObjects, id, &record) == 0;
    }
};

// The tree is root, folder A, folder B and one object. Deleting the object empties B, which is
// then removed, and that may empty A in turn. The climb stops at the first folder that still has a
// child, and at the root in any case.
TEST_F(StorageTables, DeletingTheLastObjectRemovesEmptiedFoldersButNeverTheRoot) {
    struct Case {
        const char* what;
        // With a second object in A, removing B does not empty A, so the climb ends there.
        bool siblingOfB; // another object beside folder B in folder A
        bool bGone, aGone;
    } cases[] = {
        {"both folders emptied", false, true, true},
        {"the upper folder keeps a child", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t root = add(0, 0);
        uint32_t a = add(root, 0);
        uint32_t b = add(a, 0);
        uint32_t object = add(b, 1);
        if (c.siblingOfB)
            add(a, 1);
        Recorder::instance().clear();
        int tag = 0;
        ASSERT_EQ(store_delete(KorvanTableObjects, object, &tag), 0);
        EXPECT_EQ(exists(b), !c.bGone);
        EXPECT_EQ(exists(a), !c.aGone);
        EXPECT_TRUE(exists(root));
        // One notification for the whole chain, naming the lowest folder that is left: the root
        // when A went too, otherwise A. Folders that are already gone are not announced.
        EXPECT_EQ(
            Recorder::instance().notifications(),
            (std::vector<Notification>{{KorvanNotifyObjectListChanged, c.aGone ? root : a, &tag}}));
    }
}

TEST_F(StorageTables, ABucketTakesItsRootFolderAndTreeWithIt) {
    uint32_t account = 0;
    ASSERT_EQ(korvan_account_add(&account, "A", "AK", "SK", 1, nullptr), 0);
    // The set that holds the account's buckets is made here so that the bucket inserted below has
    // a place to go.
    ASSERT_EQ(store_create_child_set(KorvanTableBuckets, account), 0);
    uint32_t root = add(0, 0);
    uint32_t folder = add(root, 0);
    uint32_t object = add(folder, 1);
    KorvanRecord* bucket = record_new(KorvanTableBuckets);
    record_set_ref(bucket, KorvanAttrAccount, account);
    // This reference is what leads from the bucket to its tree when the bucket is deleted.
    record_set_ref(bucket, KorvanAttrRootFolder, root);
    uint32_t bucketId = bucket->id;
    ASSERT_EQ(store_insert(bucket, nullptr), 0);

    ASSERT_EQ(store_delete(KorvanTableBuckets, bucketId, nullptr), 0);
    // All three levels must be gone, which shows that the deletion goes down through the folders
    // and does not stop at the root.
    EXPECT_FALSE(exists(root));
    EXPECT_FALSE(exists(folder));
    EXPECT_FALSE(exists(object));
}

} // namespace
} // namespace korvan::test
