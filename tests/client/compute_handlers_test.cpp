// The compute operations without a peer: answer items into the store, the
// collected permission lists, the synchronisation of a wanted list with the
// current one, and the start functions' checks of their arguments.
#include "ec2ops/operations.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"
#include "support/recorder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace korvan::test;

namespace {

std::string textOf(int table, uint32_t id, int attribute) {
    char* text = nullptr;
    if (store_get_string(&text, table, id, attribute) != KorvanErrorNone || !text)
        return "(none)";
    std::string copy = text;
    std::free(text);
    return copy;
}

int32_t intOf(int table, uint32_t id, int attribute) {
    int32_t value = -99;
    store_get_int(&value, table, id, attribute);
    return value;
}

size_t notificationsOf(int id) {
    size_t n = 0;
    for (const Notification& seen : Recorder::instance().notifications())
        n += seen.id == id;
    return n;
}

class ComputeStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(initLibrary(), 0);
        ASSERT_EQ(korvan_account_add(&account, "Main", "AK", "SK", 1, nullptr), 0);
        ASSERT_EQ(korvan_account_add(&other, "Other", "AK2", "SK2", 1, nullptr), 0);
        for (int table = KorvanTableImages; table <= KorvanTableSnapshots; ++table) {
            ASSERT_EQ(store_create_child_set(table, account), 0);
            ASSERT_EQ(store_create_child_set(table, other), 0);
        }
        newListing();
        Recorder::instance().clear();
    }
    void TearDown() override {
        freeTask();
        EXPECT_TRUE(waitForOperations());
        korvan_shutdown();
    }

    // A fresh list task of the account, as the engine hands it to handlers.
    void newListing() {
        freeTask();
        task = new KorvanTask;
        task->accountId = task->subject = account;
        task->resultSet = hash_set_new(0);
    }
    void freeTask() {
        if (!task)
            return;
        hash_set_free(task->resultSet);
        delete task;
        task = nullptr;
    }
    std::vector<uint32_t> idsOf(int table) {
        uint32_t* ids = nullptr;
        size_t count = 0;
        store_child_ids(&ids, &count, table, account);
        std::vector<uint32_t> out(ids, ids + count);
        std::free(ids);
        return out;
    }
    size_t seen() { return hash_set_count(task->resultSet); }

    // A record of table under owner with one text attribute, as a listing
    // would leave it.
    uint32_t insert(int table, uint32_t owner, int attribute, const char* text) {
        KorvanRecord* record = record_new(table);
        record_set_ref(record, KorvanAttrAccount, owner);
        record_set_string(record, attribute, text);
        uint32_t id = record->id;
        EXPECT_EQ(store_insert(record, nullptr), 0);
        return id;
    }

    uint32_t account = 0;
    uint32_t other = 0;
    KorvanTask* task = nullptr;
};

KorvanImageInfo image(const char* id, int state, int isPublic,
                      std::vector<std::string> codes = {}) {
    KorvanImageInfo info;
    info.imageId = id;
    info.imageLocation = "bucket/image.manifest.xml";
    info.state = state;
    info.ownerId = "owner-1";
    info.isPublic = isPublic;
    info.productCodes = std::move(codes);
    info.architecture = KorvanArchitectureX86_64;
    info.imageType = KorvanImageMachine;
    info.kernelId = "aki-1";
    return info;
}

TEST_F(ComputeStoreTest, ImagesAreFoundAgainByIdAndOnlyTheirChangingValuesFollow) {
    KorvanImageInfo first = image("ami-1", KorvanImageAvailable, 0, {"PC1"});
    upsert_image(&first, task);
    KorvanImageInfo second = image("ami-2", KorvanImageAvailable, 1);
    upsert_image(&second, task);
    ASSERT_EQ(idsOf(KorvanTableImages).size(), 2u);
    EXPECT_EQ(seen(), 2u);
    uint32_t id = idsOf(KorvanTableImages)[0];
    EXPECT_EQ(textOf(KorvanTableImages, id, KorvanAttrServiceId), "ami-1");
    EXPECT_EQ(textOf(KorvanTableImages, id, KorvanAttrProductCode), "PC1");
    EXPECT_EQ(textOf(KorvanTableImages, id, KorvanAttrKernelId), "aki-1");
    EXPECT_EQ(textOf(KorvanTableImages, id, KorvanAttrRamdiskId), "(none)");
    EXPECT_EQ(intOf(KorvanTableImages, id, KorvanAttrArchitecture), KorvanArchitectureX86_64);

    // The same answer again: nothing changes, nothing is announced.
    newListing();
    Recorder::instance().clear();
    upsert_image(&first, task);
    upsert_image(&second, task);
    EXPECT_EQ(notificationsOf(KorvanNotifyImageListChanged), 0u);
    EXPECT_EQ(seen(), 2u);

    // Deregistered, without product codes and with another location: the
    // state follows with one notification, the product code and the
    // location stay.
    newListing();
    Recorder::instance().clear();
    KorvanImageInfo changed = image("ami-1", KorvanImageDeregistered, 0);
    changed.imageLocation = "elsewhere/x.xml";
    upsert_image(&changed, task);
    EXPECT_EQ(notificationsOf(KorvanNotifyImageListChanged), 1u);
    EXPECT_EQ(intOf(KorvanTableImages, id, KorvanAttrState), KorvanImageDeregistered);
    EXPECT_EQ(textOf(KorvanTableImages, id, KorvanAttrProductCode), "PC1");
    EXPECT_EQ(textOf(KorvanTableImages, id, KorvanAttrImageLocation), "bucket/image.manifest.xml");
}

TEST_F(ComputeStoreTest, AnItemNamedTwiceInOneAnswerIsOneRecordAndNoFailure) {
    KorvanImageInfo info = image("ami-1", KorvanImageAvailable, 0);
    upsert_image(&info, task);
    upsert_image(&info, task);
    EXPECT_EQ(idsOf(KorvanTableImages).size(), 1u);
    EXPECT_TRUE(Recorder::instance().messages().empty());
    // An item without its key cannot be found again: it is left out.
    KorvanImageInfo keyless = image("", KorvanImageAvailable, 0);
    upsert_image(&keyless, task);
    EXPECT_EQ(idsOf(KorvanTableImages).size(), 1u);
}

TEST_F(ComputeStoreTest, KeyPairsAreKeyedByNameAndTheirFingerprintFollows) {
    KorvanKeyPair key{const_cast<char*>("deploy"), const_cast<char*>("aa:bb"), nullptr};
    upsert_key_pair(&key, task);
    KorvanKeyPair twin{const_cast<char*>("backup"), const_cast<char*>("aa:bb"), nullptr};
    upsert_key_pair(&twin, task); // one fingerprint, two keys: both are kept
    ASSERT_EQ(idsOf(KorvanTableKeyPairs).size(), 2u);
    uint32_t id = idsOf(KorvanTableKeyPairs)[0];

    newListing();
    Recorder::instance().clear();
    KorvanKeyPair recreated{const_cast<char*>("deploy"), const_cast<char*>("cc:dd"), nullptr};
    upsert_key_pair(&recreated, task);
    EXPECT_EQ(idsOf(KorvanTableKeyPairs)[0], id);
    EXPECT_EQ(textOf(KorvanTableKeyPairs, id, KorvanAttrFingerprint), "cc:dd");
    EXPECT_EQ(notificationsOf(KorvanNotifyKeyListChanged), 1u);
}

TEST_F(ComputeStoreTest, AddressesZonesAndGroupsFollowTheirAnswers) {
    KorvanAddressInfo address{"i-1", {10, 0, 0, 7, KORVAN_PLAIN_ADDRESS}};
    upsert_address(&address, task);
    ASSERT_EQ(idsOf(KorvanTableAddresses).size(), 1u);
    uint32_t id = idsOf(KorvanTableAddresses)[0];
    unsigned char stored[KORVAN_ADDRESS_SIZE] = {};
    ASSERT_EQ(store_get_address(stored, KorvanTableAddresses, id, KorvanAttrPublicIp), 0);
    const unsigned char expected[KORVAN_ADDRESS_SIZE] = {10, 0, 0, 7, KORVAN_PLAIN_ADDRESS};
    EXPECT_EQ(std::memcmp(stored, expected, KORVAN_ADDRESS_SIZE), 0);

    Recorder::instance().clear();
    KorvanAddressInfo released{"", {10, 0, 0, 7, KORVAN_PLAIN_ADDRESS}};
    upsert_address(&released, task);
    EXPECT_EQ(idsOf(KorvanTableAddresses).size(), 1u);
    EXPECT_EQ(textOf(KorvanTableAddresses, id, KorvanAttrInstanceId), "(none)");
    EXPECT_EQ(notificationsOf(KorvanNotifyAddressListChanged), 1u);

    KorvanZoneInfo zone{"us-east-1a", KorvanZoneAvailable};
    upsert_zone(&zone, task);
    zone.state = KorvanZoneOther;
    upsert_zone(&zone, task);
    ASSERT_EQ(idsOf(KorvanTableZones).size(), 1u);
    EXPECT_EQ(intOf(KorvanTableZones, idsOf(KorvanTableZones)[0], KorvanAttrState),
              KorvanZoneOther);

    KorvanSecurityGroupInfo group;
    group.groupName = "web";
    group.ownerId = "123";
    group.groupDescription = "Web servers";
    upsert_group(&group, task);
    ASSERT_EQ(idsOf(KorvanTableGroups).size(), 1u);
    uint32_t groupId = idsOf(KorvanTableGroups)[0];
    EXPECT_EQ(textOf(KorvanTableGroups, groupId, KorvanAttrDescription), "Web servers");
    EXPECT_EQ(textOf(KorvanTableGroups, groupId, KorvanAttrGroupOwnerId), "123");
}

TEST_F(ComputeStoreTest, AReservationStoresEachInstanceWithTheReservationsGroups) {
    KorvanReservationInfo reservation;
    reservation.groupNames = {"web", "db"};
    for (const char* id : {"i-1", "i-2", "i-3"}) {
        KorvanInstanceInfo instance;
        instance.instanceId = id;
        instance.imageId = "ami-1";
        instance.state = KorvanInstancePending;
        instance.stateName = "pending";
        instance.instanceType = KorvanInstanceC1Medium;
        instance.launchTime = 1000;
        instance.availabilityZone = "us-east-1a";
        reservation.instances.push_back(instance);
    }
    upsert_reservation(&reservation, task);
    std::vector<uint32_t> stored = idsOf(KorvanTableInstances);
    ASSERT_EQ(stored.size(), 3u);
    for (uint32_t id : stored) {
        char** names = nullptr;
        ASSERT_EQ(store_get_string_list(&names, KorvanTableInstances, id, KorvanAttrGroupNames), 0);
        ASSERT_TRUE(names && names[0] && names[1]);
        EXPECT_STREQ(names[0], "web");
        EXPECT_STREQ(names[1], "db");
        EXPECT_EQ(names[2], nullptr);
        for (char** n = names; *n; ++n)
            std::free(*n);
        std::free(names);
        EXPECT_EQ(intOf(KorvanTableInstances, id, KorvanAttrKind), KorvanInstanceC1Medium);
    }

    // Running now: state, its name and DNS names follow, the launch time stays.
    newListing();
    Recorder::instance().clear();
    reservation.instances.resize(1);
    reservation.instances[0].state = KorvanInstanceRunning;
    reservation.instances[0].stateName = "running";
    reservation.instances[0].dnsName = "ec2-1.example";
    reservation.instances[0].launchTime = 5000;
    upsert_reservation(&reservation, task);
    EXPECT_EQ(notificationsOf(KorvanNotifyInstanceListChanged), 3u);
    uint32_t first = 0;
    compute_find_by_text(&first, KorvanTableInstances, account, KorvanAttrServiceId, "i-1");
    EXPECT_EQ(intOf(KorvanTableInstances, first, KorvanAttrState), KorvanInstanceRunning);
    EXPECT_EQ(textOf(KorvanTableInstances, first, KorvanAttrStateName), "running");
    korvan_time_t launched = 0;
    store_get_time(&launched, KorvanTableInstances, first, KorvanAttrLaunchTime);
    EXPECT_EQ(launched, 1000);

    // A state outside the set keeps its name.
    reservation.instances[0].state = KorvanInstanceStateUnknown;
    reservation.instances[0].stateName = "stopped";
    upsert_reservation(&reservation, task);
    EXPECT_EQ(intOf(KorvanTableInstances, first, KorvanAttrState), KorvanInstanceStateUnknown);
    EXPECT_EQ(textOf(KorvanTableInstances, first, KorvanAttrStateName), "stopped");
}

TEST_F(ComputeStoreTest, AVolumeThatGainsAndLosesItsAttachmentFollowsIt) {
    KorvanVolumeInfo volume;
    volume.volumeId = "vol-1";
    volume.size = 8;
    volume.availabilityZone = "us-east-1a";
    volume.status = KorvanVolumeAvailable;
    upsert_volume(&volume, task);
    ASSERT_EQ(idsOf(KorvanTableVolumes).size(), 1u);
    uint32_t id = idsOf(KorvanTableVolumes)[0];
    EXPECT_EQ(intOf(KorvanTableVolumes, id, KorvanAttrAttachmentStatus), 0);
    // Listed again unchanged: nothing to announce.
    Recorder::instance().clear();
    upsert_volume(&volume, task);
    EXPECT_EQ(notificationsOf(KorvanNotifyVolumeListChanged), 0u);
    uint64_t size = 0;
    store_get_uint(&size, KorvanTableVolumes, id, KorvanAttrSize);
    EXPECT_EQ(size, 8u);

    volume.attachments = {{"i-1", "/dev/sdh", KorvanAttachmentAttached, 4242}};
    volume.status = KorvanVolumeInUse;
    upsert_volume(&volume, task);
    EXPECT_EQ(textOf(KorvanTableVolumes, id, KorvanAttrAttachedDevice), "/dev/sdh");
    EXPECT_EQ(intOf(KorvanTableVolumes, id, KorvanAttrAttachmentStatus), KorvanAttachmentAttached);

    Recorder::instance().clear();
    volume.attachments.clear();
    volume.status = KorvanVolumeAvailable;
    upsert_volume(&volume, task);
    EXPECT_EQ(textOf(KorvanTableVolumes, id, KorvanAttrAttachedInstanceId), "(none)");
    EXPECT_EQ(intOf(KorvanTableVolumes, id, KorvanAttrAttachmentStatus), 0);
    korvan_time_t attached = -1;
    store_get_time(&attached, KorvanTableVolumes, id, KorvanAttrAttachTime);
    EXPECT_EQ(attached, 0);
    // Status, instance, device, attachment status and time: five changes.
    EXPECT_EQ(notificationsOf(KorvanNotifyVolumeListChanged), 5u);
}

TEST_F(ComputeStoreTest, SnapshotsKeepTheirProgressAsANumber) {
    KorvanSnapshotInfo snapshot{"snap-1", "vol-1", KorvanSnapshotPending, 77, 40};
    upsert_snapshot(&snapshot, task);
    snapshot.status = KorvanSnapshotCompleted;
    snapshot.progress = 100;
    upsert_snapshot(&snapshot, task);
    ASSERT_EQ(idsOf(KorvanTableSnapshots).size(), 1u);
    uint32_t id = idsOf(KorvanTableSnapshots)[0];
    double progress = 0;
    store_get_double(&progress, KorvanTableSnapshots, id, KorvanAttrProgress);
    EXPECT_EQ(progress, 100.0);
    EXPECT_EQ(intOf(KorvanTableSnapshots, id, KorvanAttrStatus), KorvanSnapshotCompleted);
}

TEST_F(ComputeStoreTest, IngressRulesShowASourceGroupOnceFromItsTcpEntry) {
    const KorvanUserGroupPair pair{"u", "g"};
    KorvanSecurityGroupInfo group;
    group.groupName = "web";
    group.permissions = {
        {KorvanIPProtocolTcp, 0, 65535, {pair}, {{10, 1, 2, 0, 24}, {0, 0, 0, 0, 0}}},
        {KorvanIPProtocolUdp, 0, 65535, {pair}, {}},
        {KorvanIPProtocolIcmp, -1, -1, {pair}, {}},
        {KorvanIPProtocolUnknown, 0, 0, {}, {{0, 0, 0, 0, 0}}},
    };
    compute_data(task)->groupName = "web";
    collect_ip_permissions(&group, task);
    // Another group in the same answer is not the one asked for.
    KorvanSecurityGroupInfo otherGroup;
    otherGroup.groupName = "default";
    collect_ip_permissions(&otherGroup, task);
    const std::vector<KorvanIPPermission>& rules = compute_data(task)->ipPermissions;
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].sourceKind, KorvanIPSourceGroup);
    EXPECT_STREQ(rules[0].userId, "u");
    EXPECT_STREQ(rules[0].groupName, "g");
    EXPECT_EQ(rules[0].toPort, 65535);
    EXPECT_EQ(rules[1].sourceKind, KorvanIPSourceCidr);
    EXPECT_EQ(rules[1].prefixLength, 24);
    EXPECT_EQ(rules[1].address[0], 10);
    EXPECT_EQ(rules[2].prefixLength, 0);
    EXPECT_EQ(rules[2].fromPort, 0);

    // A second group item replaces the first one's rules.
    group.permissions.clear();
    collect_ip_permissions(&group, task);
    EXPECT_TRUE(compute_data(task)->ipPermissions.empty());
    EXPECT_TRUE(compute_data(task)->ipPermissionsRead);
}

TEST_F(ComputeStoreTest, LaunchPermissionsAreCollectedInAnswerOrder) {
    collect_launch_group(0, task);
    collect_launch_user("111", task);
    collect_launch_user("222", task);
    const std::vector<KorvanLaunchPermission>& list = compute_data(task)->launchPermissions;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].type, KorvanLaunchPermissionAll);
    EXPECT_EQ(list[1].type, KorvanLaunchPermissionUser);
    EXPECT_STREQ(list[2].userId, "222");

    KorvanBlockDeviceMapping mapping{const_cast<char*>("ephemeral0"), const_cast<char*>("sdb")};
    collect_block_device_mapping(&mapping, task);
    ASSERT_EQ(compute_data(task)->blockDeviceMappings.size(), 1u);
    EXPECT_STREQ(compute_data(task)->blockDeviceMappings[0].deviceName, "sdb");
}

TEST_F(ComputeStoreTest, TheNewKeyIsHandedOverAndThenWiped) {
    std::string material = "-----BEGIN RSA PRIVATE KEY-----";
    std::vector<char> buffer(material.begin(), material.end());
    buffer.push_back('\0');
    KorvanKeyPair key{const_cast<char*>("deploy"), const_cast<char*>("aa:bb"), buffer.data()};
    std::string handed;
    Recorder::instance().onResult = [&](int kind, void* data, size_t count) {
        if (kind == KorvanResultKeyPair && count == 1)
            handed = static_cast<KorvanKeyPair*>(data)->material;
    };
    deliver_key_pair(&key, task);
    Recorder::instance().onResult = nullptr;
    EXPECT_EQ(handed, material);
    EXPECT_EQ(std::string(buffer.data(), material.size()).find("PRIVATE"), std::string::npos);
}

// ---- Synchronising --------------------------------------------------------------------

struct Sent {
    int operation;
    std::string what;
};
std::vector<Sent> sent;
std::vector<KorvanLaunchPermission> currentLaunch;
std::vector<KorvanIPPermission> currentRules;
int describeCode = 0;
bool describeRefused = false;

int describeLaunch(KorvanTask* task) {
    if (describeCode == 0 && describeRefused)
        task->reported = 1;
    else if (describeCode == 0)
        for (const KorvanLaunchPermission& p : currentLaunch)
            p.type == KorvanLaunchPermissionAll ? collect_launch_group(0, task)
                                                : collect_launch_user(p.userId, task);
    sent.push_back({-1, "describe"});
    return describeCode;
}

int modifyLaunch(KorvanTask*, int operation, const std::vector<const char*>& users,
                 const std::vector<int>& groups) {
    std::string what;
    for (const char* user : users)
        what += std::string(what.empty() ? "" : " ") + user;
    for (size_t i = 0; i < groups.size(); ++i)
        what += std::string(what.empty() ? "" : " ") + "all";
    sent.push_back({operation, what});
    return 0;
}

KorvanLaunchPermission user(const char* id) {
    return {KorvanLaunchPermissionUser, const_cast<char*>(id)};
}
const KorvanLaunchPermission kAll{KorvanLaunchPermissionAll, nullptr};

struct LaunchCase {
    const char* name;
    std::vector<KorvanLaunchPermission> current;
    std::vector<KorvanLaunchPermission> wanted;
    std::vector<std::pair<int, std::string>> changes; // operation 1 remove, 0 add
};

TEST_F(ComputeStoreTest, ALaunchPermissionSetSendsOnlyWhatDiffers) {
    const LaunchCase cases[] = {
        {"none", {user("1"), kAll}, {kAll, user("1")}, {}},
        {"both empty", {}, {}, {}},
        {"add only", {user("1")}, {user("1"), user("2"), kAll}, {{0, "2 all"}}},
        {"remove only", {user("1"), user("2"), kAll}, {}, {{1, "1 2 all"}}},
        {"both", {user("u")}, {kAll}, {{1, "u"}, {0, "all"}}},
        {"twice wanted", {}, {user("3"), user("3")}, {{0, "3 3"}}},
    };
    const LaunchPermissionRequests requests{describeLaunch, modifyLaunch};
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.name);
        newListing();
        sent.clear();
        currentLaunch = c.current;
        describeCode = 0;
        describeRefused = false;
        ASSERT_EQ(launch_permissions_copy(compute_data(task)->launchPermissions, c.wanted.data(),
                                          c.wanted.size()),
                  0);
        EXPECT_EQ(sync_launch_permissions(task, requests), 0);
        ASSERT_EQ(sent.size(), 1 + c.changes.size());
        for (size_t i = 0; i < c.changes.size(); ++i) {
            EXPECT_EQ(sent[1 + i].operation, c.changes[i].first);
            EXPECT_EQ(sent[1 + i].what, c.changes[i].second);
        }
        // The wanted list is back in the task.
        EXPECT_EQ(compute_data(task)->launchPermissions.size(), c.wanted.size());
    }
}

TEST_F(ComputeStoreTest, ALaunchPermissionSetWhoseReadFailsChangesNothing) {
    const LaunchPermissionRequests requests{describeLaunch, modifyLaunch};
    currentLaunch = {user("1")};
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "request failed");
        newListing();
        sent.clear();
        describeCode = refused ? 0 : KorvanRequestErrorPerformFailed;
        describeRefused = refused;
        KorvanLaunchPermission wanted[] = {kAll};
        ASSERT_EQ(launch_permissions_copy(compute_data(task)->launchPermissions, wanted, 1), 0);
        EXPECT_EQ(sync_launch_permissions(task, requests), KorvanErrorRemoteRequest);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(compute_data(task)->launchPermissions.size(), 1u);
        EXPECT_EQ(compute_data(task)->launchPermissions[0].type, KorvanLaunchPermissionAll);
    }
    describeCode = 0;
    describeRefused = false;
}

int describeRules(KorvanTask* task) {
    sent.push_back({-1, "describe"});
    if (describeCode != 0 || describeRefused) {
        task->reported = describeRefused;
        return describeCode;
    }
    // The rules as the parser brings them: one entry per rule.
    KorvanSecurityGroupInfo group;
    group.groupName = "web";
    for (const KorvanIPPermission& rule : currentRules) {
        KorvanIPPermissionInfo info{rule.protocol, rule.fromPort, rule.toPort, {}, {}};
        if (rule.sourceKind == KorvanIPSourceGroup)
            info.groups.push_back({rule.userId, rule.groupName});
        else
            info.ranges.push_back({rule.address[0], rule.address[1], rule.address[2],
                                   rule.address[3], rule.prefixLength});
        group.permissions.push_back(info);
    }
    compute_data(task)->groupName = "web";
    collect_ip_permissions(&group, task);
    return 0;
}

int modifyGroupRule(KorvanTask*, int operation, const char* userId, const char* groupName) {
    sent.push_back({operation, std::string(userId) + "/" + groupName});
    return 0;
}

int modifyCidrRule(KorvanTask* task, int operation, int protocol, int fromPort, int toPort,
                   const unsigned char* range) {
    char text[64];
    std::snprintf(text, sizeof text, "%d %d-%d %u.%u.%u.%u/%u", protocol, fromPort, toPort,
                  range[0], range[1], range[2], range[3], range[4]);
    sent.push_back({operation, text});
    // A refused rule: its message comes, the next rules still go.
    if (std::string(text).find("9.9.9.9") != std::string::npos)
        task->reported = 1;
    return 0;
}

KorvanIPPermission cidr(int protocol, int from, int to, unsigned char a, unsigned char prefix) {
    KorvanIPPermission rule{};
    rule.protocol = protocol;
    rule.fromPort = from;
    rule.toPort = to;
    rule.sourceKind = KorvanIPSourceCidr;
    rule.address[0] = a;
    rule.prefixLength = prefix;
    return rule;
}

KorvanIPPermission source(const char* userId, const char* groupName, int to = 65535) {
    KorvanIPPermission rule{};
    rule.protocol = KorvanIPProtocolTcp;
    rule.toPort = to;
    rule.sourceKind = KorvanIPSourceGroup;
    rule.userId = const_cast<char*>(userId);
    rule.groupName = const_cast<char*>(groupName);
    return rule;
}

struct RuleCase {
    const char* name;
    std::vector<KorvanIPPermission> current;
    std::vector<KorvanIPPermission> wanted;
    std::vector<std::pair<int, std::string>> changes; // operation 1 revoke, 0 authorize
};

TEST_F(ComputeStoreTest, AnIngressRuleSetSendsOneRequestPerDifferingRule) {
    const RuleCase cases[] = {
        {"none", {cidr(0, 22, 22, 10, 8), source("u", "g")}, {source("u", "g"), cidr(0, 22, 22, 10, 8)}, {}},
        {"add only", {}, {cidr(1, 53, 53, 10, 8), source("u", "g")},
         {{0, "1 53-53 10.0.0.0/8"}, {0, "u/g"}}},
        {"remove only", {cidr(0, 80, 80, 0, 0), source("u", "g")}, {},
         {{1, "0 80-80 0.0.0.0/0"}, {1, "u/g"}}},
        {"ports changed", {cidr(0, 80, 80, 10, 8)}, {cidr(0, 80, 81, 10, 8)},
         {{1, "0 80-80 10.0.0.0/8"}, {0, "0 80-81 10.0.0.0/8"}}},
        {"prefixes differ", {}, {cidr(0, 1, 2, 10, 8), cidr(0, 1, 2, 10, 16)},
         {{0, "0 1-2 10.0.0.0/8"}, {0, "0 1-2 10.0.0.0/16"}}},
        {"source group ports differ", {source("u", "g")}, {source("u", "g", 80)},
         {{1, "u/g"}, {0, "u/g"}}},
        {"a refused rule does not stop the rest", {}, {cidr(0, 1, 1, 9, 32), cidr(0, 2, 2, 10, 8)},
         {{0, "0 1-1 9.0.0.0/32"}, {0, "0 2-2 10.0.0.0/8"}}},
    };
    const IngressRuleRequests requests{describeRules, modifyGroupRule, modifyCidrRule};
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        newListing();
        sent.clear();
        currentRules = c.current;
        ASSERT_EQ(ip_permissions_copy(compute_data(task)->ipPermissions, c.wanted.data(),
                                      c.wanted.size()),
                  0);
        EXPECT_EQ(sync_ip_permissions(task, requests), 0);
        ASSERT_EQ(sent.size(), 1 + c.changes.size());
        for (size_t i = 0; i < c.changes.size(); ++i) {
            EXPECT_EQ(sent[1 + i].operation, c.changes[i].first);
            EXPECT_EQ(sent[1 + i].what, c.changes[i].second);
        }
        EXPECT_EQ(compute_data(task)->ipPermissions.size(), c.wanted.size());
    }
}

TEST_F(ComputeStoreTest, AnIngressRuleSetWhoseReadFailsChangesNothing) {
    const IngressRuleRequests requests{describeRules, modifyGroupRule, modifyCidrRule};
    currentRules = {cidr(0, 22, 22, 10, 8)};
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "request failed");
        newListing();
        sent.clear();
        describeCode = refused ? 0 : KorvanRequestErrorPerformFailed;
        describeRefused = refused;
        EXPECT_EQ(sync_ip_permissions(task, requests), KorvanErrorRemoteRequest);
        EXPECT_EQ(sent.size(), 1u);
    }
    describeCode = 0;
    describeRefused = false;
}

// ---- Start functions ------------------------------------------------------------------

TEST_F(ComputeStoreTest, StartFunctionsRefuseWhatTheyCannotSend) {
    uint32_t image = insert(KorvanTableImages, account, KorvanAttrServiceId, "ami-1");
    uint32_t key = insert(KorvanTableKeyPairs, account, KorvanAttrName, "deploy");
    uint32_t group = insert(KorvanTableGroups, account, KorvanAttrName, "default");
    uint32_t foreignGroup = insert(KorvanTableGroups, other, KorvanAttrName, "default");
    uint32_t instance = insert(KorvanTableInstances, account, KorvanAttrServiceId, "i-1");
    uint32_t foreignInstance = insert(KorvanTableInstances, other, KorvanAttrServiceId, "i-9");
    uint32_t zone = insert(KorvanTableZones, account, KorvanAttrName, "us-east-1a");
    uint32_t volume = insert(KorvanTableVolumes, other, KorvanAttrServiceId, "vol-9");
    const uint32_t groups[] = {group, foreignGroup};
    const uint32_t instances[] = {instance, foreignInstance};
    KorvanIPPermission badProtocol = cidr(7, 1, 1, 10, 8);
    KorvanIPPermission badPrefix = cidr(0, 1, 1, 10, 33);
    KorvanIPPermission noGroupName = source("u", nullptr);
    KorvanLaunchPermission noUser = user(nullptr);

    struct Case {
        const char* name;
        int code;
        int rc;
    } cases[] = {
        {"run without key pair", KorvanErrorKeyNotFound,
         korvan_run_instances(1, 1, 0, groups, 1, nullptr, 0, 0, 0, image, 0, 0, nullptr, 0,
                              nullptr)},
        {"run without image", KorvanErrorKeyNotFound,
         korvan_run_instances(1, 1, key, groups, 1, nullptr, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr)},
        {"run with null groups", KorvanErrorInvalidArgument,
         korvan_run_instances(1, 1, key, nullptr, 1, nullptr, 0, 0, 0, image, 0, 0, nullptr, 0,
                              nullptr)},
        {"run with null user data", KorvanErrorInvalidArgument,
         korvan_run_instances(1, 1, key, groups, 1, nullptr, 4, 0, 0, image, 0, 0, nullptr, 0,
                              nullptr)},
        {"run with null mappings", KorvanErrorInvalidArgument,
         korvan_run_instances(1, 1, key, groups, 1, nullptr, 0, 0, 0, image, 0, 0, nullptr, 2,
                              nullptr)},
        {"run with no instances", KorvanErrorInvalidArgument,
         korvan_run_instances(0, 0, key, groups, 1, nullptr, 0, 0, 0, image, 0, 0, nullptr, 0,
                              nullptr)},
        {"run under another account's group", KorvanErrorValuesDiffer,
         korvan_run_instances(1, 1, key, groups, 2, nullptr, 0, 0, zone, image, 0, 0, nullptr, 0,
                              nullptr)},
        {"reboot nothing", KorvanErrorInvalidArgument, korvan_reboot_instances(instances, 0, nullptr)},
        {"terminate null", KorvanErrorInvalidArgument,
         korvan_terminate_instances(nullptr, 1, nullptr)},
        {"terminate two accounts", KorvanErrorValuesDiffer,
         korvan_terminate_instances(instances, 2, nullptr)},
        {"attach another account's volume", KorvanErrorValuesDiffer,
         korvan_attach_volume(volume, instance, "/dev/sdh", nullptr)},
        {"attach without device", KorvanErrorInvalidArgument,
         korvan_attach_volume(volume, instance, nullptr, nullptr)},
        {"volume of no size", KorvanErrorInvalidArgument, korvan_create_volume(0, 0, zone, nullptr)},
        {"volume in no zone", KorvanErrorKeyNotFound, korvan_create_volume(1, 0, 0, nullptr)},
        {"rule of unknown protocol", KorvanErrorInvalidArgument,
         korvan_set_ip_permissions(&badProtocol, 1, group, nullptr)},
        {"rule of prefix 33", KorvanErrorInvalidArgument,
         korvan_set_ip_permissions(&badPrefix, 1, group, nullptr)},
        {"group rule without group name", KorvanErrorInvalidArgument,
         korvan_set_ip_permissions(&noGroupName, 1, group, nullptr)},
        {"null rules with a count", KorvanErrorInvalidArgument,
         korvan_set_ip_permissions(nullptr, 2, group, nullptr)},
        {"user permission without user", KorvanErrorInvalidArgument,
         korvan_set_launch_permissions(&noUser, 1, image, nullptr)},
        {"group without name", KorvanErrorInvalidArgument,
         korvan_create_group(nullptr, "d", account, nullptr)},
        {"key pair without name", KorvanErrorInvalidArgument,
         korvan_create_key_pair(nullptr, account, nullptr)},
        {"image without manifest", KorvanErrorInvalidArgument,
         korvan_register_image("bucket", nullptr, account, nullptr)},
        {"associate another account's instance", KorvanErrorValuesDiffer,
         [&] {
             uint32_t address = insert(KorvanTableAddresses, account, KorvanAttrInstanceId, "");
             unsigned char ip[KORVAN_ADDRESS_SIZE] = {1, 2, 3, 4, KORVAN_PLAIN_ADDRESS};
             store_set_address(KorvanTableAddresses, address, KorvanAttrPublicIp, ip, nullptr);
             return korvan_associate_address(foreignInstance, address, nullptr);
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rc, c.code);
    }
    // Each refusal was reported with activity id 0; no operation started.
    std::vector<Message> messages = Recorder::instance().messages();
    EXPECT_EQ(messages.size(), sizeof cases / sizeof cases[0]);
    for (const Message& m : messages)
        EXPECT_EQ(m.activityId, 0u);
}

} // namespace
