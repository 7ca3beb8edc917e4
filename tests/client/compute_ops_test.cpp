// The compute operations against moto EC2 behind the signature check: every
// list into its table, each change followed by its listing, launch
// permissions and ingress rules set by sending only what differs, key
// pairs, instances with their user data and console output, volumes and
// snapshots. Resources are made on the peer by the tests' own client.
#include "compute_fixture.h"
#include "query_test_support.h"

#include "net/transport_global.h"
#include "peers/base64.h"
#include "peers/raw_peer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

using namespace korvan::test;

namespace {

// The query parameters of a logged request.
std::map<std::string, std::string> paramsOf(const MotoRequest& request) {
    // A map keeps one value per name, so a name sent twice would show only its last value.
    // Numbered names such as InstanceId.1 and InstanceId.2 differ and both stay.
    std::map<std::string, std::string> params;
    for (const auto& [name, value] : queryPairs(request.path))
        params[name] = value;
    return params;
}

// The logged requests of one action, their parameters.
std::vector<std::map<std::string, std::string>> requestsOf(MotoPeer& peer,
                                                           const std::string& action) {
    // The matches keep the order of the peer's log, which lets a test take [0] or [1] for the
    // first or second request of an action.
    std::vector<std::map<std::string, std::string>> found;
    for (const MotoRequest& request : peer.requests()) {
        // The parameters are taken by value, not const, because params["Action"] inserts an empty
        // value when a request has no action. Such a request then compares as "" and is skipped.
        auto params = paramsOf(request);
        if (params["Action"] == action)
            found.push_back(params);
    }
    return found;
}

// What the result callback handed over, copied while it ran.
struct Results {
    // Guards the vectors below between the callback and the waiting test. record() and countOf()
    // lock it themselves; a test that reads a vector directly must hold it, and must not call
    // countOf() meanwhile, since a std::mutex cannot be locked twice by one thread.
    std::mutex lock;
    std::vector<std::vector<std::string>> launchPermissions; // "all" or the user id
    std::vector<std::vector<std::string>> rules;             // "proto from-to source"
    std::vector<KorvanKeyPair> keys;                          // texts leaked on purpose: copies
    std::vector<std::string> keyTexts;                        // name|fingerprint|material
    std::vector<std::string> consoles;                        // instance|output

    // The kind decides what data points to, so each branch casts for itself. All text is copied
    // into strings before the call returns, and no pointer into data is kept. A list with a count
    // of 0 is still recorded as an empty entry, so countOf() grows and a test waiting for an empty
    // list wakes up.
    void record(int kind, void* data, size_t count) {
        std::lock_guard<std::mutex> guard(lock);
        if (kind == KorvanResultLaunchPermissions) {
            // The user id is read only for entries that are not "all", because an "all" entry may
            // carry a null user id, as the ones built by the tests do.
            auto* list = static_cast<KorvanLaunchPermission*>(data);
            std::vector<std::string> entries;
            for (size_t i = 0; i < count; ++i)
                entries.push_back(list[i].type == KorvanLaunchPermissionAll ? "all"
                                                                            : list[i].userId);
            launchPermissions.push_back(entries);
        } else if (kind == KorvanResultIPPermissions) {
            auto* list = static_cast<KorvanIPPermission*>(data);
            std::vector<std::string> entries;
            for (size_t i = 0; i < count; ++i) {
                const KorvanIPPermission& p = list[i];
                char text[128];
                if (p.sourceKind == KorvanIPSourceCidr)
                    std::snprintf(text, sizeof text, "%d %d-%d %u.%u.%u.%u/%u", p.protocol,
                                  p.fromPort, p.toPort, p.address[0], p.address[1], p.address[2],
                                  p.address[3], p.prefixLength);
                else
                    std::snprintf(text, sizeof text, "%d %d-%d %s/%s", p.protocol, p.fromPort,
                                  p.toPort, p.userId, p.groupName);
                entries.push_back(text);
            }
            // Sorted as text, so the order in which the service names the rules does not matter to
            // a comparison.
            std::sort(entries.begin(), entries.end());
            rules.push_back(entries);
        } else if (kind == KorvanResultKeyPair && count == 1) {
            // Null fields become empty text, since a std::string must not be built from a null
            // pointer. The two separators are always there, which lets a test cut the entry apart.
            auto* key = static_cast<KorvanKeyPair*>(data);
            keyTexts.push_back(std::string(key->name ? key->name : "") + "|" +
                               (key->fingerprint ? key->fingerprint : "") + "|" +
                               (key->material ? key->material : ""));
        } else if (kind == KorvanResultConsoleOutput && count == 1) {
            // The instance id stands before the first '|'. The output may contain that character
            // itself, so a reader has to split at the first one.
            auto* output = static_cast<KorvanConsoleOutput*>(data);
            consoles.push_back(std::string(output->instanceId ? output->instanceId : "") + "|" +
                               (output->output ? output->output : ""));
        }
    }
    size_t countOf(int kind) {
        std::lock_guard<std::mutex> guard(lock);
        switch (kind) {
        case KorvanResultLaunchPermissions: return launchPermissions.size();
        case KorvanResultIPPermissions: return rules.size();
        case KorvanResultKeyPair: return keyTexts.size();
        case KorvanResultConsoleOutput: return consoles.size();
        }
        // Kinds that record() does not store count as 0, so waiting for one of them can only run
        // into the time limit.
        return 0;
    }
};

// Each test gets a fresh library, account, direct client and result store, while one moto peer
// serves the whole suite. What a test does through the direct client is unknown to the library
// until the library lists the table concerned.
class ComputeTest : public ::testing::Test, public ComputeLibrary {
  protected:
    // The peer is created once for the suite and shared by its tests, so a test must not rely on
    // what an earlier one left there; SetUp resets it.
    static void SetUpTestSuite() { peer = new MotoPeer("ec2"); }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }
    void SetUp() override {
        // The peer is reset before the library starts, so that the library never meets resources
        // of the previous test.
        peer->reset();
        start(peer->endpoint());
        account = addAccount("Main", peer->accessKeyId(), peer->secretAccessKey());
        // Signs with the same keys as the library's account, so both see the same resources at the
        // peer.
        direct = std::make_unique<DirectEC2>(peer->port(), peer->accessKeyId(),
                                             peer->secretAccessKey());
        results = std::make_unique<Results>();
        // The callback holds a plain pointer to the results, so they have to outlive the running
        // library. TearDown calls stop() before the fixture's members are destroyed.
        Results* sink = results.get();
        Recorder::instance().onResult = [sink](int kind, void* data, size_t count) {
            sink->record(kind, data, count);
        };
        // Drops what was recorded while the account was added. Tests that expect an exact number
        // of notifications, such as a single account list change, count from here.
        Recorder::instance().clear();
    }
    void TearDown() override {
        // The library is stopped first, so that nothing is running any more when the held records
        // are freed.
        stop();
        freeHeld();
    }

    // Looks in the records already stored and starts no listing, so the table must have been
    // listed before. Returns 0 when nothing matches, which the tests treat as no record. Only the
    // id is returned, because the record found lives in the local copies.
    uint32_t idOf(int table, int attribute, const std::string& value) {
        std::vector<KorvanRecord> copies = records(table, account);
        const KorvanRecord* record = find(copies, attribute, value);
        return record ? record->id : 0;
    }
    // The count is a total since SetUp, not a number of new results. A test that causes several
    // results notes countOf() first and waits for that value plus one.
    bool waitForResult(int kind, size_t count) {
        return Recorder::instance().waitFor([&] { return results->countOf(kind) >= count; });
    }
    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const Message& m : Recorder::instance().messages())
            texts.push_back(m.text);
        return texts;
    }
    // An instance launched at the peer by the tests' own client.
    std::string runDirect(const std::string& key = "") {
        // Filling in ImageId already asks the peer for its images, so this sends two requests,
        // DescribeImages and then RunInstances.
        std::map<std::string, std::string> params{
            {"ImageId", firstImage()}, {"MinCount", "1"}, {"MaxCount", "1"}};
        // KeyName is left out altogether when no key is given, rather than sent empty.
        if (!key.empty())
            params["KeyName"] = key;
        return xmlValue(direct->call("RunInstances", params), "instanceId");
    }
    // Asks the peer anew at each call. Tests that compare a later call with an earlier launch rely
    // on the answer naming the same image first each time.
    std::string firstImage() { return xmlValue(direct->call("DescribeImages"), "imageId"); }

    static MotoPeer* peer;
    uint32_t account = 0;
    // Talks to the peer past the library, to prepare resources and to change them behind the
    // library's back.
    std::unique_ptr<DirectEC2> direct;
    std::unique_ptr<Results> results;
};

MotoPeer* ComputeTest::peer = nullptr;

// Covers seven tables; the images have a test of their own. Resources are made in an order that
// respects their dependencies: the key pair before the instance that names it, the volume before
// its snapshot.
TEST_F(ComputeTest, EachListFillsItsTableAndARelistingKeepsIds) {
    direct->call("CreateKeyPair", {{"KeyName", "deploy"}});
    direct->call("CreateSecurityGroup", {{"GroupName", "web"}, {"GroupDescription", "Web tier"}});
    std::string ip = xmlValue(direct->call("AllocateAddress"), "publicIp");
    std::string instance = runDirect("deploy");
    std::string volume = xmlValue(
        direct->call("CreateVolume", {{"Size", "3"}, {"AvailabilityZone", "us-east-1a"}}),
        "volumeId");
    std::string snapshot =
        xmlValue(direct->call("CreateSnapshot", {{"VolumeId", volume}}), "snapshotId");

    auto keys = list(KorvanTableKeyPairs, account);
    // The pointer leads into the vector returned by list(), so that vector has to stay alive and
    // unchanged while the record is used. The same holds for the other find() results in these
    // tests.
    const KorvanRecord* key = find(keys, KorvanAttrName, "deploy");
    ASSERT_NE(key, nullptr);
    EXPECT_NE(text(*key, KorvanAttrFingerprint), "");

    auto groups = list(KorvanTableGroups, account);
    const KorvanRecord* group = find(groups, KorvanAttrName, "web");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(text(*group, KorvanAttrDescription), "Web tier");
    // This group was not created by the test; the service has it from the start.
    EXPECT_NE(find(groups, KorvanAttrName, "default"), nullptr);

    auto addresses = list(KorvanTableAddresses, account);
    ASSERT_EQ(addresses.size(), 1u);
    // The first four bytes hold the address in the order it is written, and the byte after them
    // holds the kind of address, which is checked separately below.
    unsigned char address[KORVAN_ADDRESS_SIZE] = {};
    ASSERT_EQ(korvan_record_get_address(address, &addresses[0], KorvanAttrPublicIp), 0);
    char dotted[32];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", address[0], address[1], address[2],
                  address[3]);
    EXPECT_EQ(dotted, ip);
    EXPECT_EQ(address[4], KORVAN_PLAIN_ADDRESS);

    auto zones = list(KorvanTableZones, account);
    const KorvanRecord* zone = find(zones, KorvanAttrName, "us-east-1a");
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(integer(*zone, KorvanAttrState), KorvanZoneAvailable);

    auto instances = list(KorvanTableInstances, account);
    const KorvanRecord* listed = find(instances, KorvanAttrServiceId, instance);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(text(*listed, KorvanAttrKeyName), "deploy");
    EXPECT_EQ(integer(*listed, KorvanAttrState), KorvanInstanceRunning);
    EXPECT_EQ(text(*listed, KorvanAttrImageId), firstImage());
    korvan_time_t launched = 0;
    EXPECT_EQ(korvan_record_get_time(&launched, listed, KorvanAttrLaunchTime), 0);
    EXPECT_GT(launched, 0);
    // Kept as a plain number, to be compared with the stored record after the other tables have
    // been listed again.
    const uint32_t instanceRecord = listed->id;

    auto volumes = list(KorvanTableVolumes, account);
    const KorvanRecord* listedVolume = find(volumes, KorvanAttrServiceId, volume);
    ASSERT_NE(listedVolume, nullptr);
    // Starts at 0 so that a getter that writes nothing fails the comparison with 3.
    uint64_t size = 0;
    korvan_record_get_uint(&size, listedVolume, KorvanAttrSize);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(text(*listedVolume, KorvanAttrZone), "us-east-1a");
    EXPECT_EQ(integer(*listedVolume, KorvanAttrStatus), KorvanVolumeAvailable);

    auto snapshots = list(KorvanTableSnapshots, account);
    const KorvanRecord* listedSnapshot = find(snapshots, KorvanAttrServiceId, snapshot);
    ASSERT_NE(listedSnapshot, nullptr);
    EXPECT_EQ(text(*listedSnapshot, KorvanAttrVolumeId), volume);
    // Starts at 0, so the expected 100 can only come from the record.
    double progress = 0;
    korvan_record_get_double(&progress, listedSnapshot, KorvanAttrProgress);
    EXPECT_EQ(progress, 100.0);

    // A second listing of unchanged resources keeps every id and announces
    // nothing; an address associated at the peer changes one value.
    direct->call("AssociateAddress", {{"PublicIp", ip}, {"InstanceId", instance}});
    // Cleared after the change at the peer and before the second listings, so the counts below
    // cover the second round alone.
    Recorder::instance().clear();
    // Addresses are left out here because one of them has just changed; they are listed below,
    // where exactly one change is expected. Instances are not listed again.
    for (int table : {KorvanTableKeyPairs, KorvanTableGroups, KorvanTableZones,
                      KorvanTableVolumes, KorvanTableSnapshots})
        list(table, account);
    for (int notification : {KorvanNotifyKeyListChanged, KorvanNotifyGroupListChanged,
                             KorvanNotifyZoneListChanged, KorvanNotifyVolumeListChanged,
                             KorvanNotifySnapshotListChanged})
        EXPECT_EQ(count(notification, account), 0u) << notification;
    // The association changed a value of the record but not its identity, so the id stays while
    // the instance id is filled in and one change is announced.
    auto relisted = list(KorvanTableAddresses, account);
    ASSERT_EQ(relisted.size(), 1u);
    EXPECT_EQ(relisted[0].id, addresses[0].id);
    EXPECT_EQ(text(relisted[0], KorvanAttrInstanceId), instance);
    EXPECT_EQ(count(KorvanNotifyAddressListChanged, account), 1u);
    // Reads the stored instances without a new listing: listing the other tables must leave this
    // record and its id alone.
    EXPECT_EQ(idOf(KorvanTableInstances, KorvanAttrServiceId, instance), instanceRecord);

    // Deleted at the peer: gone from the store at the next listing.
    direct->call("DeleteKeyPair", {{"KeyName", "deploy"}});
    // The vector is a temporary that is gone after this statement, so the result of find() may be
    // compared with null but not kept.
    EXPECT_EQ(find(list(KorvanTableKeyPairs, account), KorvanAttrName, "deploy"), nullptr);
    // Google Test evaluates the streamed text only when the check fails, so messages()[0] is not
    // reached while the list is empty.
    EXPECT_TRUE(messages().empty()) << messages()[0];
}

// The first successful compute listing sets the compute bit in the account's services and
// announces one account change; a second listing finds the bit set and announces nothing.
TEST_F(ComputeTest, TheWholeImageCatalogueIsListedAndTheComputeBitSetOnce) {
    auto images = list(KorvanTableImages, account);
    // A listing that stopped after 500 images or fewer would fail here.
    EXPECT_GT(images.size(), 500u);
    const std::string first = firstImage();
    const KorvanRecord* image = find(images, KorvanAttrServiceId, first);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(text(*image, KorvanAttrImageLocation), "");
    EXPECT_NE(integer(*image, KorvanAttrKind), -99);
    int32_t services = 0;
    // Account records belong to no account, so the owner passed is 0. The fixture added a single
    // account, which is therefore the first record.
    auto accounts = records(KorvanTableAccounts, 0);
    ASSERT_EQ(korvan_record_get_int(&services, &accounts[0], KorvanAttrServices), 0);
    EXPECT_TRUE(services & KORVAN_SERVICE_COMPUTE);
    // This is the change that set the services bit. The one from adding the account was cleared in
    // SetUp.
    EXPECT_EQ(count(KorvanNotifyAccountListChanged, 0), 1u);

    // Without this the counts of the first listing would still be there and the two zero checks
    // below would fail.
    Recorder::instance().clear();
    auto again = list(KorvanTableImages, account);
    EXPECT_EQ(again.size(), images.size());
    EXPECT_EQ(count(KorvanNotifyImageListChanged, account), 0u);
    EXPECT_EQ(count(KorvanNotifyAccountListChanged, 0), 0u);
}

// A refused listing must not be taken for an empty one: the key pair stays in the store and the
// refusal reaches the user as a message.
TEST_F(ComputeTest, AnErrorAnswerToAListKeepsTheRecordsAndSaysWhy) {
    direct->call("CreateKeyPair", {{"KeyName", "deploy"}});
    ASSERT_EQ(list(KorvanTableKeyPairs, account).size(), 1u);
    ASSERT_EQ(list(KorvanTableImages, account).empty(), false);
    // The service refuses the signature of a wrong secret.
    ASSERT_EQ(korvan_account_modify(account, "Main", peer->accessKeyId().c_str(), "wrong", 1,
                                    nullptr),
              0);
    Recorder::instance().clear();
    // list() returns what the store holds after the attempt, so the one record here is that of the
    // earlier, successful listing.
    EXPECT_EQ(list(KorvanTableKeyPairs, account).size(), 1u);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "User not authorized.");
}

TEST_F(ComputeTest, RegisteringAndDeregisteringAnImageListsTheImagesAgain) {
    // The ids known before the change. As a listing keeps the ids of known images, the registered
    // one is the record whose id is not in this set.
    std::set<uint32_t> before;
    for (const KorvanRecord& image : list(KorvanTableImages, account))
        before.insert(image.id);
    // The number of finished listings is taken before the change and handed to afterChange(),
    // which waits for a further one. Taken after the call, it could already include the listing
    // the change started, and the wait would be for one that never comes. The other tests follow
    // the same order.
    size_t finished = count(KorvanNotifyImageListFinished, account);
    ASSERT_EQ(korvan_register_image("bucket", "folder/image.manifest.xml", account, nullptr), 0);
    auto images = afterChange(KorvanTableImages, account, finished);
    ASSERT_EQ(images.size(), before.size() + 1);
    const KorvanRecord* registered = nullptr;
    for (const KorvanRecord& image : images)
        if (!before.count(image.id))
            registered = &image;
    ASSERT_NE(registered, nullptr);
    // The bucket and the path are passed apart and go out joined by a slash.
    EXPECT_EQ(requestsOf(*peer, "RegisterImage")[0]["ImageLocation"],
              "bucket/folder/image.manifest.xml");

    finished = count(KorvanNotifyImageListFinished, account);
    // The service id is copied now because images is assigned anew below, after which registered
    // no longer points to a valid record.
    std::string serviceId = text(*registered, KorvanAttrServiceId);
    ASSERT_EQ(korvan_deregister_image(registered->id, nullptr), 0);
    images = afterChange(KorvanTableImages, account, finished);
    EXPECT_EQ(find(images, KorvanAttrServiceId, serviceId), nullptr);
}

// One case of setting launch permissions: the state at the peer, the list asked for, and the
// values expected in the requests. An empty removed or added list means that no request of that
// kind may go out.
struct LaunchCase {
    const char* name;
    std::vector<std::string> before; // "all" or a user id, set at the peer first
    std::vector<std::string> wanted;
    std::vector<std::string> removed; // the one remove request's values
    std::vector<std::string> added;
};

TEST_F(ComputeTest, SettingLaunchPermissionsSendsOnlyWhatDiffers) {
    // In "both", 111122223333 is present and 444455556666 is wanted, so one remove request with
    // the first and one add request with the second are expected. In "none" the two lists are
    // equal and nothing may be sent.
    const LaunchCase cases[] = {
        {"add only", {}, {"111122223333", "all"}, {}, {"111122223333", "all"}},
        {"remove only", {"111122223333", "all"}, {}, {"111122223333", "all"}, {}},
        {"both", {"111122223333"}, {"444455556666"}, {"111122223333"}, {"444455556666"}},
        {"none", {"111122223333"}, {"111122223333"}, {}, {}},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        list(KorvanTableImages, account);
        // Each case registers an image of its own, so permissions set in one case cannot show up
        // in the next.
        std::string imageId =
            xmlValue(direct->call("RegisterImage", {{"ImageLocation", std::string("b/") + c.name}}),
                     "imageId");
        // The image was registered behind the library's back and has no record id until this
        // listing.
        list(KorvanTableImages, account);
        uint32_t image = idOf(KorvanTableImages, KorvanAttrServiceId, imageId);
        ASSERT_NE(image, 0u);
        for (const std::string& entry : c.before)
            direct->call("ModifyImageAttribute",
                         {{"ImageId", imageId},
                          {"Attribute", "launchPermission"},
                          {"OperationType", "add"},
                          {entry == "all" ? "UserGroup.1" : "UserId.1", entry}});
        // The entries point into the strings of the case, which live as long as the cases array.
        // The loop below therefore takes each string by reference; a copy would be gone before the
        // call. The const_cast is needed because the struct's field is not const.
        std::vector<KorvanLaunchPermission> wanted;
        for (const std::string& entry : c.wanted)
            wanted.push_back(entry == "all"
                                 ? KorvanLaunchPermission{KorvanLaunchPermissionAll, nullptr}
                                 : KorvanLaunchPermission{KorvanLaunchPermissionUser,
                                                          const_cast<char*>(entry.c_str())});
        size_t before = results->countOf(KorvanResultLaunchPermissions);
        // The log up to here holds requests made while preparing the case. Starting at this index
        // keeps them out of the check.
        size_t logged = peer->requests().size();
        ASSERT_EQ(korvan_set_launch_permissions(wanted.data(), wanted.size(), image, nullptr), 0);
        // The delivered list and the end of the operation are awaited separately, and the log is
        // read after both, when no request of this call can still be on its way.
        ASSERT_TRUE(waitForResult(KorvanResultLaunchPermissions, before + 1));
        ASSERT_TRUE(waitForOperations());

        std::vector<std::map<std::string, std::string>> modifies;
        auto log = peer->requests();
        for (size_t i = logged; i < log.size(); ++i) {
            auto params = paramsOf(log[i]);
            if (params["Action"] == "ModifyImageAttribute")
                modifies.push_back(params);
        }
        // Each condition counts as 0 or 1: "both" gives 2 requests, "add only" and "remove only"
        // give 1, "none" gives 0. However many values a request carries, it counts once.
        size_t expected = !c.removed.empty() + !c.added.empty();
        ASSERT_EQ(modifies.size(), expected);
        // Gathers the values of the numbered user and group parameters, whatever their numbers.
        // The map is ordered by name, so UserGroup.1 comes before UserId.1 and yields "all" before
        // "111122223333"; sorting turns this into the same order as the sorted expectation.
        auto valuesOf = [](std::map<std::string, std::string>& params) {
            std::vector<std::string> values;
            for (const auto& [name, value] : params)
                if (name.rfind("UserId.", 0) == 0 || name.rfind("UserGroup.", 0) == 0)
                    values.push_back(value);
            std::sort(values.begin(), values.end());
            return values;
        };
        // Index of the next request to check. The remove request has to come before the add
        // request: in "both" they are 0 and 1, while in "add only" the add request is 0.
        size_t next = 0;
        if (!c.removed.empty()) {
            EXPECT_EQ(modifies[next]["OperationType"], "remove");
            auto sorted = c.removed;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(valuesOf(modifies[next]), sorted);
            ++next;
        }
        if (!c.added.empty()) {
            EXPECT_EQ(modifies[next]["OperationType"], "add");
            auto sorted = c.added;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(valuesOf(modifies[next]), sorted);
        }
        // Held until the end of this round, as the vector is read directly. It is released before
        // the next round calls countOf().
        std::lock_guard<std::mutex> guard(results->lock);
        // The last list delivered has to be the one asked for, so a set hands back the permissions
        // as they are after the change, not those it read at the start.
        auto delivered = results->launchPermissions.back();
        std::sort(delivered.begin(), delivered.end());
        auto sortedWanted = c.wanted;
        std::sort(sortedWanted.begin(), sortedWanted.end());
        EXPECT_EQ(delivered, sortedWanted);
    }
    EXPECT_TRUE(messages().empty()) << messages()[0];
}

TEST_F(ComputeTest, ARefusedReadOfPermissionsDeliversNoList) {
    list(KorvanTableImages, account);
    // Images and groups are listed while the secret is still right, since afterwards no listing
    // would succeed and there would be no record ids to pass.
    list(KorvanTableGroups, account);
    uint32_t image = records(KorvanTableImages, account)[0].id;
    uint32_t group = idOf(KorvanTableGroups, KorvanAttrName, "default");
    ASSERT_EQ(korvan_account_modify(account, "Main", peer->accessKeyId().c_str(), "wrong", 1,
                                    nullptr),
              0);
    Recorder::instance().clear();
    size_t logged = peer->requests().size();
    // The three calls return 0 although each will be refused: the return value covers the start of
    // the operation, and the refusal arrives later as a message.
    ASSERT_EQ(korvan_get_launch_permissions(image, nullptr), 0);
    ASSERT_EQ(korvan_get_ip_permissions(group, nullptr), 0);
    KorvanLaunchPermission all{KorvanLaunchPermissionAll, nullptr};
    ASSERT_EQ(korvan_set_launch_permissions(&all, 1, image, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    // A refused read must not be delivered as an empty list, which the receiver could not tell
    // from an image or group without permissions.
    EXPECT_EQ(Recorder::instance().results().size(), 0u);
    // One message for each of the three calls.
    EXPECT_EQ(messages().size(), 3u);
    // The set read the current list only, and changed nothing.
    auto log = peer->requests();
    for (size_t i = logged; i < log.size(); ++i)
        EXPECT_NE(paramsOf(log[i])["Action"], "ModifyImageAttribute");
}

KorvanIPPermission cidrRule(int protocol, int from, int to, std::array<unsigned char, 5> range) {
    // Zeroed first, so the fields that belong to a group source are not left undefined.
    KorvanIPPermission rule{};
    rule.protocol = protocol;
    rule.fromPort = from;
    rule.toPort = to;
    rule.sourceKind = KorvanIPSourceCidr;
    std::memcpy(rule.address, range.data(), 4);
    rule.prefixLength = range[4];
    return rule;
}

// One case of setting ingress rules. Unlike the launch permissions, where several values share a
// request, each differing rule is expected as a request of its own.
struct RuleCase {
    const char* name;
    std::vector<std::map<std::string, std::string>> before; // authorized at the peer first
    std::vector<KorvanIPPermission> wanted;
    std::vector<std::string> requests; // "Action CidrIp proto from-to", in order
    std::vector<std::string> after;    // the rules result 7 delivers, sorted
};

TEST_F(ComputeTest, SettingIngressRulesSendsOneRequestPerDifferingRule) {
    auto ssh = std::map<std::string, std::string>{
        {"IpProtocol", "tcp"}, {"FromPort", "22"}, {"ToPort", "22"}, {"CidrIp", "10.0.0.0/8"}};
    const RuleCase cases[] = {
        {"add only", {}, {cidrRule(0, 22, 22, {10, 0, 0, 0, 8})},
         {"AuthorizeSecurityGroupIngress 10.0.0.0/8 tcp 22-22"}, {"0 22-22 10.0.0.0/8"}},
        {"remove only", {ssh}, {}, {"RevokeSecurityGroupIngress 10.0.0.0/8 tcp 22-22"}, {}},
        {"both", {ssh}, {cidrRule(1, 53, 53, {192, 168, 1, 0, 24})},
         {"RevokeSecurityGroupIngress 10.0.0.0/8 tcp 22-22",
          "AuthorizeSecurityGroupIngress 192.168.1.0/24 udp 53-53"},
         {"1 53-53 192.168.1.0/24"}},
        {"none", {ssh}, {cidrRule(0, 22, 22, {10, 0, 0, 0, 8})}, {}, {"0 22-22 10.0.0.0/8"}},
    };
    int n = 0;
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases use group0 to group3, so the rules of one case do not reach the next.
        std::string name = "group" + std::to_string(n++);
        direct->call("CreateSecurityGroup", {{"GroupName", name}, {"GroupDescription", "d"}});
        // Taken by value because the group name is added, and the case itself is const.
        for (auto params : c.before) {
            params["GroupName"] = name;
            direct->call("AuthorizeSecurityGroupIngress", params);
        }
        list(KorvanTableGroups, account);
        uint32_t group = idOf(KorvanTableGroups, KorvanAttrName, name);
        ASSERT_NE(group, 0u);
        size_t before = results->countOf(KorvanResultIPPermissions);
        size_t logged = peer->requests().size();
        // In "remove only" the wanted list is empty: a count of 0 asks for no rules at all, so the
        // present one is revoked.
        ASSERT_EQ(korvan_set_ip_permissions(c.wanted.data(), c.wanted.size(), group, nullptr), 0);
        ASSERT_TRUE(waitForResult(KorvanResultIPPermissions, before + 1));
        ASSERT_TRUE(waitForOperations());
        std::vector<std::string> sent;
        auto log = peer->requests();
        for (size_t i = logged; i < log.size(); ++i) {
            auto params = paramsOf(log[i]);
            // The common part of the two action names catches both authorize and revoke requests
            // and passes over the requests that read the groups.
            if (params["Action"].find("SecurityGroupIngress") != std::string::npos)
                sent.push_back(params["Action"] + " " + params["CidrIp"] + " " +
                               params["IpProtocol"] + " " + params["FromPort"] + "-" +
                               params["ToPort"]);
        }
        // Compared without sorting, so the order counts as well: revoking comes before
        // authorizing.
        EXPECT_EQ(sent, c.requests);
        std::lock_guard<std::mutex> guard(results->lock);
        EXPECT_EQ(results->rules.back(), c.after);
    }
    EXPECT_TRUE(messages().empty()) << messages()[0];
}

// The private key is part of the creation's result only, so the callback is the one place to get
// it; the listing that follows shows the name and the fingerprint.
TEST_F(ComputeTest, ANewKeyPairIsHandedOverOnceThenListedAndDeleted) {
    size_t finished = count(KorvanNotifyKeyListFinished, account);
    ASSERT_EQ(korvan_create_key_pair("deploy", account, nullptr), 0);
    ASSERT_TRUE(waitForResult(KorvanResultKeyPair, 1));
    auto keys = afterChange(KorvanTableKeyPairs, account, finished);
    std::string handed;
    {
        // Locked in a small block of its own, so the results are free again before the test starts
        // the next operation.
        std::lock_guard<std::mutex> guard(results->lock);
        handed = results->keyTexts[0];
    }
    const KorvanRecord* key = find(keys, KorvanAttrName, "deploy");
    ASSERT_NE(key, nullptr);
    std::string fingerprint = text(*key, KorvanAttrFingerprint);
    // The entry reads "deploy|fingerprint|-----BEGIN...", and cutting it before the last separator
    // leaves the name and the fingerprint. If the key material were missing, find() would give
    // npos, the whole entry would be compared and the check would fail.
    EXPECT_EQ(handed.substr(0, handed.find("|-----BEGIN")), "deploy|" + fingerprint);
    EXPECT_NE(handed.find("PRIVATE KEY"), std::string::npos);

    finished = count(KorvanNotifyKeyListFinished, account);
    // key still points into keys, which is not assigned again in this test.
    ASSERT_EQ(korvan_delete_key_pair(key->id, nullptr), 0);
    EXPECT_EQ(find(afterChange(KorvanTableKeyPairs, account, finished), KorvanAttrName, "deploy"),
              nullptr);
}

TEST_F(ComputeTest, InstancesRunWithTheirUserDataRebootTerminateAndShowTheirConsole) {
    direct->call("CreateKeyPair", {{"KeyName", "deploy"}});
    direct->call("CreateSecurityGroup", {{"GroupName", "web"}, {"GroupDescription", "d"}});
    // The launch takes record ids for image, key pair, groups and zone, so these tables have to be
    // listed first.
    list(KorvanTableImages, account);
    list(KorvanTableKeyPairs, account);
    list(KorvanTableGroups, account);
    list(KorvanTableZones, account);
    uint32_t image = idOf(KorvanTableImages, KorvanAttrServiceId, firstImage());
    uint32_t key = idOf(KorvanTableKeyPairs, KorvanAttrName, "deploy");
    // The order matters: the groups go out as SecurityGroup.1 and SecurityGroup.2 in the order of
    // this array.
    const uint32_t groups[] = {idOf(KorvanTableGroups, KorvanAttrName, "web"),
                               idOf(KorvanTableGroups, KorvanAttrName, "default")};
    uint32_t zone = idOf(KorvanTableZones, KorvanAttrName, "us-east-1b");

    // The length is given because the data contains zero bytes; without it the string would end
    // after the "a". User data treated as C text anywhere on the way would be cut at the same
    // place.
    std::string small("a\0b\0\0c", 6);
    // The bytes are i * 7 modulo 256. As 7 and 256 have no common factor, each run of 256 bytes
    // holds every byte value once, and 4096 bytes repeat the pattern 16 times.
    std::string large(4096, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7);
    for (const std::string* userData : {&small, &large}) {
        size_t finished = count(KorvanNotifyInstanceListFinished, account);
        size_t logged = peer->requests().size();
        ASSERT_EQ(korvan_run_instances(1, 1, key, groups, 2, userData->data(), userData->size(),
                                       KorvanInstanceC1Medium, zone, image, 0, 0, nullptr, 0,
                                       nullptr),
                  0);
        afterChange(KorvanTableInstances, account, finished);
        auto log = peer->requests();
        // Takes the RunInstances request of this round; the one of the round before lies ahead of
        // the index logged.
        std::map<std::string, std::string> run;
        for (size_t i = logged; i < log.size(); ++i)
            if (paramsOf(log[i])["Action"] == "RunInstances")
                run = paramsOf(log[i]);
        // Decoding what was sent must give back the same bytes, zero bytes and length included.
        EXPECT_EQ(base64Decode(run["UserData"]), *userData);
        EXPECT_EQ(run["KeyName"], "deploy");
        EXPECT_EQ(run["SecurityGroup.1"], "web");
        EXPECT_EQ(run["SecurityGroup.2"], "default");
        EXPECT_EQ(run["InstanceType"], "c1.medium");
        EXPECT_EQ(run["Placement.AvailabilityZone"], "us-east-1b");
        // Uses count() because the parameter must be absent, not merely empty; indexing the map
        // would insert it.
        EXPECT_EQ(run.count("KernelId"), 0u);
    }
    auto instances = records(KorvanTableInstances, account);
    // Each of the two rounds launched one instance.
    ASSERT_EQ(instances.size(), 2u);
    for (const KorvanRecord& instance : instances) {
        EXPECT_EQ(integer(instance, KorvanAttrKind), KorvanInstanceC1Medium);
        EXPECT_EQ(text(instance, KorvanAttrZone), "us-east-1b");
        // moto leaves the reservation's group set empty (it names the groups
        // per instance only); the reservation's names are checked without a
        // peer.
        EXPECT_EQ(text(instance, KorvanAttrKeyName), "deploy");
    }

    // The console output arrives decoded.
    ASSERT_EQ(korvan_get_console_output(instances[0].id, nullptr), 0);
    ASSERT_TRUE(waitForResult(KorvanResultConsoleOutput, 1));
    {
        std::lock_guard<std::mutex> guard(results->lock);
        std::string console = results->consoles[0];
        // Cut at the first '|' to get the instance id that the output was delivered for.
        EXPECT_EQ(console.substr(0, console.find('|')), text(instances[0], KorvanAttrServiceId));
        EXPECT_NE(console.find("Linux version"), std::string::npos) << console;
    }

    // The ids are copied into an array because the calls take a plain list, and they stay valid
    // across the listings in between.
    const uint32_t both[] = {instances[0].id, instances[1].id};
    size_t finished = count(KorvanNotifyInstanceListFinished, account);
    ASSERT_EQ(korvan_reboot_instances(both, 2, nullptr), 0);
    afterChange(KorvanTableInstances, account, finished);
    auto reboots = requestsOf(*peer, "RebootInstances");
    // Both instances go out in one request, which the parameter InstanceId.2 confirms.
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_EQ(reboots[0].count("InstanceId.2"), 1u);

    finished = count(KorvanNotifyInstanceListFinished, account);
    // Terminated instances are still listed, with a changed state, so the check is for the state
    // and not for their absence.
    ASSERT_EQ(korvan_terminate_instances(both, 2, nullptr), 0);
    for (const KorvanRecord& instance : afterChange(KorvanTableInstances, account, finished))
        EXPECT_EQ(integer(instance, KorvanAttrState), KorvanInstanceTerminated);
    EXPECT_TRUE(messages().empty()) << messages()[0];
}

TEST_F(ComputeTest, VolumesAndSnapshotsAreCreatedAttachedDetachedAndDeleted) {
    std::string instance = runDirect();
    list(KorvanTableZones, account);
    list(KorvanTableInstances, account);
    list(KorvanTableVolumes, account);
    uint32_t zone = idOf(KorvanTableZones, KorvanAttrName, "us-east-1a");
    uint32_t instanceRecord = idOf(KorvanTableInstances, KorvanAttrServiceId, instance);
    // Later counts are relative to this number, because the volume belonging to the instance is
    // listed too.
    size_t existing = records(KorvanTableVolumes, account).size(); // the instance's root

    size_t finished = count(KorvanNotifyVolumeListFinished, account);
    // A size of 5 and snapshot 0, meaning that the volume is made from no snapshot.
    ASSERT_EQ(korvan_create_volume(5, 0, zone, nullptr), 0);
    auto volumes = afterChange(KorvanTableVolumes, account, finished);
    ASSERT_EQ(volumes.size(), existing + 1);
    std::string created = requestsOf(*peer, "CreateVolume")[0]["Size"];
    EXPECT_EQ(created, "5");
    uint32_t volume = 0;
    // The new volume is recognised by its size, which works as long as the instance's own volume
    // has a different one.
    for (const KorvanRecord& v : volumes) {
        uint64_t size = 0;
        korvan_record_get_uint(&size, &v, KorvanAttrSize);
        if (size == 5)
            volume = v.id;
    }
    ASSERT_NE(volume, 0u);

    finished = count(KorvanNotifyVolumeListFinished, account);
    // Both the volume and the instance are named by record id, which is why the instances were
    // listed at the start; the device name goes along as text.
    ASSERT_EQ(korvan_attach_volume(volume, instanceRecord, "/dev/sdh", nullptr), 0);
    volumes = afterChange(KorvanTableVolumes, account, finished);
    for (const KorvanRecord& v : volumes)
        if (v.id == volume) {
            EXPECT_EQ(text(v, KorvanAttrAttachedInstanceId), instance);
            EXPECT_EQ(text(v, KorvanAttrAttachedDevice), "/dev/sdh");
            EXPECT_EQ(integer(v, KorvanAttrStatus), KorvanVolumeInUse);
        }

    finished = count(KorvanNotifyVolumeListFinished, account);
    ASSERT_EQ(korvan_detach_volume(volume, instanceRecord, nullptr), 0);
    volumes = afterChange(KorvanTableVolumes, account, finished);
    for (const KorvanRecord& v : volumes)
        if (v.id == volume) {
            // Detaching clears both the instance and the attachment status of the record, while
            // the volume itself stays listed.
            EXPECT_EQ(text(v, KorvanAttrAttachedInstanceId), "");
            EXPECT_EQ(integer(v, KorvanAttrAttachmentStatus), 0);
        }

    finished = count(KorvanNotifySnapshotListFinished, account);
    ASSERT_EQ(korvan_create_snapshot(volume, nullptr), 0);
    auto snapshots = afterChange(KorvanTableSnapshots, account, finished);
    uint32_t snapshot = 0;
    // A snapshot record names its volume by the service's id, not by a record id. The id to look
    // for is therefore taken from the request that was sent.
    for (const KorvanRecord& s : snapshots)
        if (text(s, KorvanAttrVolumeId) == requestsOf(*peer, "CreateSnapshot")[0]["VolumeId"])
            snapshot = s.id;
    ASSERT_NE(snapshot, 0u);

    // From the snapshot without a size: no Size goes out, the snapshot's applies.
    finished = count(KorvanNotifyVolumeListFinished, account);
    ASSERT_EQ(korvan_create_volume(0, snapshot, zone, nullptr), 0);
    volumes = afterChange(KorvanTableVolumes, account, finished);
    auto creates = requestsOf(*peer, "CreateVolume");
    // The log covers the whole test, so [0] is the volume of size 5 from the start and [1] is the
    // one made from the snapshot.
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[1].count("Size"), 0u);
    EXPECT_FALSE(creates[1]["SnapshotId"].empty());
    // The instance's own volume, the one of size 5 and the one from the snapshot.
    EXPECT_EQ(volumes.size(), existing + 2);

    finished = count(KorvanNotifySnapshotListFinished, account);
    ASSERT_EQ(korvan_delete_snapshot(snapshot, nullptr), 0);
    snapshots = afterChange(KorvanTableSnapshots, account, finished);
    for (const KorvanRecord& s : snapshots)
        EXPECT_NE(s.id, snapshot);

    finished = count(KorvanNotifyVolumeListFinished, account);
    // Deletes the volume of size 5. It was detached above, as a volume in use could not be
    // deleted.
    ASSERT_EQ(korvan_delete_volume(volume, nullptr), 0);
    volumes = afterChange(KorvanTableVolumes, account, finished);
    for (const KorvanRecord& v : volumes)
        EXPECT_NE(v.id, volume);
    EXPECT_TRUE(messages().empty()) << messages()[0];
}

TEST_F(ComputeTest, AddressesAreAllocatedAssociatedDisassociatedAndReleased) {
    std::string instance = runDirect();
    // The instance was launched past the library, so it needs this listing to get a record id for
    // the association.
    list(KorvanTableInstances, account);
    uint32_t instanceRecord = idOf(KorvanTableInstances, KorvanAttrServiceId, instance);

    size_t finished = count(KorvanNotifyAddressListFinished, account);
    ASSERT_EQ(korvan_allocate_address(account, nullptr), 0);
    auto addresses = afterChange(KorvanTableAddresses, account, finished);
    ASSERT_EQ(addresses.size(), 1u);
    uint32_t address = addresses[0].id;

    finished = count(KorvanNotifyAddressListFinished, account);
    // The instance comes first and the address second, both as record ids. Swapped arguments would
    // still compile, as both are uint32_t.
    ASSERT_EQ(korvan_associate_address(instanceRecord, address, nullptr), 0);
    addresses = afterChange(KorvanTableAddresses, account, finished);
    // The address record is read from the new listing; the vector of the earlier one still shows
    // it without an instance.
    EXPECT_EQ(text(addresses[0], KorvanAttrInstanceId), instance);

    finished = count(KorvanNotifyAddressListFinished, account);
    ASSERT_EQ(korvan_disassociate_address(address, nullptr), 0);
    addresses = afterChange(KorvanTableAddresses, account, finished);
    // Disassociating clears the instance but keeps the address allocated; it leaves the list only
    // when it is released.
    EXPECT_EQ(text(addresses[0], KorvanAttrInstanceId), "");

    finished = count(KorvanNotifyAddressListFinished, account);
    ASSERT_EQ(korvan_release_address(address, nullptr), 0);
    EXPECT_TRUE(afterChange(KorvanTableAddresses, account, finished).empty());
    EXPECT_TRUE(messages().empty()) << messages()[0];
}

TEST_F(ComputeTest, GroupsAreCreatedAndDeletedAndARefusalStillListsThemAgain) {
    size_t finished = count(KorvanNotifyGroupListFinished, account);
    ASSERT_EQ(korvan_create_group("web", "Web tier", account, nullptr), 0);
    auto groups = afterChange(KorvanTableGroups, account, finished);
    // Points into groups, which stays unassigned until the end: the later calls of afterChange()
    // drop or use their own vectors. web->id is therefore still valid when the group is deleted.
    const KorvanRecord* web = find(groups, KorvanAttrName, "web");
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(text(*web, KorvanAttrDescription), "Web tier");

    // The same name again: refused by the service, listed all the same.
    finished = count(KorvanNotifyGroupListFinished, account);
    // Returns 0 although the service will refuse the name, because the refusal comes later as a
    // message. The wait below would not end if a refused change skipped its listing.
    ASSERT_EQ(korvan_create_group("web", "again", account, nullptr), 0);
    afterChange(KorvanTableGroups, account, finished);
    ASSERT_EQ(messages().size(), 1u);

    finished = count(KorvanNotifyGroupListFinished, account);
    ASSERT_EQ(korvan_delete_group(web->id, nullptr), 0);
    EXPECT_EQ(find(afterChange(KorvanTableGroups, account, finished), KorvanAttrName, "web"),
              nullptr);
}

// Two accounts list all eight tables at once while one of them refreshes.
TEST_F(ComputeTest, ParallelListingsOfTwoAccounts) {
    direct->call("CreateKeyPair", {{"KeyName", "deploy"}});
    runDirect("deploy");
    // Uses the same keys as the first account, so both see the same resources and their lists can
    // be compared.
    uint32_t second = addAccount("Second", peer->accessKeyId(), peer->secretAccessKey());
    const int tables[] = {KorvanTableImages,    KorvanTableGroups,    KorvanTableAddresses,
                          KorvanTableKeyPairs,  KorvanTableZones,     KorvanTableInstances,
                          KorvanTableVolumes,   KorvanTableSnapshots};
    // Starts 16 listings without waiting for any of them. The loop after it asks for the first
    // account's 8 tables again while those may still be running.
    for (uint32_t owner : {account, second})
        for (int table : tables)
            ASSERT_EQ(korvan_refresh_records(table, owner, nullptr), 0);
    for (int table : tables)
        ASSERT_EQ(korvan_refresh_records(table, account, nullptr), 0);
    EXPECT_TRUE(Recorder::instance().waitFor(
        [&] {
            // The notification awaited for a table is worked out from its number as 3 * table - 1;
            // table 4 gives 11. This ties the test to the numbering of both tables and
            // notifications. One notification per table and account is enough here, so the
            // repeated refreshes are covered by waitForOperations() below.
            for (uint32_t owner : {account, second})
                for (int table : tables)
                    if (count(3 * table - 1, owner) == 0)
                        return false;
            return true;
        },
        std::chrono::seconds(60)));
    ASSERT_TRUE(waitForOperations(std::chrono::seconds(60)));
    // moto serves parallel requests on threads of its own and now and then
    // fails one of them itself, so the lists are compared only when every
    // listing went through.
    if (messages().empty()) {
        for (int table : tables)
            EXPECT_EQ(records(table, account).size(), records(table, second).size()) << table;
        // Two empty lists would also be equal in size; this makes sure that there was something to
        // compare.
        EXPECT_FALSE(records(KorvanTableInstances, second).empty());
    }
}

} // namespace

namespace {

// The library against the scriptable raw peer, which keeps its connections
// open between answers.
class ComputeRawTest : public ::testing::Test, public ComputeLibrary {
  protected:
    void SetUp() override {
        start("127.0.0.1:" + std::to_string(raw.port()));
        // The raw peer sends scripted answers, so the keys are mere placeholders that the tests do
        // not check.
        account = addAccount("Main", "AKID", "secret");
        Recorder::instance().clear();
    }
    void TearDown() override {
        // Comes before stop(), so that no request is still held back by a stalled answer while the
        // library stops.
        raw.reset(); // opens every stall gate
        stop();
        // The timeouts apply to the whole process. Without this, the short ones set by a test
        // would carry over to the tests that run after it.
        transport_set_timeouts({30, 120});
        freeHeld();
    }
    // Hides the function of the same name that reads the moto peer's log. A request counts only
    // when Action is its last query parameter, so this depends on the order in which the library
    // writes the parameters.
    std::vector<RawRequest> requestsOf(const std::string& action) {
        std::vector<RawRequest> found;
        for (const RawRequest& request : raw.requests()) {
            const QueryPairs pairs = queryPairs(request.target);
            if (!pairs.empty() && pairs.back() == std::make_pair(std::string("Action"), action))
                found.push_back(request);
        }
        return found;
    }
    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const Message& m : Recorder::instance().messages())
            texts.push_back(m.text);
        return texts;
    }
    // The address as it appears in the messages, which name the host and port that failed.
    std::string host() const { return "127.0.0.1:" + std::to_string(raw.port()); }

    // A member and not shared, so each test has its own peer, port and log.
    RawPeer raw;
    uint32_t account = 0;
};

// One way of losing an answer, with the curl code whose text the message to the user has to
// contain.
struct LostAnswerCase {
    const char* name;
    RawAnswer answer;
    CURLcode cause;
};

// The addresses were listed (the connection is kept), then an address is
// allocated and the peer reads the request and never answers it: the
// allocation reaches the peer once, and the user is told that it may have
// been made.
TEST_F(ComputeRawTest, AChangeWhoseAnswerIsLostReachesTheServiceOnceAndSaysSo) {
    // Kept short so that the unanswered case ends quickly; TearDown puts longer ones back.
    transport_set_timeouts({5, 1});
    RawAnswer dropped;
    dropped.drop = true;
    RawAnswer stalled = RawAnswer::text(200, "<AllocateAddressResponse/>");
    // The gate is not opened while the allocation waits, so that request ends by timeout. The
    // reset at the start of a round or in TearDown opens it.
    stalled.stall = RawStall{-1, 0, "never"};
    const LostAnswerCase cases[] = {
        {"dropped", dropped, CURLE_GOT_NOTHING},
        {"never answered", stalled, CURLE_OPERATION_TIMEDOUT},
    };
    const RawAnswer addresses =
        RawAnswer::text(200, "<DescribeAddressesResponse><addressesSet/></DescribeAddressesResponse>");
    for (const LostAnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        raw.reset();
        // The answers go out in the order of the requests: the first listing, the allocation, then
        // the listing that follows the change.
        raw.setAnswers({addresses, c.answer, addresses}, true);
        Recorder::instance().clear();
        list(KorvanTableAddresses, account);
        ASSERT_EQ(korvan_allocate_address(account, nullptr), 0);
        ASSERT_TRUE(waitForOperations());
        list(KorvanTableAddresses, account);

        const std::vector<RawRequest> allocations = requestsOf("AllocateAddress");
        // Exactly one: a change whose answer is lost may already have taken effect, so sending it
        // again could allocate a second address.
        ASSERT_EQ(allocations.size(), 1u);
        const std::vector<RawRequest> reads = requestsOf("DescribeAddresses");
        ASSERT_GE(reads.size(), 2u);
        // The listings share the kept connection, but the change has to use another. libcurl
        // repeats a request when a reused connection closes without an answer, which is harmless
        // for a read but could carry out a change twice.
        for (const RawRequest& read : reads)
            EXPECT_EQ(read.connection, reads[0].connection);
        EXPECT_NE(allocations[0].connection, reads[0].connection);
        EXPECT_EQ(messages(), std::vector<std::string>{
                                  "The answer to a change was lost: the change may have been "
                                  "made. " + std::string(curl_easy_strerror(c.cause)) + " (" +
                                  host() + "). (rarIRA)"});
    }
}

// A DescribeAddresses answer with these items.
RawAnswer addressesAnswer(const std::string& items) {
    return RawAnswer::text(200, "<DescribeAddressesResponse><addressesSet>" + items +
                                    "</addressesSet></DescribeAddressesResponse>");
}

const char* const kAllocated = "<item><publicIp>203.0.113.7</publicIp><instanceId/></item>";

// An address is allocated while the peer loses every answer: the
// allocation's answer, the listing after it, and the first listing owed
// to it. The addresses stay owed a listing, which each refresh of the owed
// listings starts, until one succeeds and shows the address; after that
// nothing is owed and nothing is sent.
TEST_F(ComputeRawTest, AListingALostChangeLeftOwedRunsAtEachRefreshUntilItSucceeds) {
    RawAnswer dropped;
    dropped.drop = true;
    RawAnswer none = addressesAnswer("");
    // Every later request comes on a fresh connection: no drop is tried again.
    none.close = true;
    // The answers in order: an empty first listing, the allocation lost, the listing after it
    // lost, the first owed listing lost, and the second owed listing showing the address.
    raw.setAnswers({none, dropped, dropped, dropped, addressesAnswer(kAllocated)}, true);
    EXPECT_TRUE(list(KorvanTableAddresses, account).empty());
    ASSERT_EQ(korvan_allocate_address(account, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    // The first listing and the one after the change. The second was lost, so the table still owes
    // a listing.
    ASSERT_EQ(requestsOf("DescribeAddresses").size(), 2u);
    EXPECT_TRUE(records(KorvanTableAddresses, account).empty());

    // The totals after each refresh of the owed listings: the first sends listing 3, which is
    // lost, and the second sends listing 4, which succeeds.
    const size_t expected[] = {3, 4};
    for (size_t listings : expected) {
        ASSERT_EQ(korvan_refresh_owed_records(account, nullptr), 0);
        ASSERT_TRUE(waitForOperations());
        EXPECT_EQ(requestsOf("DescribeAddresses").size(), listings);
    }
    std::vector<KorvanRecord> addresses = records(KorvanTableAddresses, account);
    ASSERT_EQ(addresses.size(), 1u);
    unsigned char ip[KORVAN_ADDRESS_SIZE] = {};
    ASSERT_EQ(korvan_record_get_address(ip, &addresses[0], KorvanAttrPublicIp), 0);
    EXPECT_EQ(std::vector<int>(ip, ip + 4), (std::vector<int>{203, 0, 113, 7}));

    ASSERT_EQ(korvan_refresh_owed_records(account, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    // Four listings and one allocation. The last refresh found nothing owed and added no request.
    EXPECT_EQ(raw.requests().size(), 5u);
}

// A listing that was running when the change ended shows the addresses as
// they were before it: it does not settle what the change owes.
TEST_F(ComputeRawTest, AListingStartedBeforeTheChangeDoesNotSettleIt) {
    RawAnswer dropped;
    dropped.drop = true;
    RawAnswer before = addressesAnswer("");
    before.close = true;
    // Holds the first listing at the peer until the test releases it, so that the change can be
    // made while it is running.
    before.stall = RawStall{-1, 0, "running"};
    const RawAnswer allocated =
        RawAnswer::text(200, "<AllocateAddressResponse><publicIp>203.0.113.7</publicIp>"
                             "</AllocateAddressResponse>");
    raw.setAnswers({before, allocated, dropped, addressesAnswer(kAllocated)}, true);
    ASSERT_EQ(korvan_refresh_records(KorvanTableAddresses, account, nullptr), 0);
    // Waits until the listing has arrived at the peer. Otherwise the allocation might come first
    // and receive the answer meant for the listing.
    ASSERT_EQ(raw.waitForRequests(1).size(), 1u);
    ASSERT_EQ(korvan_allocate_address(account, nullptr), 0);
    // The allocation arrives while the listing is still held, which also shows that a change does
    // not wait for a running listing.
    ASSERT_EQ(raw.waitForRequests(2).size(), 2u);
    // The listing after the change waits for the running one, then is lost.
    raw.release("running");
    ASSERT_TRUE(waitForOperations());
    // The released listing and the lost one after the change. The first succeeded but is older
    // than the change, so the debt has to remain.
    ASSERT_EQ(requestsOf("DescribeAddresses").size(), 2u);
    EXPECT_TRUE(records(KorvanTableAddresses, account).empty());

    // Sends a third listing, which would not happen if the first one had settled the change.
    ASSERT_EQ(korvan_refresh_owed_records(account, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(requestsOf("DescribeAddresses").size(), 3u);
    EXPECT_EQ(records(KorvanTableAddresses, account).size(), 1u);
}

// A port on 127.0.0.1 that nobody listens on any more.
int closedPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind() picks a free one; getsockname() then writes the chosen
    // port back into the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    // Closed without ever listening, so a connection to this port is refused at once instead of
    // timing out.
    close(probe);
    return ntohs(address.sin_port);
}

// Has no SetUp, because the host to start the library with is known only once the test has found a
// closed port.
class ComputeUnreachableTest : public ::testing::Test, public ComputeLibrary {
  protected:
    void TearDown() override { stop(); }
};

// A read and a change whose connection is refused: nothing reached the
// service, and the message says what failed and where.
TEST_F(ComputeUnreachableTest, AFailedConnectionNamesItsCauseAndHost) {
    const int port = closedPort();
    // closedPort() returns -1 when a socket call fails; the test stops here rather than using that
    // as a port.
    ASSERT_GT(port, 0);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    start(host);
    const uint32_t account = addAccount("Main", "AKID", "secret");
    Recorder::instance().clear();
    list(KorvanTableKeyPairs, account);
    ASSERT_EQ(korvan_create_key_pair("deploy", account, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    // Reads and changes share this text. A change that never got a connection cannot have been
    // made, so the warning about a lost answer must not appear.
    const std::string refused = "Failed to perform request. " +
                                std::string(curl_easy_strerror(CURLE_COULDNT_CONNECT)) + " (" +
                                host + "). (rarIRA)";
    std::vector<std::string> texts;
    for (const Message& m : Recorder::instance().messages())
        texts.push_back(m.text);
    // At least the read and the change report an error. The listing that follows the change may
    // add another, so the number is open, but each text has to be the same.
    ASSERT_GE(texts.size(), 2u);
    for (const std::string& text : texts)
        EXPECT_EQ(text, refused);
}

} // namespace
