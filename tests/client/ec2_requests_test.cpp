// The compute request builders: the exact parameters of each of the 39 in
// URL order with a signature the independent reference agrees with, their
// progress directions, the URL room of user data and the answers that are
// refused, against a scripted raw peer.
#include "ec2/requests.h"
#include "ec2_recording.h"
#include "engine/settings.h"
#include "peers/base64.h"
#include "peers/raw_peer.h"
#include "query/perform.h"
#include "query_test_support.h"
#include "support/library_environment.h"
#include "support/recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace korvan::test;

namespace {

// Runs the request builders against a local peer and compares what arrived on the wire with what
// the test expects. A table pairs each call with its parameters; one test walks it, and the others
// cover escaping, length limits, refused arguments, wrong answers, connection use and null texts.
// A test scripts the peer's answers, makes a harness, calls the builder and then reads the peer's
// log, so the answers must be set before the call. The environment is registered while globals are
// initialised, because GoogleTest must know it before the tests start; GoogleTest owns the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Signs the requests and is also handed to the reference, so both sides compute from the same key
// and a different signature means a different calculation.
const char* const kSecret = "ec2-test-secret";

// One row of the table: the call to make and what must be seen on the wire afterwards. Several
// rows may share an action, since one action can have several builders or several shapes of
// arguments.
struct BuilderCase {
    const char* action;
    // Takes the harness as an argument because a fresh one is made for each row; the result is the
    // builder's own return value.
    std::function<int(Ec2Harness&)> call;
    QueryPairs params; // after "Action", in the order added
    // True for the rows that read, whose progress must count the answer; a row that leaves it out
    // expects the counter to stay at 0.
    bool download = false;
};

using H = Ec2Harness;
// Passing kThree + 1 with a count of 2 gives "i-2" and "i-3", so one array serves for several
// lists with different contents.
const char* const kThree[] = {"i-1", "i-2", "i-3"};
const char* const kTwo[] = {"a", "b"};
const unsigned char kRange[KORVAN_ADDRESS_SIZE] = {10, 1, 2, 0, 24};
// Two addresses back to back, each KORVAN_ADDRESS_SIZE bytes, so the second begins at index 5. The
// fifth byte, 255, must not show up in the PublicIp parameters.
const unsigned char kAddresses[2 * KORVAN_ADDRESS_SIZE] = {67, 202, 55, 255, 255,
                                                           1,  2,   3,  4,   255};

// The calls capture by value because they run after this function has returned; references to nul
// or groups would dangle by then. The arrays at namespace scope need no capture.
std::vector<BuilderCase> builderCases() {
    auto c = [](H& h) { return h.credentials(); };
    // The explicit length of 4 keeps the zero bytes, where the constructor without it would stop
    // after "a". It shows that user data is taken by size and not as a C string; its Base64 is
    // "YQBiAA==".
    const std::string nul("a\0b\0", 4);
    // An entry of 0 is sent as "all" and the 1 is left out, but its position still counts: the
    // three entries give UserGroup.1 and UserGroup.3, with no UserGroup.2.
    const int groups[] = {0, 1, 0};
    return {
        {"RegisterImage",
         [=](H& h) { return ec2_register_image(c(h), h.handlers(), "b/m.xml", h.task()); },
         {{"ImageLocation", "b/m.xml"}}},
        {"DescribeImages",
         [=](H& h) {
             // The arguments come as image ids, owners, executable-by users, while the parameters
             // are added as owners, executable-by users, image ids. Different values in the three
             // lists would expose a swap.
             return ec2_describe_images(c(h), h.handlers(), kTwo, 2, kThree, 1, kThree + 1, 2,
                                        h.task());
         },
         {{"Owner.1", "i-1"},
          {"ExecutableBy.1", "i-2"},
          {"ExecutableBy.2", "i-3"},
          {"ImageId.1", "a"},
          {"ImageId.2", "b"}},
         true},
        {"DescribeImages",
         [=](H& h) {
             // Null arrays with a count of 0 add nothing, so Action is the one parameter besides
             // the five common ones.
             return ec2_describe_images(c(h), h.handlers(), nullptr, 0, nullptr, 0, nullptr, 0,
                                        h.task());
         },
         {},
         true},
        {"DeregisterImage",
         [=](H& h) { return ec2_deregister_image(c(h), h.handlers(), "ami-1", h.task()); },
         {{"ImageId", "ami-1"}}},
        {"ModifyImageAttribute",
         [=](H& h) {
             // Operation 0 means add. Users and groups are numbered separately, each from 1.
             return ec2_modify_launch_permission(c(h), h.handlers(), "ami-1", 0, kTwo, 2, groups,
                                                 3, h.task());
         },
         {{"Attribute", "launchPermission"},
          {"ImageId", "ami-1"},
          {"OperationType", "add"},
          {"UserId.1", "a"},
          {"UserId.2", "b"},
          {"UserGroup.1", "all"},
          {"UserGroup.3", "all"}}},
        {"ModifyImageAttribute",
         [=](H& h) {
             // Operation 1 means remove, and a count of 1 takes just the first entry of groups.
             return ec2_modify_launch_permission(c(h), h.handlers(), "ami-1", 1, nullptr, 0,
                                                 groups, 1, h.task());
         },
         {{"Attribute", "launchPermission"},
          {"ImageId", "ami-1"},
          {"OperationType", "remove"},
          {"UserGroup.1", "all"}}},
        {"ModifyImageAttribute",
         [=](H& h) {
             // An operation that is neither 0 nor 1 is not refused here: the request goes out
             // without OperationType. The ingress builders, by contrast, refuse such a value.
             return ec2_modify_launch_permission(c(h), h.handlers(), "ami-1", 7, kTwo, 1, nullptr,
                                                 0, h.task());
         },
         {{"Attribute", "launchPermission"}, {"ImageId", "ami-1"}, {"UserId.1", "a"}}},
        {"ModifyImageAttribute",
         [=](H& h) {
             return ec2_modify_product_codes(c(h), h.handlers(), "ami-1", kTwo, 2, h.task());
         },
         {{"Attribute", "productCodes"},
          {"ImageId", "ami-1"},
          {"ProductCode.1", "a"},
          {"ProductCode.2", "b"}}},
        {"DescribeImageAttribute",
         [=](H& h) { return ec2_describe_launch_permission(c(h), h.handlers(), "ami-1", h.task()); },
         {{"Attribute", "launchPermission"}, {"ImageId", "ami-1"}},
         true},
        {"DescribeImageAttribute",
         [=](H& h) { return ec2_describe_product_codes(c(h), h.handlers(), "ami-1", h.task()); },
         {{"Attribute", "productCodes"}, {"ImageId", "ami-1"}},
         true},
        {"DescribeImageAttribute",
         [=](H& h) { return ec2_describe_kernel(c(h), h.handlers(), "ami-1", h.task()); },
         {{"Attribute", "kernel"}, {"ImageId", "ami-1"}},
         true},
        {"DescribeImageAttribute",
         [=](H& h) { return ec2_describe_ramdisk(c(h), h.handlers(), "ami-1", h.task()); },
         {{"Attribute", "ramdisk"}, {"ImageId", "ami-1"}},
         true},
        {"DescribeImageAttribute",
         [=](H& h) {
             // Five builders share the DescribeImageAttribute action and differ in Attribute
             // alone, so that parameter is what tells them apart on the wire.
             return ec2_describe_block_device_mapping(c(h), h.handlers(), "ami-1", h.task());
         },
         {{"Attribute", "blockDeviceMapping"}, {"ImageId", "ami-1"}},
         true},
        {"ResetImageAttribute",
         [=](H& h) { return ec2_reset_launch_permission(c(h), h.handlers(), "ami-1", h.task()); },
         {{"Attribute", "launchPermission"}, {"ImageId", "ami-1"}}},
        {"RunInstances",
         [=](H& h) {
             // The two arrays are paired by index under a single count: entry 0 of both becomes
             // BlockDeviceMapping.1, so they must have the same length.
             const char* const virtualNames[] = {"ephemeral0", "ephemeral1"};
             const char* const devices[] = {"sdb", "sdc"};
             // The user data sits in the middle of the arguments but is added last, after the
             // block device mappings, and as Base64.
             return ec2_run_instances(c(h), h.handlers(), "ami-1", 1, 3, "key", kTwo, 2,
                                      nul.data(), nul.size(), KorvanInstanceC1Medium,
                                      "us-east-1a", "aki-1", "ari-1", virtualNames, devices, 2,
                                      h.task());
         },
         {{"ImageId", "ami-1"},
          {"MinCount", "1"},
          {"MaxCount", "3"},
          {"KeyName", "key"},
          {"SecurityGroup.1", "a"},
          {"SecurityGroup.2", "b"},
          {"InstanceType", "c1.medium"},
          {"Placement.AvailabilityZone", "us-east-1a"},
          {"KernelId", "aki-1"},
          {"RamdiskId", "ari-1"},
          {"BlockDeviceMapping.1.VirtualName", "ephemeral0"},
          {"BlockDeviceMapping.1.DeviceName", "sdb"},
          {"BlockDeviceMapping.2.VirtualName", "ephemeral1"},
          {"BlockDeviceMapping.2.DeviceName", "sdc"},
          {"UserData", base64Encode(nul)}}},
        {"RunInstances",
         [=](H& h) {
             // The type 5 yields no InstanceType, and the null zone, kernel and ramdisk leave out
             // their parameters as well. UserData is sent even when there is none, as an empty
             // value.
             return ec2_run_instances(c(h), h.handlers(), "ami-1", 1, 1, "key", nullptr, 0,
                                      nullptr, 0, 5, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      0, h.task());
         },
         {{"ImageId", "ami-1"},
          {"MinCount", "1"},
          {"MaxCount", "1"},
          {"KeyName", "key"},
          {"UserData", ""}}},
        {"RebootInstances",
         [=](H& h) { return ec2_reboot_instances(c(h), h.handlers(), kThree, 3, h.task()); },
         {{"InstanceId.1", "i-1"}, {"InstanceId.2", "i-2"}, {"InstanceId.3", "i-3"}}},
        {"DescribeInstances",
         [=](H& h) { return ec2_describe_instances(c(h), h.handlers(), nullptr, 0, h.task()); },
         {},
         true},
        {"TerminateInstances",
         [=](H& h) { return ec2_terminate_instances(c(h), h.handlers(), kThree, 1, h.task()); },
         {{"InstanceId.1", "i-1"}}},
        {"ConfirmProductInstance",
         [=](H& h) {
             return ec2_confirm_product_instance(c(h), h.handlers(), "i-1", "pc-1", h.task());
         },
         {{"InstanceId", "i-1"}, {"ProductCode", "pc-1"}}},
        {"GetConsoleOutput",
         [=](H& h) { return ec2_get_console_output(c(h), h.handlers(), "i-1", h.task()); },
         {{"InstanceId", "i-1"}},
         true},
        {"CreateKeyPair",
         [=](H& h) { return ec2_create_key_pair(c(h), h.handlers(), "my key", h.task()); },
         {{"KeyName", "my key"}}},
        {"DescribeKeyPairs",
         [=](H& h) { return ec2_describe_key_pairs(c(h), h.handlers(), kTwo, 2, h.task()); },
         {{"KeyName.1", "a"}, {"KeyName.2", "b"}},
         true},
        {"DeleteKeyPair",
         [=](H& h) { return ec2_delete_key_pair(c(h), h.handlers(), "k", h.task()); },
         {{"KeyName", "k"}}},
        {"CreateSecurityGroup",
         [=](H& h) {
             // The space and the "&" in the description must arrive escaped; a bare "&" would
             // split the value into two parameters.
             return ec2_create_security_group(c(h), h.handlers(), "web", "Web & more", h.task());
         },
         {{"GroupName", "web"}, {"GroupDescription", "Web & more"}}},
        {"DescribeSecurityGroups",
         [=](H& h) {
             return ec2_describe_security_groups(c(h), h.handlers(), kTwo, 1, h.task());
         },
         {{"GroupName.1", "a"}},
         true},
        {"DeleteSecurityGroup",
         [=](H& h) { return ec2_delete_security_group(c(h), h.handlers(), "web", h.task()); },
         {{"GroupName", "web"}}},
        {"AuthorizeSecurityGroupIngress",
         [=](H& h) {
             // The number after the group name picks the action: 0 authorizes and 1, in the next
             // row, revokes. The parameters are the same for both, so the action name is the sole
             // difference.
             return ec2_modify_group_ingress(c(h), h.handlers(), "web", 0, "111", "db", h.task());
         },
         {{"GroupName", "web"},
          {"SourceSecurityGroupOwnerId", "111"},
          {"SourceSecurityGroupName", "db"}}},
        {"RevokeSecurityGroupIngress",
         [=](H& h) {
             return ec2_modify_group_ingress(c(h), h.handlers(), "web", 1, "111", "db", h.task());
         },
         {{"GroupName", "web"},
          {"SourceSecurityGroupOwnerId", "111"},
          {"SourceSecurityGroupName", "db"}}},
        {"AuthorizeSecurityGroupIngress",
         [=](H& h) {
             // The five bytes of kRange become one CidrIp text, with the prefix length after the
             // slash.
             return ec2_modify_cidr_ingress(c(h), h.handlers(), "web", 0, KorvanIPProtocolTcp, 80,
                                            8080, kRange, h.task());
         },
         {{"GroupName", "web"},
          {"IpProtocol", "tcp"},
          {"FromPort", "80"},
          {"ToPort", "8080"},
          {"CidrIp", "10.1.2.0/24"}}},
        {"RevokeSecurityGroupIngress",
         [=](H& h) {
             // Negative values must pass through as "-1" and not be dropped or turned into large
             // unsigned numbers.
             return ec2_modify_cidr_ingress(c(h), h.handlers(), "web", 1, KorvanIPProtocolIcmp,
                                            -1, -1, kRange, h.task());
         },
         {{"GroupName", "web"},
          {"IpProtocol", "icmp"},
          {"FromPort", "-1"},
          {"ToPort", "-1"},
          {"CidrIp", "10.1.2.0/24"}}},
        {"AuthorizeSecurityGroupIngress",
         [=](H& h) {
             // The unknown protocol leaves out IpProtocol while the ports and the range are still
             // sent.
             return ec2_modify_cidr_ingress(c(h), h.handlers(), "web", 0, KorvanIPProtocolUnknown,
                                            1, 2, kRange, h.task());
         },
         {{"GroupName", "web"}, {"FromPort", "1"}, {"ToPort", "2"}, {"CidrIp", "10.1.2.0/24"}}},
        {"AllocateAddress",
         [=](H& h) { return ec2_allocate_address(c(h), h.handlers(), h.task()); },
         {}},
        {"AssociateAddress",
         [=](H& h) { return ec2_associate_address(c(h), h.handlers(), "i-1", kAddresses, h.task()); },
         {{"InstanceId", "i-1"}, {"PublicIp", "67.202.55.255"}}},
        {"DescribeAddresses",
         [=](H& h) { return ec2_describe_addresses(c(h), h.handlers(), kAddresses, 2, h.task()); },
         {{"PublicIp.1", "67.202.55.255"}, {"PublicIp.2", "1.2.3.4"}},
         true},
        {"DisassociateAddress",
         [=](H& h) { return ec2_disassociate_address(c(h), h.handlers(), kAddresses, h.task()); },
         {{"PublicIp", "67.202.55.255"}}},
        {"ReleaseAddress",
         [=](H& h) { return ec2_release_address(c(h), h.handlers(), kAddresses, h.task()); },
         {{"PublicIp", "67.202.55.255"}}},
        {"DescribeAvailabilityZones",
         [=](H& h) {
             return ec2_describe_availability_zones(c(h), h.handlers(), kTwo, 2, h.task());
         },
         {{"ZoneName.1", "a"}, {"ZoneName.2", "b"}},
         true},
        {"CreateVolume",
         [=](H& h) {
             // A null snapshot id leaves out SnapshotId; the next row is the counterpart, where a
             // size of 0 leaves out Size.
             return ec2_create_volume(c(h), h.handlers(), 800, nullptr, "us-east-1a", h.task());
         },
         {{"Size", "800"}, {"AvailabilityZone", "us-east-1a"}}},
        {"CreateVolume",
         [=](H& h) {
             return ec2_create_volume(c(h), h.handlers(), 0, "snap-1", "us-east-1a", h.task());
         },
         {{"SnapshotId", "snap-1"}, {"AvailabilityZone", "us-east-1a"}}},
        {"DescribeVolumes",
         [=](H& h) { return ec2_describe_volumes(c(h), h.handlers(), kTwo, 2, h.task()); },
         {{"VolumeId.1", "a"}, {"VolumeId.2", "b"}},
         true},
        {"AttachVolume",
         [=](H& h) {
             return ec2_attach_volume(c(h), h.handlers(), "vol-1", "i-1", "/dev/sdh", h.task());
         },
         {{"VolumeId", "vol-1"}, {"InstanceId", "i-1"}, {"Device", "/dev/sdh"}}},
        {"DetachVolume",
         [=](H& h) { return ec2_detach_volume(c(h), h.handlers(), "vol-1", "i-1", h.task()); },
         {{"VolumeId", "vol-1"}, {"InstanceId", "i-1"}}},
        {"DeleteVolume",
         [=](H& h) { return ec2_delete_volume(c(h), h.handlers(), "vol-1", h.task()); },
         {{"VolumeId", "vol-1"}}},
        {"CreateSnapshot",
         [=](H& h) { return ec2_create_snapshot(c(h), h.handlers(), "vol-1", h.task()); },
         {{"VolumeId", "vol-1"}}},
        {"DescribeSnapshots",
         [=](H& h) { return ec2_describe_snapshots(c(h), h.handlers(), kTwo, 1, h.task()); },
         {{"SnapshotId.1", "a"}},
         true},
        {"DeleteSnapshot",
         [=](H& h) { return ec2_delete_snapshot(c(h), h.handlers(), "snap-1", h.task()); },
         {{"SnapshotId", "snap-1"}}},
    };
}

// Gives each test a peer of its own and points the library at it. GoogleTest builds a new fixture
// object per test, so scripted answers and logs do not carry over from one to the next.
class Ec2Requests : public ::testing::Test {
  protected:
    void SetUp() override {
        // The endpoint is a library-wide setting, so it has to be set before a builder runs, and
        // the port is known only once the peer exists.
        korvan_set_setting("EC2Endpoint", ("127.0.0.1:" + std::to_string(peer_.port())).c_str());
    }
    // Undoes the endpoint, which would otherwise outlive this peer and send later tests to a port
    // where nothing listens.
    void TearDown() override { reset_library_settings(); }

    // Constructed with the fixture and thus before SetUp, which asks it for its port.
    RawPeer peer_;
};

// Runs the table in two phases: each row is sent and checked against its parameters, and its
// signature is kept; after the loop the reference computes the signatures for the whole batch. The
// vectors actions, signedRequests and signatures grow together, so index i means the same row in
// each.
TEST_F(Ec2Requests, EachBuilderSendsItsParametersInOrderSigned) {
    const std::vector<BuilderCase> cases = builderCases();
    std::vector<std::string> actions;
    std::vector<SigningInput> signedRequests;
    std::vector<std::string> signatures;
    for (const BuilderCase& c : cases) {
        // The row's index is added to the trace because action names repeat; ModifyImageAttribute
        // alone stands in four rows.
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(&c - cases.data()));
        // Clears the log of the previous row, which the check for exactly one request below relies
        // on.
        peer_.reset();
        // The root element has to be the action's name plus "Response"; with another root the
        // builder would report an unexpected answer instead of 0.
        peer_.setAnswers({RawAnswer::text(200, "<" + std::string(c.action) + "Response/>",
                                          "application/xml")});
        Ec2Harness harness("AKIDEXAMPLE", kSecret);
        // Progress of a download counts the answer's bytes; without a
        // direction the counters stay 0.
        static int64_t progressTotal;
        // The variable is static so that the callback can reach it without a capture, and it
        // therefore keeps its value between rows; without this reset a read would make the next
        // change look like a download.
        progressTotal = 0;
        // Keeps the largest total seen, since a later report may carry a smaller one.
        harness.handlers()->progress = [](int64_t total, int64_t, KorvanTask*) {
            progressTotal = std::max(progressTotal, total);
            return 0;
        };
        ASSERT_EQ(c.call(harness), 0);
        const std::vector<RawRequest> log = peer_.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, "GET");
        const QueryPairs sent = queryPairs(log[0].target);
        // Five common parameters plus Action make six. This must hold before the fixed indexes and
        // the iterator arithmetic below, which would otherwise reach outside the vector.
        ASSERT_GE(sent.size(), 6u);
        // The signature and the timestamp differ from run to run, so just their names and places
        // are checked here; the signature's value is compared after the loop.
        EXPECT_EQ(sent[0].first, "Signature");
        EXPECT_EQ(sent[1].first, "Timestamp");
        EXPECT_EQ(sent[2], (std::pair<std::string, std::string>("SignatureVersion", "1")));
        EXPECT_EQ(sent[3], (std::pair<std::string, std::string>("AWSAccessKeyId", "AKIDEXAMPLE")));
        EXPECT_EQ(sent[4], (std::pair<std::string, std::string>("Version", "2008-05-05")));
        // The URL carries a builder's parameters in reverse, with Action last. Walking backwards
        // and stopping before the first five pairs restores the order in which they were added, so
        // Action comes first, as in the table.
        QueryPairs own(sent.rbegin(), sent.rend() - 5);
        QueryPairs expected = {{"Action", c.action}};
        expected.insert(expected.end(), c.params.begin(), c.params.end());
        EXPECT_EQ(own, expected);
        // The pairs are handed over as they were sent, timestamp included, because the reference
        // must sign the same values.
        signedRequests.push_back({sent, kSecret});
        signatures.push_back(sent[0].second);
        // Checks both ways: a read must have reported a total above 0, and a change must have
        // reported none.
        EXPECT_EQ(progressTotal > 0, c.download);
        actions.push_back(c.action);
    }
    // Asked for once with all requests, so the results must come back in the order of
    // signedRequests to match by index.
    const std::vector<ReferenceSignature> reference = referenceSignatures(signedRequests);
    for (size_t i = 0; i < signatures.size(); ++i)
        EXPECT_EQ(signatures[i], reference[i].signature) << actions[i];
    // The 39 builders share 34 actions; every action is in the table.
    std::sort(actions.begin(), actions.end());
    // std::unique removes only neighbouring duplicates, hence the sort before it. Both reorder the
    // vector, so they must come after the loop above, which uses actions[i] as its label.
    actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
    // Five builders share DescribeImageAttribute and two share ModifyImageAttribute, which takes 4
    // and 1 off the 39 and leaves 34.
    EXPECT_EQ(actions.size(), 34u);
}

// Looks at the raw target, because decoded pairs would be equal whether or not a character had
// been escaped.
TEST_F(Ec2Requests, EscapesEveryByteButLettersAndDigitsOnTheWire) {
    peer_.setAnswers({RawAnswer::text(200, "<AuthorizeSecurityGroupIngressResponse/>")});
    Ec2Harness harness("AKID", kSecret);
    ASSERT_EQ(ec2_modify_cidr_ingress(harness.credentials(), harness.handlers(), "my_web-1", 0,
                                      KorvanIPProtocolTcp, 22, 22, kRange, harness.task()),
              0);
    const std::string target = peer_.requests().at(0).target;
    // Searching backwards from position 0 can match at the start alone, so this is a test for the
    // prefix.
    EXPECT_EQ(target.rfind("/?Signature=", 0), 0u) << target;
    // The "&" on both sides makes the match cover the whole parameter. The hyphens must be escaped
    // as %2D, although general URL rules let them stand.
    EXPECT_NE(target.find("&Version=2008%2D05%2D05&"), std::string::npos) << target;
    EXPECT_NE(target.find("&SignatureVersion=1&"), std::string::npos) << target;
    EXPECT_NE(target.find("&CidrIp=10%2E1%2E2%2E0%2F24&"), std::string::npos) << target;
    EXPECT_NE(target.find("&GroupName=my%5Fweb%2D1&"), std::string::npos) << target;
    // "&Action=" has 8 characters and the action name 29, so the last 37 must be exactly this
    // parameter.
    EXPECT_EQ(target.substr(target.size() - 37), "&Action=AuthorizeSecurityGroupIngress");
}

// 4096 bytes whose Base64 is all "+" and "/", each escaped to three
// characters: the worst case of what the launch dialog allows still fits;
// beyond the room the request is refused before anything is sent.
TEST_F(Ec2Requests, UserDataOf4096BytesFitsAndMoreIsRefused) {
    peer_.setAnswers({RawAnswer::text(200, "<RunInstancesResponse/>")}, true);
    std::string worst;
    // The bytes FB EF BE hold the six-bit group 111110 four times, which is 62 or "+" in Base64.
    // The 4096 bytes are 1365 such triples and one byte more, so they encode to 5464 characters,
    // and escaping brings that to 16390.
    for (int i = 0; i < 4096; ++i)
        worst += static_cast<char>(i % 3 == 0 ? 0xFB : i % 3 == 1 ? 0xEF : 0xBE);
    worst.resize(4096);
    // Confirms the bit pattern first; if it were wrong, the data would be shorter on the wire and
    // the test would pass without reaching the worst case.
    ASSERT_EQ(base64Encode(worst.substr(0, 3)), "++++");
    // Two group names and, below, a key name of 255 characters take up room in the same URL, so
    // the user data is tested alongside other long values.
    const std::string groups[] = {std::string(255, 'g'), std::string(255, 'h')};
    const char* const groupNames[] = {groups[0].c_str(), groups[1].c_str()};
    Ec2Harness harness("AKID", kSecret);
    // Changes nothing but the user data between the two runs, so a different result can come only
    // from its length.
    auto run = [&](const std::string& data) {
        return ec2_run_instances(harness.credentials(), harness.handlers(), "ami-12345678", 1, 1,
                                 std::string(255, 'k').c_str(), groupNames, 2, data.data(),
                                 data.size(), 0, "us-east-1a", "aki-12345678", "ari-12345678",
                                 nullptr, nullptr, 0, harness.task());
    };
    ASSERT_EQ(run(worst), 0);
    std::vector<RawRequest> log = peer_.requests();
    ASSERT_EQ(log.size(), 1u);
    const QueryPairs sent = queryPairs(log[0].target);
    EXPECT_EQ(sent.back().first, "Action");
    // User data is the last parameter added and the URL is in reverse order, so it comes right
    // after the five common ones, at index 5.
    EXPECT_EQ(sent[5], (std::pair<std::string, std::string>("UserData", base64Encode(worst))));
    EXPECT_EQ(base64Decode(sent[5].second), worst);

    // 12000 bytes encode to 16000 characters, "+/v7" repeated. Half of them need escaping, which
    // makes 32000 on the wire, about twice the case that fits.
    EXPECT_EQ(run(std::string(12000, '\xFB')), KorvanRequestErrorTooLong);
    // The count is still that of the first run, which shows that the refusal came before anything
    // was sent.
    EXPECT_EQ(peer_.requests().size(), 1u);
}

// Each call has one argument out of range and the rest acceptable, so the refusal can be traced to
// that argument. No answers are scripted, as no request should arrive.
TEST_F(Ec2Requests, RefusesArgumentsOutOfRangeWithoutSending) {
    Ec2Harness harness("AKID", kSecret);
    // An IPv4 prefix has at most 32 bits, so 33 is the first length to be refused.
    const unsigned char wide[KORVAN_ADDRESS_SIZE] = {10, 0, 0, 0, 33};
    EXPECT_EQ(ec2_modify_cidr_ingress(harness.credentials(), harness.handlers(), "g", 0, 0, 1, 2,
                                      wide, harness.task()),
              KorvanRequestErrorInvalidArgument);
    // The range is valid this time; what is refused is the operation 2, which is neither 0 nor 1.
    EXPECT_EQ(ec2_modify_cidr_ingress(harness.credentials(), harness.handlers(), "g", 2, 0, 1, 2,
                                      kRange, harness.task()),
              KorvanRequestErrorInvalidArgument);
    EXPECT_EQ(ec2_modify_group_ingress(harness.credentials(), harness.handlers(), "g", -1, "u",
                                       "s", harness.task()),
              KorvanRequestErrorInvalidArgument);
    // A null address is refused and not sent as an empty PublicIp, unlike a null text.
    EXPECT_EQ(ec2_release_address(harness.credentials(), harness.handlers(), nullptr,
                                  harness.task()),
              KorvanRequestErrorInvalidArgument);
    // Checked once at the end, so it covers the four calls above together.
    EXPECT_TRUE(peer_.requests().empty());
}

// A success status must carry the action's own answer (or an error
// document); a proxy's page or another action's answer fails clearly.
TEST_F(Ec2Requests, ASuccessWithAnotherDocumentFails) {
    // The return value and the events are separate channels. An error the service names gives 0
    // and an event, while a document that is no answer gives an error code and no event, so both
    // must be compared.
    struct AnswerCase {
        RawAnswer answer;
        int result;
        std::vector<std::string> events;
    };
    // The first row is the plain success: its volume set is empty, so it too has no events and
    // differs from the refused rows in the result alone. The last row is cut off in the middle,
    // which is reported as an event while the result stays 0.
    const AnswerCase cases[] = {
        {RawAnswer::text(200, "<DescribeVolumesResponse><volumeSet/></DescribeVolumesResponse>"), 0,
         {}},
        {RawAnswer::text(200, "<html><body>Welcome to the hotel network</body></html>"),
         KorvanRequestErrorUnexpectedAnswer, {}},
        {RawAnswer::text(200, "<DescribeSnapshotsResponse/>"), KorvanRequestErrorUnexpectedAnswer,
         {}},
        {RawAnswer::text(200, ""), KorvanRequestErrorUnexpectedAnswer, {}},
        {RawAnswer::text(200, "<Response><Errors><Error><Code>Unavailable</Code></Error></Errors>"
                              "</Response>"),
         0, {"error 117"}},
        // The newer error document, whatever its status, says what failed
        // as the older one does.
        {RawAnswer::text(200, "<ErrorResponse><Error><Type>Sender</Type><Code>AuthFailure</Code>"
                              "<Message>m</Message></Error><RequestId>r</RequestId>"
                              "</ErrorResponse>"),
         0, {"error 77"}},
        {RawAnswer::text(400, "<ErrorResponse><Error><Code>AuthFailure</Code></Error>"
                              "</ErrorResponse>"),
         0, {"error 77"}},
        // An error document that names no error is no answer.
        {RawAnswer::text(200, "<Response><Errors/></Response>"),
         KorvanRequestErrorUnexpectedAnswer, {}},
        {RawAnswer::text(200, "<ErrorResponse/>"), KorvanRequestErrorUnexpectedAnswer, {}},
        {RawAnswer::text(200, "<DescribeVolumesResponse><volumeSet>"), 0, {"xml 1"}},
    };
    for (const AnswerCase& c : cases) {
        peer_.reset();
        peer_.setAnswers({c.answer});
        Ec2Harness harness("AKID", kSecret);
        // The call is the same for every row, so the document and its status decide the outcome.
        EXPECT_EQ(ec2_describe_volumes(harness.credentials(), harness.handlers(), nullptr, 0,
                                       harness.task()),
                  c.result)
            << c.answer.body;
        EXPECT_EQ(harness.events, c.events) << c.answer.body;
    }
}

} // namespace

namespace {

// Reads go out on the connection the first read opened; every change on a
// connection of its own, which is never used again.
TEST_F(Ec2Requests, ReadsShareAConnectionAndEachChangeGetsItsOwn) {
    // Holds the action twice over, as the name for the scripted answer and as the call itself; the
    // two must agree or the answer would be refused.
    struct Call {
        const char* action;
        bool change;
        std::function<int(Ec2Harness&)> run;
    };
    // Captured by reference in one of the calls below, which is fine because the calls are run
    // before this function ends.
    const char* const ids[] = {"i-1"};
    // Reads and changes alternate, beginning and ending with a read. Each change thus has a read
    // before and after it, which shows that the shared connection survives the change in between.
    const std::vector<Call> calls = {
        {"DescribeInstances", false,
         [](Ec2Harness& h) {
             return ec2_describe_instances(h.credentials(), h.handlers(), nullptr, 0, h.task());
         }},
        {"TerminateInstances", true,
         [&](Ec2Harness& h) {
             return ec2_terminate_instances(h.credentials(), h.handlers(), ids, 1, h.task());
         }},
        {"DescribeVolumes", false,
         [](Ec2Harness& h) {
             return ec2_describe_volumes(h.credentials(), h.handlers(), nullptr, 0, h.task());
         }},
        {"CreateKeyPair", true,
         [](Ec2Harness& h) {
             return ec2_create_key_pair(h.credentials(), h.handlers(), "k", h.task());
         }},
        {"GetConsoleOutput", false,
         [](Ec2Harness& h) {
             return ec2_get_console_output(h.credentials(), h.handlers(), "i-1", h.task());
         }},
        {"AllocateAddress", true,
         [](Ec2Harness& h) {
             return ec2_allocate_address(h.credentials(), h.handlers(), h.task());
         }},
        {"DescribeKeyPairs", false,
         [](Ec2Harness& h) {
             return ec2_describe_key_pairs(h.credentials(), h.handlers(), nullptr, 0, h.task());
         }},
    };
    // One answer per call in the same order, since an answer's root element has to match the
    // action that receives it.
    std::vector<RawAnswer> answers;
    for (const Call& call : calls)
        answers.push_back(RawAnswer::text(200, "<" + std::string(call.action) + "Response/>"));
    peer_.setAnswers(answers);
    // A single harness serves the whole sequence, so the calls differ only in what they ask for.
    Ec2Harness harness("AKID", kSecret);
    for (const Call& call : calls)
        EXPECT_EQ(call.run(harness), 0) << call.action;
    const std::vector<RawRequest> log = peer_.requests();
    // Must hold before the loop, which indexes the log by the position of the call.
    ASSERT_EQ(log.size(), calls.size());
    std::set<int> changeConnections;
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].action);
        // Action is the last pair in the URL; comparing it confirms that entry i of the log
        // belongs to call i before its connection is judged.
        EXPECT_EQ(queryPairs(log[i].target).back().second, calls[i].action);
        if (calls[i].change) {
            // The first call is a read, so its connection is the one the reads share and no change
            // may use it.
            EXPECT_NE(log[i].connection, log[0].connection);
            // insert() reports false for a number already in the set, so this fails when two
            // changes share a connection.
            EXPECT_TRUE(changeConnections.insert(log[i].connection).second);
        } else {
            EXPECT_EQ(log[i].connection, log[0].connection);
        }
    }
}

} // namespace

namespace {

// A null text is sent as "", never taken for a std::string.
TEST_F(Ec2Requests, NullTextsGoOutEmpty) {
    peer_.setAnswers({RawAnswer::text(200, "<RunInstancesResponse/>"),
                      RawAnswer::text(200, "<CreateKeyPairResponse/>")});
    Ec2Harness harness("AKID", kSecret);
    // An array of one null entry, passed with a count of 1. This is not the same as a null array
    // with a count of 0, which adds no parameter.
    const char* const nulls[] = {nullptr};
    // Two kinds of null meet here: the null zone, kernel and ramdisk leave out their parameters,
    // while a null entry in a list is still sent, with an empty value. The type 0 is a valid one
    // and goes out as "m1.small".
    EXPECT_EQ(ec2_run_instances(harness.credentials(), harness.handlers(), "ami-1", 1, 1, "k",
                                nulls, 1, nullptr, 0, 0, nullptr, nullptr, nullptr, nulls, nulls,
                                1, harness.task()),
              0);
    EXPECT_EQ(ec2_create_key_pair(harness.credentials(), harness.handlers(), nullptr,
                                  harness.task()),
              0);
    const std::vector<RawRequest> log = peer_.requests();
    ASSERT_EQ(log.size(), 2u);
    const QueryPairs run = queryPairs(log[0].target);
    // Drops the five common pairs and reverses the rest, which gives the order in which the
    // parameters were added.
    const QueryPairs own(run.rbegin(), run.rend() - 5);
    EXPECT_EQ(own, (QueryPairs{{"Action", "RunInstances"},
                               {"ImageId", "ami-1"},
                               {"MinCount", "1"},
                               {"MaxCount", "1"},
                               {"KeyName", "k"},
                               {"SecurityGroup.1", ""},
                               {"InstanceType", "m1.small"},
                               {"BlockDeviceMapping.1.VirtualName", ""},
                               {"BlockDeviceMapping.1.DeviceName", ""},
                               {"UserData", ""}}));
    // Counted from the end, index 0 is Action and index 1 is the parameter added first after it,
    // here the key name.
    EXPECT_EQ(queryPairs(log[1].target).rbegin()[1],
              (std::pair<std::string, std::string>("KeyName", "")));
}

} // namespace
