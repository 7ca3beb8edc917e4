// The compute builders and answer parser against moto's EC2 behind the
// signature check: every request of the suite is signed as the service
// checks it, each real answer parses into the same items whole and in
// 1-byte pieces, the newer documents' extra elements are skipped, and a
// wrong secret is refused with the service's message.
#include "ec2/exchange.h"
#include "ec2/requests.h"
#include "ec2_recording.h"
#include "engine/messages.h"
#include "engine/settings.h"
#include "net/transfer_callbacks.h"
#include "peers/moto_peer.h"
#include "query/params.h"
#include "query/perform.h"
#include "query/signing.h"
#include "support/library_environment.h"
#include "support/recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace korvan::test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

std::vector<std::string> parsePieces(const std::string& body, size_t piece) {
    Ec2Harness harness;
    KorvanRequest request;
    EXPECT_EQ(ec2_exchange_init(&request, harness.handlers(), harness.task()), 0);
    const size_t step = piece == 0 ? body.size() : piece;
    for (size_t at = 0; at < body.size(); at += step) {
        std::string chunk = body.substr(at, step);
        request_feed_parser(chunk.data(), 1, chunk.size(), &request);
    }
    ec2_exchange_finish(&request);
    return harness.events;
}

class Ec2Moto : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { peer_ = new MotoPeer("ec2"); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        peer_->reset();
        korvan_set_setting("EC2Endpoint", peer_->endpoint().c_str());
    }
    void TearDown() override {
        for (const MotoRequest& r : peer_->requests())
            EXPECT_EQ(r.signature, "ok") << r.path << "\n" << r.stringToSign;
        reset_library_settings();
    }

    // The answer's body to a request signed by the library but sent by the
    // test's own client, so that the same bytes can be parsed again.
    std::string fetch(QueryParams& params) {
        KorvanCredentials credentials;
        credentials.accessKeyId = const_cast<char*>(kTestAccessKeyId);
        credentials.secretAccessKey = const_cast<char*>(kTestSecretAccessKey);
        credentials.plainHttp = 1;
        EXPECT_EQ(param_list_prepend(params.head(), "Version", "2008-05-05"), 0);
        EXPECT_EQ(query_sign_request(nullptr, &credentials, params.head()), 0);
        std::string url;
        EXPECT_EQ(query_request_url(url, &credentials, peer_->endpoint(), params.list()), 0);
        HttpRequest request;
        request.target = url.substr(url.find("/?"));
        const HttpAnswer answer = plainHttpExchange(peer_->port(), request);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return answer.body;
    }

    // The items of a real answer: the same whole and in pieces, and not none.
    std::vector<std::string> itemsOf(const std::string& body) {
        const std::vector<std::string> whole = parsePieces(body, 0);
        EXPECT_EQ(parsePieces(body, 1), whole);
        EXPECT_FALSE(whole.empty()) << body.substr(0, 2000);
        return whole;
    }

    // The builder's deliveries equal what a fetch of the same request parses into.
    template <typename Fill, typename Call>
    std::vector<std::string> sameBothWays(const char* action, Fill fill, Call call) {
        QueryParams params(action);
        fill(params);
        const std::vector<std::string> fetched = itemsOf(fetch(params));
        harness_.clear();
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(harness_.events, fetched);
        return fetched;
    }

    static MotoPeer* peer_;
    Ec2Harness harness_{kTestAccessKeyId, kTestSecretAccessKey};
};

MotoPeer* Ec2Moto::peer_ = nullptr;

std::string idAfter(const std::string& event, const std::string& prefix) {
    const size_t at = event.find(prefix);
    if (at == std::string::npos)
        return "";
    const size_t start = at + prefix.size();
    return event.substr(start, event.find_first_of(" },]", start) - start);
}

TEST_F(Ec2Moto, EveryActionSignedAndEveryAnswerParsedAlikeInPieces) {
    Ec2Harness& h = harness_;
    const KorvanCredentials* c = h.credentials();

    // Key pairs: the new one with its material, the listed ones without.
    QueryParams createKey("CreateKeyPair");
    createKey.add("KeyName", "k1");
    const std::vector<std::string> created = itemsOf(fetch(createKey));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_THAT(created[0], StartsWith("key k1 "));
    EXPECT_THAT(created[0], HasSubstr("-----BEGIN RSA PRIVATE KEY-----"));
    const std::vector<std::string> keys = sameBothWays(
        "DescribeKeyPairs", [](QueryParams&) {},
        [&] { return ec2_describe_key_pairs(c, h.handlers(), nullptr, 0, h.task()); });
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_THAT(keys[0], StartsWith("key k1 "));
    EXPECT_THAT(keys[0], testing::EndsWith(" (null)"));

    // Groups and rules.
    ASSERT_EQ(ec2_create_security_group(c, h.handlers(), "web", "Web servers", h.task()), 0);
    const unsigned char range[KORVAN_ADDRESS_SIZE] = {10, 1, 2, 0, 24};
    ASSERT_EQ(ec2_modify_cidr_ingress(c, h.handlers(), "web", 0, KorvanIPProtocolTcp, 22, 22,
                                      range, h.task()),
              0);
    const std::vector<std::string> groups = sameBothWays(
        "DescribeSecurityGroups", [](QueryParams& p) {
            p.add("GroupName.1", "web");
        },
        [&] {
            const char* const names[] = {"web"};
            return ec2_describe_security_groups(c, h.handlers(), names, 1, h.task());
        });
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_THAT(groups[0], HasSubstr(" web \"Web servers\" "));
    EXPECT_THAT(groups[0], HasSubstr("0 22-22 [10.1.2.0/24]"));
    const std::string owner = idAfter(groups[0], "group ");
    ASSERT_EQ(ec2_modify_group_ingress(c, h.handlers(), "web", 0, owner.c_str(), "default",
                                       h.task()),
              0);
    EXPECT_TRUE(h.serviceErrors.empty());

    // Images: the catalogue, one image by id, one registered here with its
    // launch permissions.
    h.clear();
    ASSERT_EQ(ec2_describe_images(c, h.handlers(), nullptr, 0, nullptr, 0, nullptr, 0, h.task()), 0);
    ASSERT_FALSE(h.events.empty());
    const std::string imageId = idAfter(h.events[0], "image ");
    sameBothWays(
        "DescribeImages", [&](QueryParams& p) {
            p.add("ImageId.1", imageId.c_str());
        },
        [&] {
            const char* const ids[] = {imageId.c_str()};
            return ec2_describe_images(c, h.handlers(), ids, 1, nullptr, 0, nullptr, 0, h.task());
        });
    h.clear();
    ASSERT_EQ(ec2_register_image(c, h.handlers(), "bucket/image.manifest.xml", h.task()), 0);
    ASSERT_EQ(h.events.size(), 1u);
    const std::string ownImage = idAfter(h.events[0], "registered ");
    const char* const users[] = {"111122223333"};
    const int all[] = {0};
    ASSERT_EQ(ec2_modify_launch_permission(c, h.handlers(), ownImage.c_str(), 0, users, 1, all, 1,
                                           h.task()),
              0);
    const std::vector<std::string> permissions = sameBothWays(
        "DescribeImageAttribute", [&](QueryParams& p) {
            p.add("Attribute", "launchPermission");
            p.add("ImageId", ownImage.c_str());
        },
        [&] { return ec2_describe_launch_permission(c, h.handlers(), ownImage.c_str(), h.task()); });
    EXPECT_THAT(permissions, testing::UnorderedElementsAre("launch user 111122223333",
                                                           "launch group 0"));

    // Instances: run (its answer in pieces too), list, console, reboot.
    QueryParams run("RunInstances");
    run.add("ImageId", imageId.c_str());
    run.add("MinCount", "1");
    run.add("MaxCount", "1");
    run.add("KeyName", "k1");
    run.add("SecurityGroup.1", "web");
    run.add("InstanceType", "m1.small");
    run.add("UserData", "");
    const std::vector<std::string> ran = itemsOf(fetch(run));
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_THAT(ran[0], HasSubstr(" groups=[web] "));
    EXPECT_THAT(ran[0], HasSubstr(" key=k1 "));
    EXPECT_THAT(ran[0], HasSubstr(" type=0 "));
    const std::string instanceId = idAfter(ran[0], "[{");
    ASSERT_THAT(instanceId, StartsWith("i-"));
    const std::string userData("\0boot\0", 6);
    h.clear();
    ASSERT_EQ(ec2_run_instances(c, h.handlers(), imageId.c_str(), 1, 1, "k1", nullptr, 0,
                                userData.data(), userData.size(), KorvanInstanceM1Large, nullptr,
                                nullptr, nullptr, nullptr, nullptr, 0, h.task()),
              0);
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_THAT(h.events[0], HasSubstr(" type=1 "));
    const std::vector<std::string> reservations = sameBothWays(
        "DescribeInstances", [](QueryParams&) {},
        [&] { return ec2_describe_instances(c, h.handlers(), nullptr, 0, h.task()); });
    EXPECT_EQ(reservations.size(), 2u);
    const std::vector<std::string> console = sameBothWays(
        "GetConsoleOutput", [&](QueryParams& p) {
            p.add("InstanceId", instanceId.c_str());
        },
        [&] { return ec2_get_console_output(c, h.handlers(), instanceId.c_str(), h.task()); });
    ASSERT_EQ(console.size(), 1u);
    EXPECT_THAT(console[0], StartsWith("console " + instanceId + " "));
    ASSERT_EQ(h.consoleOutputs.size(), 1u);
    EXPECT_FALSE(h.consoleOutputs[0].empty());
    const char* const instanceIds[] = {instanceId.c_str()};
    h.clear();
    ASSERT_EQ(ec2_reboot_instances(c, h.handlers(), instanceIds, 1, h.task()), 0);
    EXPECT_TRUE(h.events.empty());

    // Addresses.
    QueryParams allocate("AllocateAddress");
    const std::vector<std::string> allocated = itemsOf(fetch(allocate));
    ASSERT_EQ(allocated.size(), 1u);
    h.clear();
    ASSERT_EQ(ec2_allocate_address(c, h.handlers(), h.task()), 0);
    ASSERT_EQ(h.events.size(), 1u);
    unsigned octets[4] = {};
    ASSERT_EQ(std::sscanf(h.events[0].c_str(), "allocated %u.%u.%u.%u", &octets[0], &octets[1],
                          &octets[2], &octets[3]),
              4);
    const unsigned char address[KORVAN_ADDRESS_SIZE] = {
        static_cast<unsigned char>(octets[0]), static_cast<unsigned char>(octets[1]),
        static_cast<unsigned char>(octets[2]), static_cast<unsigned char>(octets[3]), 255};
    ASSERT_EQ(ec2_associate_address(c, h.handlers(), instanceId.c_str(), address, h.task()), 0);
    const std::vector<std::string> addresses = sameBothWays(
        "DescribeAddresses", [](QueryParams&) {},
        [&] { return ec2_describe_addresses(c, h.handlers(), nullptr, 0, h.task()); });
    EXPECT_THAT(addresses, testing::Contains("address " + Ec2Harness::address(address, true) +
                                             " instance=" + instanceId));
    ASSERT_EQ(ec2_disassociate_address(c, h.handlers(), address, h.task()), 0);
    ASSERT_EQ(ec2_release_address(c, h.handlers(), address, h.task()), 0);

    // Zones, volumes, snapshots.
    const std::vector<std::string> zones = sameBothWays(
        "DescribeAvailabilityZones", [](QueryParams&) {},
        [&] { return ec2_describe_availability_zones(c, h.handlers(), nullptr, 0, h.task()); });
    EXPECT_THAT(zones, testing::Contains("zone us-east-1a 0"));
    ASSERT_EQ(ec2_create_volume(c, h.handlers(), 8, nullptr, "us-east-1a", h.task()), 0);
    const std::vector<std::string> volumes = sameBothWays(
        "DescribeVolumes", [](QueryParams&) {},
        [&] { return ec2_describe_volumes(c, h.handlers(), nullptr, 0, h.task()); });
    std::string volumeId;
    for (const std::string& v : volumes) {
        if (v.find(" 8GB ") != std::string::npos && v.find("zone=us-east-1a status=1") != std::string::npos)
            volumeId = idAfter(v, "volume ");
    }
    ASSERT_THAT(volumeId, StartsWith("vol-"));
    ASSERT_EQ(ec2_attach_volume(c, h.handlers(), volumeId.c_str(), instanceId.c_str(), "/dev/sdh",
                                h.task()),
              0);
    h.clear();
    const char* const volumeIds[] = {volumeId.c_str()};
    ASSERT_EQ(ec2_describe_volumes(c, h.handlers(), volumeIds, 1, h.task()), 0);
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_THAT(h.events[0], HasSubstr("status=2"));
    EXPECT_THAT(h.events[0], HasSubstr("[" + instanceId + " /dev/sdh "));
    ASSERT_EQ(ec2_detach_volume(c, h.handlers(), volumeId.c_str(), instanceId.c_str(), h.task()), 0);
    ASSERT_EQ(ec2_create_snapshot(c, h.handlers(), volumeId.c_str(), h.task()), 0);
    const std::vector<std::string> snapshots = sameBothWays(
        "DescribeSnapshots", [](QueryParams&) {},
        [&] { return ec2_describe_snapshots(c, h.handlers(), nullptr, 0, h.task()); });
    std::string snapshotId;
    for (const std::string& s : snapshots) {
        if (s.find("volume=" + volumeId) != std::string::npos)
            snapshotId = idAfter(s, "snapshot ");
    }
    ASSERT_THAT(snapshotId, StartsWith("snap-"));
    ASSERT_EQ(ec2_delete_snapshot(c, h.handlers(), snapshotId.c_str(), h.task()), 0);
    ASSERT_EQ(ec2_delete_volume(c, h.handlers(), volumeId.c_str(), h.task()), 0);

    // Terminate, then clean up keys and groups.
    h.clear();
    ASSERT_EQ(ec2_terminate_instances(c, h.handlers(), instanceIds, 1, h.task()), 0);
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_THAT(h.events[0], StartsWith("terminated " + instanceId + " "));
    ASSERT_EQ(ec2_delete_key_pair(c, h.handlers(), "k1", h.task()), 0);
    EXPECT_TRUE(h.serviceErrors.empty());
}

TEST_F(Ec2Moto, ListsReachTheServiceFromTheirFirstEntry) {
    Ec2Harness& h = harness_;
    const KorvanCredentials* c = h.credentials();
    for (const char* name : {"a-key", "b-key", "c-key"})
        ASSERT_EQ(ec2_create_key_pair(c, h.handlers(), name, h.task()), 0);
    h.clear();
    const char* const wanted[] = {"a-key", "c-key"};
    ASSERT_EQ(ec2_describe_key_pairs(c, h.handlers(), wanted, 2, h.task()), 0);
    ASSERT_EQ(h.events.size(), 2u);
    EXPECT_THAT(h.events[0], StartsWith("key a-key "));
    EXPECT_THAT(h.events[1], StartsWith("key c-key "));
}

TEST_F(Ec2Moto, ErrorAnswersReachTheirMessages) {
    Ec2Harness& h = harness_;
    ASSERT_EQ(ec2_delete_security_group(h.credentials(), h.handlers(), "no-such-group", h.task()),
              0);
    ASSERT_EQ(h.serviceErrors.size(), 1u);
    EXPECT_EQ(service_error_message(h.serviceErrors[0]),
              "The specified security group does not exist.");
}

TEST_F(Ec2Moto, AWrongSecretIsRefusedAsAnAuthFailure) {
    Ec2Harness wrong(kTestAccessKeyId, "not-the-secret");
    ASSERT_EQ(ec2_describe_instances(wrong.credentials(), wrong.handlers(), nullptr, 0,
                                     wrong.task()),
              0);
    EXPECT_EQ(wrong.serviceErrors, std::vector<int>{77});
    EXPECT_EQ(service_error_message(77), "User not authorized.");
    const std::vector<MotoRequest> log = peer_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].signature, "failed");
    EXPECT_EQ(log[0].status, 401);
    peer_->reset(); // the check in TearDown is for the good requests
}

} // namespace
