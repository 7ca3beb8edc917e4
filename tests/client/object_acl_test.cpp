// Access control policies of many objects: the merge into granted on all,
// on none or mixed, the resolution of mixed states against one object, and
// reading and writing policies through the public API (moto for the
// service's own policies, a raw peer for owners and failures moto cannot
// give).
#include "s3ops/access_control.h"
#include "storage_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

using namespace korvan::test;

namespace {

// One KorvanACLItem as plain data: type, user ID, and the four states.
struct Grantee {
    int type = KorvanGranteeUser;
    std::string id;
    std::string name;
    // A state is 0 for not granted, 1 for granted and 2 for mixed, meaning granted on some of the
    // objects and not on others. A single object's own policy uses 0 and 1; 2 arises from merging
    // and is taken away again by resolving.
    int read = 0, write = 0, readAcp = 0, writeAcp = 0;

    // Key of a grantee in the comparisons: user "o" gives "0:o". Groups have no ID, so all users
    // come out as "2:" with nothing after the colon. The expected maps below spell these keys out,
    // so they depend on the numeric values of the grantee types.
    std::string who() const { return std::to_string(type) + ":" + id; }
    // One digit per permission in the fixed order read, write, read policy, write policy. "1220"
    // says read is granted, write and reading the policy are mixed, and writing the policy is not
    // granted.
    std::string states() const {
        return std::to_string(read) + std::to_string(write) + std::to_string(readAcp) +
               std::to_string(writeAcp);
    }
};

// Builds a user from a state string such as "1010". The characters are taken as digits without a
// check, so the string needs at least four of them. A name left out, or given as "", becomes the
// ID with "-name" behind it, which gives users a display name without each case spelling one out.
Grantee user(const std::string& id, const std::string& states, const std::string& name = "") {
    Grantee g;
    g.id = id;
    g.name = name.empty() ? id + "-name" : name;
    g.read = states[0] - '0';
    g.write = states[1] - '0';
    g.readAcp = states[2] - '0';
    g.writeAcp = states[3] - '0';
    return g;
}

// Goes through user() to parse the states, then clears the name, because user() would have left
// "-name" for the empty ID.
Grantee group(int type, const std::string& states) {
    Grantee g = user("", states);
    g.type = type;
    g.name.clear();
    return g;
}

// The items of a list, owning their texts.
class Items {
  public:
    Items() = default;
    // Copies the texts with strdup because a KorvanACLItem holds plain pointers, while the
    // grantees passed in are often temporaries that are gone after the constructor. The destructor
    // hands the list to acl_items_clear.
    explicit Items(const std::vector<Grantee>& grantees) {
        for (const Grantee& g : grantees) {
            // Starting from an all-zero item leaves both text pointers null for groups, which
            // granteeOf turns back into empty strings.
            KorvanACLItem item{};
            item.granteeType = g.type;
            if (g.type == KorvanGranteeUser) {
                item.id = strdup(g.id.c_str());
                item.displayName = strdup(g.name.c_str());
            }
            item.read = g.read;
            item.write = g.write;
            item.readAcp = g.readAcp;
            item.writeAcp = g.writeAcp;
            items.push_back(item);
        }
    }
    ~Items() { acl_items_clear(items); }
    // A copy would hold the same text pointers, and both destructors would clear them.
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;

    std::vector<KorvanACLItem> items;
};

// The way back from an item to plain data. Null texts become "", since a std::string must not be
// built from a null pointer. The texts are copied, so the result stays usable after the item's
// list is cleared or the callback that delivered it has returned.
Grantee granteeOf(const KorvanACLItem& item) {
    Grantee g;
    g.type = item.granteeType;
    g.id = item.id ? item.id : "";
    g.name = item.displayName ? item.displayName : "";
    g.read = item.read;
    g.write = item.write;
    g.readAcp = item.readAcp;
    g.writeAcp = item.writeAcp;
    return g;
}

// grantee -> states, so that lists compare whatever their order.
using Merged = std::map<std::string, std::string>;

// Names take no part in the comparison; which name a user keeps has its own test. Should a grantee
// occur twice in the list, the later states stand in the map.
Merged mergedOf(const KorvanACLItem* items, size_t count) {
    Merged merged;
    for (size_t i = 0; i < count; ++i) {
        Grantee g = granteeOf(items[i]);
        merged[g.who()] = g.states();
    }
    return merged;
}

struct MergeCase {
    const char* name;
    std::vector<std::vector<Grantee>> objects;
    Merged merged;
};

// In the case of differing permissions, u has "1100", "1010" and "1000": read is on all three
// objects and stays 1, write and reading the policy are each on one and become 2, writing the
// policy is on none and stays 0, giving "1220". The log group has "0110" on two of three, so both
// its grants turn mixed: "0220".
TEST(AclMerge, GrantedOnAllNoneOrMixedWhateverTheOrder) {
    const int all = KorvanGranteeAllUsers;
    const int logs = KorvanGranteeLogDelivery;
    const MergeCase cases[] = {
        {"read for all users on one of two",
         {{user("o", "1111"), group(all, "1000")}, {user("o", "1111")}},
         {{"0:o", "1111"}, {"2:", "2000"}}},
        {"granted on all", {{group(all, "1000")}, {group(all, "1000")}}, {{"2:", "1000"}}},
        {"granted on none", {{user("o", "1111")}, {user("o", "1111")}}, {{"0:o", "1111"}}},
        {"two owners with full control of their own object",
         {{user("a", "1111")}, {user("b", "1111")}},
         {{"0:a", "2222"}, {"0:b", "2222"}}},
        {"some permissions differ",
         {{user("u", "1100"), group(logs, "0110")},
          {user("u", "1010"), group(logs, "0110")},
          {user("u", "1000")}},
         {{"0:u", "1220"}, {"3:", "0220"}}},
        {"one object", {{user("u", "1010"), group(all, "1000")}}, {{"0:u", "1010"}, {"2:", "1000"}}},
        {"objects without grants", {{}, {user("u", "0001")}}, {{"0:u", "0002"}}},
    };
    for (const MergeCase& c : cases) {
        // The indexes start in ascending order because next_permutation stops when it wraps round
        // to that order; from any other start some orders would be left out. Three objects give
        // six runs, and the do loop gives a single object its one run.
        std::vector<size_t> order(c.objects.size());
        std::iota(order.begin(), order.end(), 0);
        do {
            SCOPED_TRACE(std::string(c.name) + ", first object " + std::to_string(order[0]));
            std::vector<KorvanACLItem> merged;
            for (size_t i = 0; i < order.size(); ++i) {
                Items own(c.objects[order[i]]);
                // The second argument is the number of objects merged before this one. The list
                // alone cannot tell that: in the last case an object without grants leaves it
                // empty, yet u's "0001" from the second object must become "0002", as it is
                // missing on the first.
                ASSERT_EQ(acl_merge(merged, i, own.items), 0);
            }
            EXPECT_EQ(mergedOf(merged.data(), merged.size()), c.merged);
            // The merged list is a bare vector without an owner like Items, so its texts are
            // released by hand before the next order starts with a new one.
            acl_items_clear(merged);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// The second object names u differently, but the entry made by the first stays as it was. A
// grantee not seen before is appended, so v stands at index 1 with the name its own object gave.
TEST(AclMerge, AUserKeepsTheNameOfTheFirstObjectThatNamedIt) {
    std::vector<KorvanACLItem> merged;
    Items first({user("u", "1000", "First")});
    Items second({user("u", "1000", "Second"), user("v", "0100", "Vee")});
    ASSERT_EQ(acl_merge(merged, 0, first.items), 0);
    ASSERT_EQ(acl_merge(merged, 1, second.items), 0);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_STREQ(merged[0].displayName, "First");
    EXPECT_STREQ(merged[1].displayName, "Vee");
    acl_items_clear(merged);
}

struct ResolveCase {
    const char* name;
    std::vector<Grantee> own;
    Merged resolved;
};

// A desired 0 or 1 stands whatever the object has, and a 2 takes the object's own state. For all
// users, desired "2010" against an own "1100" gives "1010": read is taken over, write is withdrawn
// and reading the policy is added. Where the object lacks the grantee, its own state counts as 0,
// giving "0010".
TEST(AclResolve, MixedStatesTakeTheObjectsOwn) {
    Items desired({user("o", "1111"), group(KorvanGranteeAllUsers, "2010"),
                   group(KorvanGranteeAuthenticatedUsers, "2222"), user("x", "0000")});
    const ResolveCase cases[] = {
        {"an object granting all users read",
         {user("o", "1111"), group(KorvanGranteeAllUsers, "1100")},
         {{"0:o", "1111"}, {"2:", "1010"}, {"1:", "0000"}, {"0:x", "0000"}}},
        {"an object without those grantees",
         {user("o", "1000")},
         {{"0:o", "1111"}, {"2:", "0010"}, {"1:", "0000"}, {"0:x", "0000"}}},
        {"an object with every grant",
         {group(KorvanGranteeAuthenticatedUsers, "1111"), user("x", "1111")},
         {{"0:o", "1111"}, {"2:", "0010"}, {"1:", "1111"}, {"0:x", "0000"}}},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Items own(c.own);
        std::vector<KorvanACLItem> resolved;
        // The same desired list serves all the cases, so resolving has to leave it as it is and
        // put its answer into a separate list. Grantees that end with no permission stay in that
        // list as "0000".
        ASSERT_EQ(acl_resolve(resolved, desired.items.data(), desired.items.size(), own.items), 0);
        EXPECT_EQ(mergedOf(resolved.data(), resolved.size()), c.resolved);
        acl_items_clear(resolved);
    }
}

// The results of the policy reads, copied out of the callback.
struct Delivered {
    int kind;
    uint32_t activityId;
    std::vector<Grantee> items;
};

class PolicyResults {
  public:
    // Installs itself as the recorder's result callback. The lambda keeps a pointer to this
    // object, which therefore has to live as long as the callback can be called.
    void watch() {
        Recorder::instance().onResult = [this](int kind, void* data, size_t count) {
            // Other kinds of result are left alone, because the data pointer is read as an array
            // of KorvanACLItem just for these two.
            if (kind != KorvanResultObjectGrants && kind != KorvanResultObjectGrantsFinal)
                return;
            Delivered d{kind, 0, {}};
            auto* items = static_cast<const KorvanACLItem*>(data);
            for (size_t i = 0; i < count; ++i)
                d.items.push_back(granteeOf(items[i]));
            std::lock_guard<std::mutex> guard(lock_);
            delivered_.push_back(d);
        };
    }
    // Returns a copy made under the lock, so a test can walk through the results while further
    // ones may still arrive.
    std::vector<Delivered> all() {
        std::lock_guard<std::mutex> guard(lock_);
        return delivered_;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        delivered_.clear();
    }
    // Takes no lock of its own because all() does; locking here as well would make the thread wait
    // for itself, since std::mutex is not recursive.
    size_t finals() {
        size_t n = 0;
        for (const Delivered& d : all())
            n += d.kind == KorvanResultObjectGrantsFinal;
        return n;
    }

  private:
    std::mutex lock_;
    std::vector<Delivered> delivered_;
};

Merged mergedOf(const std::vector<Grantee>& grantees) {
    Merged merged;
    for (const Grantee& g : grantees)
        merged[g.who()] = g.states();
    return merged;
}

class ObjectPolicies : public StorageTest {
  protected:
    void SetUp() override {
        StorageTest::SetUp();
        results.watch();
    }

    // The merged policy of the ids, once the read has ended.
    std::vector<Delivered> read(const std::vector<uint32_t>& ids) {
        // Both are emptied before the read starts, so what is returned, and the messages checked
        // afterwards, belong to this read and not to an earlier one.
        results.clear();
        Recorder::instance().clear();
        EXPECT_EQ(korvan_get_objects_acp(ids.data(), ids.size(), nullptr), 0);
        EXPECT_TRUE(waitForOperations());
        return results.all();
    }

    PolicyResults results;
};

TEST_F(ObjectPolicies, MergesTheObjectsAndWritesBackEachOnesOwnState) {
    Bucket bucket = makeBucket("policies");
    ASSERT_TRUE(direct->put(bucket.name, "public", "p", {}, KorvanCannedACLPublicRead));
    ASSERT_TRUE(direct->put(bucket.name, "private", "q", {}, KorvanCannedACLPrivate));
    ASSERT_TRUE(direct->put(bucket.name, "f/inside", "r", {}, KorvanCannedACLPublicRead));
    // The root has to be listed first, since child() finds IDs among the records that the listing
    // put into the store.
    list(bucket.root);
    const uint32_t open = child(bucket.root, "public");
    const uint32_t closed = child(bucket.root, "private");
    const uint32_t folder = child(bucket.root, "f/");

    // A merge made while another is handed over goes out with the next one:
    // one to three merges so far, the last as the final one, then the final.
    std::vector<Delivered> got = read({open, closed, folder});
    // At least one merge and the final list. The lower bound also keeps got.size() - 2 below from
    // wrapping around.
    ASSERT_GE(got.size(), 2u);
    ASSERT_LE(got.size(), 4u);
    for (size_t i = 0; i + 1 < got.size(); ++i)
        EXPECT_EQ(got[i].kind, KorvanResultObjectGrants);
    EXPECT_EQ(got.back().kind, KorvanResultObjectGrantsFinal);
    EXPECT_EQ(mergedOf(got[got.size() - 2].items), mergedOf(got.back().items));
    Merged merged = mergedOf(got.back().items);
    // Checked before the lookups, because operator[] on the map adds an empty entry for a key that
    // is missing.
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged["2:"], "2000"); // all users read on two of three
    // The owner's ID is chosen by moto and not known in advance. All three objects belong to the
    // same owner, so the merged list has one user, with full control on every object.
    std::string owner;
    for (const Grantee& g : got.back().items) {
        if (g.type == KorvanGranteeUser)
            owner = g.id;
    }
    EXPECT_EQ(merged["0:" + owner], "1111");
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];

    // Back with all users' read left mixed and authenticated users' read
    // added: each object is written with its own all-users state, as the
    // bodies the peer received show.
    std::vector<Grantee> desired = got.back().items;
    desired.push_back(group(KorvanGranteeAuthenticatedUsers, "1000"));
    Items items(desired);
    const std::vector<uint32_t> ids = {open, closed, folder};
    // The peer keeps earlier requests in its list, so the PUTs of this write are picked out by
    // their sequence numbers from here on.
    const int before = static_cast<int>(peer->requests().size());
    results.clear();
    ASSERT_EQ(korvan_set_objects_acp(items.items.data(), items.items.size(), ids.data(),
                                     ids.size(), nullptr),
              0);
    // The final list comes from the read that follows the write. Results were cleared just before,
    // so the count of one cannot be met by the first read's final list.
    ASSERT_TRUE(Recorder::instance().waitFor([&] { return results.finals() == 1; }));
    ASSERT_TRUE(waitForOperations());
    std::map<std::string, std::string> written;
    for (const MotoRequest& request : peer->requests()) {
        if (request.seq >= before && request.method == "PUT") {
            EXPECT_EQ(request.signature, "ok");
            written[request.path] = request.body;
        }
    }
    ASSERT_EQ(written.size(), 3u);
    for (const auto& [path, body] : written) {
        SCOPED_TRACE(path);
        // The mixed read of all users resolves to 1 for "public" and for the object inside the
        // folder, and to 0 for "private", whose body must not name the group.
        bool isPublic = path != "/private?acl";
        EXPECT_NE(body.find("<Owner><ID>" + owner + "</ID>"), std::string::npos) << body;
        EXPECT_NE(body.find("FULL_CONTROL"), std::string::npos) << body;
        EXPECT_EQ(body.find("groups/global/AllUsers") != std::string::npos, isPublic) << body;
        EXPECT_NE(body.find("groups/global/AuthenticatedUsers"), std::string::npos) << body;
    }
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

// An empty bucket has no policy to merge, so no list of a merge so far is expected, just the final
// one. That is how a caller learns the read has ended with nothing.
TEST_F(ObjectPolicies, NothingGatheredGivesOneEmptyFinalList) {
    Bucket bucket = makeBucket("empty");
    std::vector<Delivered> got = read({bucket.root});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, KorvanResultObjectGrantsFinal);
    EXPECT_TRUE(got[0].items.empty());
}

// A policy document as the service sends it.
std::string policyOf(const std::string& owner, const std::vector<std::string>& grants) {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<AccessControlPolicy xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                       "<Owner><ID>" + owner + "</ID><DisplayName>" + owner +
                       " name</DisplayName></Owner><AccessControlList>";
    for (const std::string& grant : grants)
        body += grant;
    return body + "</AccessControlList></AccessControlPolicy>";
}

// One grant carries one permission. FULL_CONTROL covers all four states: an owner granted it on
// one of two objects merges as "2222".
std::string userGrant(const std::string& id, const std::string& permission) {
    return "<Grant><Grantee xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:type=\"CanonicalUser\"><ID>" + id + "</ID><DisplayName>" + id +
           " name</DisplayName></Grantee><Permission>" + permission + "</Permission></Grant>";
}

std::string groupGrant(const std::string& uri, const std::string& permission) {
    return "<Grant><Grantee xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:type=\"Group\"><URI>" + uri + "</URI></Grantee><Permission>" + permission +
           "</Permission></Grant>";
}

const char* const kAllUsers = "http://acs.amazonaws.com/groups/global/AllUsers";
const char* const kLogDelivery = "http://acs.amazonaws.com/groups/s3/LogDelivery";

std::string listingOf(const std::vector<std::string>& keys) {
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                       "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                       "<Name>owners</Name><IsTruncated>false</IsTruncated>";
    for (const std::string& key : keys)
        body += "<Contents><Key>" + key + "</Key><LastModified>2008-05-06T14:07:03.000Z"
                "</LastModified><ETag>&quot;e&quot;</ETag><Size>1</Size></Contents>";
    return body + "</ListBucketResult>";
}

class ObjectPolicyWrites : public RawStorageTest {
  protected:
    void SetUp() override {
        RawStorageTest::SetUp();
        results.watch();
    }
    PolicyResults results;
};

TEST_F(ObjectPolicyWrites, EachObjectKeepsItsOwnerAndNothingIsWrittenAfterAFailedRead) {
    Bucket bucket = insertBucket("owners");
    raw->setRoute("GET", "/",
                  {RawAnswer::text(200, listingOf({"a", "b", "c"}), "application/xml")}, true);
    auto xml = [](const std::string& body) { return RawAnswer::text(200, body, "application/xml"); };
    raw->setRoute("GET", "/a?acl",
                  {xml(policyOf("ownerA", {userGrant("ownerA", "FULL_CONTROL"),
                                           groupGrant(kAllUsers, "READ")}))},
                  true);
    raw->setRoute("GET", "/b?acl",
                  {xml(policyOf("ownerB", {userGrant("ownerB", "FULL_CONTROL"),
                                           groupGrant(kLogDelivery, "WRITE")}))},
                  true);
    raw->setRoute("GET", "/c?acl",
                  {RawAnswer::text(403,
                                   "<Error><Code>AccessDenied</Code><Message>Access Denied"
                                   "</Message></Error>",
                                   "application/xml")},
                  true);
    raw->setRoute("PUT", "/a?acl", {RawAnswer::text(200, "")}, true);
    raw->setRoute("PUT", "/b?acl", {RawAnswer::text(200, "")}, true);
    // c would accept a policy too, so when no PUT for it shows up, that is the program's own
    // decision and not the result of a refusing peer.
    raw->setRoute("PUT", "/c?acl", {RawAnswer::text(200, "")}, true);
    list(bucket.root);
    const std::vector<uint32_t> ids = {child(bucket.root, "a"), child(bucket.root, "b"),
                                       child(bucket.root, "c")};

    // c cannot be read: the list of a and b comes, but never as final.
    ASSERT_EQ(korvan_get_objects_acp(ids.data(), ids.size(), nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    std::vector<Delivered> got = results.all();
    // The policies of a and b may be handed over in one merge or in two, depending on timing. The
    // last one holds both in either case.
    ASSERT_GE(got.size(), 1u);
    ASSERT_LE(got.size(), 2u);
    for (const Delivered& d : got)
        EXPECT_EQ(d.kind, KorvanResultObjectGrants);
    // Mixed is counted against the two objects that were read. Each grant here is on one of them:
    // a full control gives "2222", read for all users "2000" and write for log delivery "0200".
    const Merged partial = {{"0:ownerA", "2222"}, {"0:ownerB", "2222"}, {"2:", "2000"},
                            {"3:", "0200"}};
    EXPECT_EQ(mergedOf(got.back().items), partial);
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{
                                  "Access Denied",
                                  "The access control policies of 1 of 3 objects were not read."}));

    // Written back with every mixed state and authenticated users' read.
    std::vector<Grantee> desired = got.back().items;
    desired.push_back(group(KorvanGranteeAuthenticatedUsers, "1000"));
    Items items(desired);
    const size_t before = raw->requests().size();
    Recorder::instance().clear();
    results.clear();
    ASSERT_EQ(korvan_set_objects_acp(items.items.data(), items.items.size(), ids.data(),
                                     ids.size(), nullptr),
              0);
    ASSERT_TRUE(waitForOperations());
    std::map<std::string, std::string> written;
    for (const RawRequest& request : raw->requests()) {
        if (request.seq >= static_cast<int>(before) && request.method == "PUT")
            written[request.target] = request.body;
    }
    // Mixed states can only be resolved against the object's own policy, and c's cannot be read.
    // It is left out instead of being written with a guess.
    ASSERT_EQ(written.size(), 2u) << "no policy may be written to c";
    // Taking two references in turn is fine even though operator[] may insert: a std::map does not
    // move its entries.
    const std::string& a = written["/a?acl"];
    const std::string& b = written["/b?acl"];
    EXPECT_NE(a.find("<Owner><ID>ownerA</ID>"), std::string::npos) << a;
    EXPECT_NE(a.find("FULL_CONTROL"), std::string::npos) << a;
    EXPECT_NE(a.find(kAllUsers), std::string::npos) << a;
    EXPECT_NE(a.find("AuthenticatedUsers"), std::string::npos) << a;
    // ownerB is mixed in the desired list and has nothing on a, so it resolves to "0000". A
    // grantee without permissions does not appear in the body.
    EXPECT_EQ(a.find("ownerB"), std::string::npos) << a;
    EXPECT_EQ(a.find("LogDelivery"), std::string::npos) << a;
    EXPECT_NE(b.find("<Owner><ID>ownerB</ID>"), std::string::npos) << b;
    EXPECT_NE(b.find(kLogDelivery), std::string::npos) << b;
    EXPECT_NE(b.find("AuthenticatedUsers"), std::string::npos) << b;
    EXPECT_EQ(b.find("ownerA"), std::string::npos) << b;
    // The search cannot be met by the authenticated users' group, as "AllUsers" is not part of
    // "AuthenticatedUsers".
    EXPECT_EQ(b.find("AllUsers"), std::string::npos) << b;
    // The read that follows the write still cannot read c: no final list.
    EXPECT_EQ(results.finals(), 0u);
}

// A host that holds the hand-over of the merge so far (as the program does
// until its own thread takes it) does not hold back the reads: while the
// first merge waits, every other object of the batch is read.
TEST_F(ObjectPolicyWrites, AHeldResultDoesNotHoldBackTheOtherReads) {
    Bucket bucket = insertBucket("owners");
    std::vector<std::string> keys;
    for (int i = 0; i < 9; ++i)
        keys.push_back("k" + std::to_string(i));
    raw->setRoute("GET", "/", {RawAnswer::text(200, listingOf(keys), "application/xml")}, true);
    for (const std::string& key : keys)
        raw->setRoute("GET", "/" + key + "?acl",
                      {RawAnswer::text(200, policyOf("ownerA", {userGrant("ownerA", "FULL_CONTROL")}),
                                       "application/xml")},
                      true);
    list(bucket.root);
    std::vector<uint32_t> ids;
    for (const std::string& key : keys)
        ids.push_back(child(bucket.root, key));
    const size_t before = raw->requests().size();

    std::mutex lock;
    bool held = false;
    size_t readWhileHeld = 0;
    Recorder::instance().onResult = [&](int kind, void*, size_t) {
        {
            // The lock covers just the choice of the one call that will wait. It is released
            // before the waiting starts, so another result arriving meanwhile can look at the flag
            // and return.
            std::lock_guard<std::mutex> guard(lock);
            if (kind != KorvanResultObjectGrants || held)
                return;
            held = true;
        }
        // Waits until every policy was asked for, or gives up.
        auto policyReads = [&] {
            size_t reads = 0;
            for (const RawRequest& request : raw->requests()) {
                const std::string& target = request.target;
                // Counts requests made since the listing whose target ends in "?acl". The length
                // test comes first because size() - 4 would wrap around for a shorter target.
                reads += request.seq >= static_cast<int>(before) && target.size() > 4 &&
                         target.compare(target.size() - 4, 4, "?acl") == 0;
            }
            return reads;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits for one request more than there are now, in steps of 200 ms, and counts again. If
        // the reads really are held back, the loop ends after 20 seconds and the test fails on the
        // count instead of hanging.
        while ((readWhileHeld = policyReads()) < keys.size() &&
               std::chrono::steady_clock::now() < deadline)
            raw->waitForRequests(raw->requests().size() + 1, std::chrono::milliseconds(200));
    };
    ASSERT_EQ(korvan_get_objects_acp(ids.data(), ids.size(), nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    // The callback refers to local variables of this test, so it is taken out before they go out
    // of scope.
    Recorder::instance().onResult = nullptr;
    EXPECT_EQ(readWhileHeld, keys.size());
    EXPECT_TRUE(messageTexts().empty()) << messageTexts()[0];
}

} // namespace
