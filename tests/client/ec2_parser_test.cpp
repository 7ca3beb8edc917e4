// The compute answer parser: every answer of the catalogue as small
// documents of the 2008 shapes, each fed whole and again in 1-byte pieces
// with identical deliveries; leaves read whole at their own end; the value
// sets with their unknown values; addresses, numbers and time stamps;
// error documents and their messages.
#include "ec2/exchange.h"
#include "ec2/values.h"
#include "ec2/wiped_string.h"
#include "engine/messages.h"
#include "ec2_recording.h"
#include "net/transfer_callbacks.h"
#include "support/recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvan::test;

namespace {

class Ec2ParserEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(initLibrary(), 0); }
    void TearDown() override { korvan_shutdown(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Ec2ParserEnvironment);

struct Parsed {
    std::vector<std::string> events;
    std::string documentElement;
};

// Feeds the document to a compute exchange in pieces of `piece` bytes (0:
// whole), then tears it down as a transfer would.
Parsed parse(const std::string& xml, size_t piece) {
    Ec2Harness harness;
    KorvanRequest request;
    EXPECT_EQ(ec2_exchange_init(&request, harness.handlers(), harness.task()), 0);
    const size_t step = piece == 0 ? xml.size() : piece;
    for (size_t at = 0; at < xml.size(); at += step) {
        std::string chunk = xml.substr(at, step);
        request_feed_parser(chunk.data(), 1, chunk.size(), &request);
    }
    Parsed parsed;
    ec2_exchange_finish(&request, &parsed.documentElement);
    parsed.events = harness.events;
    return parsed;
}

const std::string kNs = " xmlns=\"http://ec2.amazonaws.com/doc/2008-05-05/\"";

std::string doc(const std::string& element, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<" + element + kNs + "><requestId>r-1</requestId>" + body +
           "</" + element + ">";
}

struct DocumentCase {
    const char* name;
    std::string xml;
    std::vector<std::string> events;
};

std::vector<DocumentCase> documentCases() {
    const std::string image1 =
        "<item><imageId>ami-1</imageId><imageLocation>bucket/one.manifest.xml</imageLocation>"
        "<imageState>available</imageState><imageOwnerId>owner-1</imageOwnerId>"
        "<isPublic>true</isPublic><productCodes><item><productCode>pc-a</productCode></item>"
        "<item><productCode>pc-b</productCode></item></productCodes>"
        "<architecture>i386</architecture><imageType>machine</imageType>"
        "<kernelId>aki-1</kernelId><ramdiskId>ari-1</ramdiskId></item>";
    const std::string image2 =
        "<item><imageId>ami-2</imageId><imageState>deregistered</imageState>"
        "<architecture>x86_64</architecture><imageType>ramdisk</imageType></item>";
    const std::string instance1 =
        "<item><instanceId>i-1</instanceId><imageId>ami-1</imageId><instanceState><code>16"
        "</code><name>running</name></instanceState><privateDnsName>ip-10-0-0-1</privateDnsName>"
        "<dnsName>ec2-1.example</dnsName><reason>ok</reason><keyName>key-1</keyName>"
        "<amiLaunchIndex>0</amiLaunchIndex><productCodes><item><productCode>pc-i</productCode>"
        "</item></productCodes><instanceType>c1.medium</instanceType>"
        "<launchTime>2008-05-07T12:51:50.000Z</launchTime><placement><availabilityZone>"
        "us-east-1a</availabilityZone></placement><kernelId>aki-1</kernelId>"
        "<ramdiskId>ari-1</ramdiskId></item>";
    const std::string instance2 =
        "<item><instanceId>i-2</instanceId><instanceState><code>0</code><name>pending</name>"
        "</instanceState><instanceType>m1.small</instanceType></item>";
    const std::string reservation =
        "<reservationId>r-9</reservationId><ownerId>owner-1</ownerId><groupSet><item><groupId>"
        "default</groupId></item><item><groupId>web</groupId></item></groupSet><instancesSet>" +
        instance1 + instance2 + "</instancesSet>";
    const std::string instances =
        "{i-1 ami-1 state=1/running ip-10-0-0-1 ec2-1.example reason=ok key=key-1 codes=[pc-i] "
        "type=3 launch=1210164710 zone=us-east-1a kernel=aki-1 ramdisk=ari-1},"
        "{i-2  state=0/pending   reason= key= codes=[] type=0 launch=0 zone= kernel= ramdisk=}";
    return {
        {"register image", doc("RegisterImageResponse", "<imageId>ami-new</imageId>"),
         {"registered ami-new"}},
        {"register image without an id", doc("RegisterImageResponse", ""),
         {"registered (null)"}},
        {"images", doc("DescribeImagesResponse", "<imagesSet>" + image1 + image2 + "</imagesSet>"),
         {"image ami-1 bucket/one.manifest.xml state=0 owner=owner-1 public=1 codes=[pc-a,pc-b] "
          "arch=0 type=0 kernel=aki-1 ramdisk=ari-1",
          "image ami-2  state=1 owner= public=0 codes=[] arch=1 type=2 kernel= ramdisk="}},
        {"image states, kinds and architectures outside the sets",
         doc("DescribeImagesResponse",
             "<imagesSet><item><imageId>ami-3</imageId><imageState>pending</imageState>"
             "<isPublic>false</isPublic><architecture>arm64</architecture><imageType>kern"
             "</imageType></item></imagesSet>"),
         {"image ami-3  state=-1 owner= public=0 codes=[] arch=-1 type=-1 kernel= ramdisk="}},
        {"launch permissions",
         doc("DescribeImageAttributeResponse",
             "<imageId>ami-1</imageId><launchPermission><item><userId>111</userId></item><item>"
             "<userId>222</userId></item><item><group>all</group></item><item><group>other"
             "</group></item></launchPermission>"),
         {"launch user 111", "launch user 222", "launch group 0"}},
        {"product codes attribute",
         doc("DescribeImageAttributeResponse",
             "<productCodes><item><productCode>pc-1</productCode></item></productCodes>"),
         {"product code pc-1"}},
        {"kernel and ramdisk attributes come once, with the text of their value",
         doc("DescribeImageAttributeResponse",
             "<kernel><value>aki-9</value></kernel><ramdisk><value>ari-9</value></ramdisk>"),
         {"kernel aki-9", "ramdisk ari-9"}},
        {"an empty kernel attribute", doc("DescribeImageAttributeResponse", "<kernel/>"),
         {"kernel (null)"}},
        {"block device mappings",
         doc("DescribeImageAttributeResponse",
             "<blockDeviceMapping><item><virtualName>ephemeral0</virtualName><deviceName>sdb"
             "</deviceName></item><item><deviceName>sdc</deviceName></item></blockDeviceMapping>"),
         {"mapping ephemeral0 sdb", "mapping (null) sdc"}},
        {"instances", doc("DescribeInstancesResponse",
                          "<reservationSet><item>" + reservation + "</item></reservationSet>"),
         {"reservation r-9 owner=owner-1 groups=[default,web] [" + instances + "]"}},
        {"run instances delivers its reservation at its own end",
         doc("RunInstancesResponse", reservation),
         {"reservation r-9 owner=owner-1 groups=[default,web] [" + instances + "]"}},
        {"instance states and types outside the sets",
         doc("DescribeInstancesResponse",
             "<reservationSet><item><instancesSet><item><instanceId>i-3</instanceId>"
             "<instanceState><name>stopped</name></instanceState><instanceType>t2.micro"
             "</instanceType></item></instancesSet></item></reservationSet>"),
         {"reservation  owner= groups=[] [{i-3  state=-1/stopped   reason= key= codes=[] type=-1 "
          "launch=0 zone= kernel= ramdisk=}]"}},
        {"an instance type with blanks around it",
         doc("DescribeInstancesResponse",
             "<reservationSet><item><instancesSet><item><instanceId>i-4</instanceId>"
             "<instanceType>\n m1.large\t</instanceType></item></instancesSet></item>"
             "</reservationSet>"),
         {"reservation  owner= groups=[] [{i-4  state=-1/   reason= key= codes=[] type=1 "
          "launch=0 zone= kernel= ramdisk=}]"}},
        {"terminated instances",
         doc("TerminateInstancesResponse",
             "<instancesSet><item><instanceId>i-1</instanceId><shutdownState><code>32</code>"
             "<name>shutting-down</name></shutdownState><previousState><code>16</code><name>"
             "running</name></previousState></item></instancesSet>"),
         {"terminated i-1 2 1"}},
        {"product confirmation",
         doc("ConfirmProductInstanceResponse", "<return>true</return><ownerId>owner-7</ownerId>"),
         {"product owner owner-7"}},
        {"console output decoded",
         doc("GetConsoleOutputResponse",
             "<instanceId>i-1</instanceId><timestamp>2008-05-08T10:00:00.000Z</timestamp>"
             "<output>TGludXggdmVyc2lv\nbiAyLjYNCmJvb3Qgb2sK</output>"),
         {"console i-1 1210240800 Linux version 2.6\r\nboot ok\n"}},
        {"console output without output", doc("GetConsoleOutputResponse", "<instanceId>i-1</instanceId>"),
         {"console i-1 0 "}},
        {"new key pair",
         doc("CreateKeyPairResponse",
             "<keyName>k</keyName><keyFingerprint>1f:51</keyFingerprint><keyMaterial>-----BEGIN "
             "RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----</keyMaterial>"),
         {"key k 1f:51 -----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----"}},
        {"listed key pairs carry no material",
         doc("DescribeKeyPairsResponse",
             "<keySet><item><keyName>a</keyName><keyFingerprint>aa</keyFingerprint><keyMaterial>x"
             "</keyMaterial></item><item><keyName>b</keyName></item></keySet>"),
         {"key a aa (null)", "key b (null) (null)"}},
        {"security groups",
         doc("DescribeSecurityGroupsResponse",
             "<securityGroupInfo><item><ownerId>owner-1</ownerId><groupName>web</groupName>"
             "<groupDescription>Web &amp; more</groupDescription><ipPermissions><item>"
             "<ipProtocol>tcp</ipProtocol><fromPort>80</fromPort><toPort>80</toPort><groups/>"
             "<ipRanges><item><cidrIp>10.1.2.3/24</cidrIp></item><item><cidrIp>0.0.0.0/0</cidrIp>"
             "</item></ipRanges></item><item><ipProtocol>icmp</ipProtocol><fromPort>-1</fromPort>"
             "<toPort>-1</toPort><groups><item><userId>owner-2</userId><groupName>db</groupName>"
             "</item></groups><ipRanges/></item></ipPermissions></item><item><ownerId>owner-1"
             "</ownerId><groupName>empty</groupName><groupDescription/><ipPermissions/></item>"
             "</securityGroupInfo>"),
         {"group owner-1 web \"Web & more\" [0 80-80 [10.1.2.3/24,0.0.0.0/0],"
          "2 -1--1 [owner-2/db]]",
          "group owner-1 empty \"\" []"}},
        {"protocols outside the set and ranges that are not ranges",
         doc("DescribeSecurityGroupsResponse",
             "<securityGroupInfo><item><groupName>g</groupName><ipPermissions><item><ipProtocol>"
             "-1</ipProtocol><fromPort>99999999999</fromPort><toPort>+22</toPort><ipRanges><item>"
             "<cidrIp>256.1.2.3/8</cidrIp></item><item><cidrIp>1.2.3.4/33</cidrIp></item><item>"
             "<cidrIp>1.2.3/8</cidrIp></item><item><cidrIp>1.2.3.4</cidrIp></item><item><cidrIp>"
             " 192.168.0.0/16 </cidrIp></item></ipRanges></item></ipPermissions></item>"
             "</securityGroupInfo>"),
         {"group  g \"\" [-1 0-22 [192.168.0.0/16]]"}},
        {"allocated address", doc("AllocateAddressResponse", "<publicIp>67.202.55.255</publicIp>"),
         {"allocated 67.202.55.255"}},
        {"an allocated address that is no address",
         doc("AllocateAddressResponse", "<publicIp>67.202.55.256</publicIp>"), {}},
        {"addresses",
         doc("DescribeAddressesResponse",
             "<addressesSet><item><publicIp>1.2.3.4</publicIp><instanceId>i-1</instanceId></item>"
             "<item><publicIp>5.6.7.8</publicIp><instanceId/></item><item><publicIp>bad"
             "</publicIp></item></addressesSet>"),
         {"address 1.2.3.4/255 instance=i-1", "address 5.6.7.8/255 instance=",
          "address 0.0.0.0/0 instance="}},
        {"zones",
         doc("DescribeAvailabilityZonesResponse",
             "<availabilityZoneInfo><item><zoneName>us-east-1a</zoneName><zoneState>available"
             "</zoneState></item><item><zoneName>us-east-1b</zoneName><zoneState>impaired"
             "</zoneState></item></availabilityZoneInfo>"),
         {"zone us-east-1a 0", "zone us-east-1b 1"}},
        {"volumes",
         doc("DescribeVolumesResponse",
             "<volumeSet><item><volumeId>vol-1</volumeId><size>800</size><snapshotId>snap-1"
             "</snapshotId><availabilityZone>us-east-1a</availabilityZone><status>in-use</status>"
             "<createTime>2008-05-07T12:51:50.000Z</createTime><attachmentSet><item><volumeId>"
             "vol-1</volumeId><instanceId>i-1</instanceId><device>/dev/sdh</device><status>"
             "attached</status><attachTime>2008-05-08T10:00:00.000Z</attachTime></item>"
             "</attachmentSet></item><item><volumeId>vol-2</volumeId><size>1</size><status>"
             "creating</status><attachmentSet><item><status>stuck</status></item>"
             "</attachmentSet></item></volumeSet>"),
         {"volume vol-1 800GB snapshot=snap-1 zone=us-east-1a status=2 created=1210164710 "
          "[i-1 /dev/sdh 2 1210240800]",
          "volume vol-2 1GB snapshot= zone= status=0 created=0 [  -1 0]"}},
        {"snapshots",
         doc("DescribeSnapshotsResponse",
             "<snapshotSet><item><snapshotId>snap-1</snapshotId><volumeId>vol-1</volumeId>"
             "<status>pending</status><startTime>2008-05-09T11:12:13.000Z</startTime><progress>"
             "80%</progress></item><item><snapshotId>snap-2</snapshotId><status>error</status>"
             "</item></snapshotSet>"),
         {"snapshot snap-1 volume=vol-1 status=1 started=1210331533 80%",
          "snapshot snap-2 volume= status=0 started=0 0%"}},
        {"an answer of an action without records", doc("RebootInstancesResponse", "<return>true</return>"),
         {}},
        {"an HTML page", "<html><body><p>Service Unavailable</p></body></html>", {}},
        {"text after a child of a leaf stays in the leaf",
         doc("DescribeImageAttributeResponse",
             "<launchPermission><item><group><x/>all</group></item><item><userId>1<b>2</b>3"
             "</userId></item></launchPermission>"),
         {"launch group 0", "launch user 123"}},
        {"an item cut short is not delivered",
         doc("DescribeVolumesResponse", "<volumeSet><item><volumeId>vol-1</volumeId></item>")
             .substr(0, 0) +
             "<DescribeVolumesResponse><volumeSet><item><volumeId>vol-1</volumeId></item><item>"
             "<volumeId>vol-2</volumeId>",
         {"volume vol-1 0GB snapshot= zone= status=0 created=0 []", "xml 1"}},
    };
}

TEST(Ec2Parser, DeliversTheSameItemsWholeAndInOneBytePieces) {
    for (const DocumentCase& c : documentCases()) {
        SCOPED_TRACE(c.name);
        const Parsed whole = parse(c.xml, 0);
        EXPECT_EQ(whole.events, c.events);
        EXPECT_EQ(parse(c.xml, 1).events, whole.events);
        EXPECT_EQ(parse(c.xml, 7).events, whole.events);
    }
}

// Texts split by the transfer read as one: "80" + "0" is 800, "avail" +
// "able" is available, and a last piece "k" is no kernel.
TEST(Ec2Parser, ReadsLeavesWholeWhateverThePieces) {
    const std::string xml = doc(
        "DescribeVolumesResponse",
        "<volumeSet><item><volumeId>vol-1</volumeId><size>80&#48;</size><status>avail&#97;ble"
        "</status></item></volumeSet>");
    EXPECT_EQ(parse(xml, 0).events,
              (std::vector<std::string>{"volume vol-1 800GB snapshot= zone= status=1 created=0 []"}));
    const std::string image = doc("DescribeImagesResponse",
                                  "<imagesSet><item><imageType>ram&#100;isk</imageType><imageId>"
                                  "a</imageId></item><item><imageType>ramdis&#107;</imageType>"
                                  "</item></imagesSet>");
    for (size_t piece : {size_t(0), size_t(1), size_t(3)})
        EXPECT_EQ(parse(image, piece).events,
                  (std::vector<std::string>{
                      "image a  state=-1 owner= public=0 codes=[] arch=-1 type=2 kernel= ramdisk=",
                      "image   state=-1 owner= public=0 codes=[] arch=-1 type=2 kernel= ramdisk="}))
            << piece;
}

TEST(Ec2Parser, RemembersTheDocumentElement) {
    EXPECT_EQ(parse(doc("DescribeVolumesResponse", ""), 1).documentElement,
              "DescribeVolumesResponse");
    EXPECT_EQ(parse("<html><head/></html>", 0).documentElement, "html");
    EXPECT_EQ(parse("", 0).documentElement, "");
}

TEST(Ec2Parser, SkipsDeepAndUnknownSubtrees) {
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "<d>";
    deep += "<volumeId>inner</volumeId>";
    for (int i = 0; i < 40; ++i)
        deep += "</d>";
    const std::string xml =
        doc("DescribeVolumesResponse", "<volumeSet><item><tagSet>" + deep +
                                           "</tagSet><volumeId>vol-1</volumeId></item></volumeSet>");
    EXPECT_EQ(parse(xml, 1).events,
              (std::vector<std::string>{"volume vol-1 0GB snapshot= zone= status=0 created=0 []"}));
}

// ---- Error documents ----

struct ErrorCase {
    std::string codes; // the Error elements of the document
    std::vector<int> entries;
};

std::string errorDocument(const std::string& errors) {
    return "<?xml version=\"1.0\"?>\n<Response><Errors>" + errors +
           "</Errors><RequestID>req-1</RequestID></Response>";
}

TEST(Ec2Parser, ErrorDocumentsGiveOneMessageEntryPerError) {
    const ErrorCase cases[] = {
        {"<Error><Code>InvalidAMIID.NotFound</Code><Message>x</Message></Error>", {82}},
        {"<Error><Code>AddressLimitExceeded</Code></Error>", {75}},
        {"<Error><Code>NoSuchThing</Code></Error>", {74}},
        {"<Error><Message>no code</Message></Error>", {74}},
        {"<Error><Code></Code></Error>", {74}},
        {"<Error><Code>AuthFailure</Code></Error><Error><Code>Unavailable</Code></Error>",
         {77, 117}},
    };
    for (const ErrorCase& c : cases) {
        for (size_t piece : {size_t(0), size_t(1)}) {
            Ec2Harness harness;
            KorvanRequest request;
            ASSERT_EQ(ec2_exchange_init(&request, harness.handlers(), harness.task()), 0);
            const std::string xml = errorDocument(c.codes);
            for (size_t at = 0; at < xml.size(); at += piece == 0 ? xml.size() : piece) {
                std::string chunk = xml.substr(at, piece == 0 ? xml.size() : piece);
                request_feed_parser(chunk.data(), 1, chunk.size(), &request);
            }
            ec2_exchange_finish(&request);
            EXPECT_EQ(harness.serviceErrors, c.entries) << c.codes;
        }
    }
}

// The quoted messages of the compute block, byte for byte.
TEST(Ec2Parser, ErrorCodesReachTheirQuotedMessages) {
    struct Quoted {
        const char* code;
        const char* message;
    };
    const Quoted quoted[] = {
        {"AuthFailure", "User not authorized."},
        {"IncorrectState", "Volume is in incorrect state"},
        {"InvalidParameterCombination",
         "RunInstances was called with minCount and maxCount set to 0 or minCount > maxCount."},
        {"AttachmentLimitExceeded", "The limit on the number of Amazon\xC2\xA0"
                                    "EBS volumes attached to one instance has been exceeded."},
        {"PendingSnapshotLimitExceeded", "The limit on the number of Amazon\xC2\xA0"
                                         "EBS snapshots in the pending state has been exceeded."},
        {"SnapshotLimitExceeded",
         "The limit on the number of Amazon\xC2\xA0"
         "EBS snapshots has been exceeded."},
        {"InternalError", "Internal Error."},
        {"Unavailable", "The server is overloaded and cannot handle the request."},
        {"SomethingNew", "Unknown Amazon EC2 error."},
    };
    for (const Quoted& q : quoted)
        EXPECT_EQ(service_error_message(service_error_entry(KorvanService::Compute, q.code)),
                  q.message)
            << q.code;
}

// ---- Value readings ----

TEST(Ec2Values, NumbersAddressesAndTimes) {
    EXPECT_EQ(ec2_number("80%"), 80);
    EXPECT_EQ(ec2_number(" -1"), -1);
    EXPECT_EQ(ec2_number("x1"), 0);
    EXPECT_EQ(ec2_number("2147483648"), 0);
    EXPECT_EQ(ec2_number("-2147483648"), -2147483647 - 1);

    struct AddressCase {
        const char* text;
        bool range;
        bool valid;
        const char* read;
    };
    const AddressCase cases[] = {
        {"10.1.2.3/24", true, true, "10.1.2.3/24"},
        {"0.0.0.0/0", true, true, "0.0.0.0/0"},
        {"255.255.255.255/32", true, true, "255.255.255.255/32"},
        {"10.1.2.3/33", true, false, ""},
        {"10.1.2.256/8", true, false, ""},
        {"10.1.2.3", true, false, ""},
        {"10.1.2/8", true, false, ""},
        {"10.1.2.3.4/8", true, false, ""},
        {"1.2.3.4/", true, false, ""},
        {"0010.1.2.3/8", true, false, ""},
        {"67.202.55.255", false, true, "67.202.55.255/255"},
        {"67.202.55.255/8", false, false, ""},
        {"-1.2.3.4", false, false, ""},
        {"", false, false, ""},
    };
    for (const AddressCase& c : cases) {
        Ec2Address address{};
        EXPECT_EQ(ec2_address(c.text, c.range, &address), c.valid) << c.text;
        if (c.valid)
            EXPECT_EQ(Ec2Harness::address(address.data(), true), c.read) << c.text;
    }

    EXPECT_EQ(ec2_time("2008-05-07T12:51:50.000Z"), 1210164710);
    EXPECT_EQ(ec2_time("2008-05-07T12:51:50Z"), 1210164710);
    EXPECT_EQ(ec2_time("yesterday"), 0);
}

// Private key text is cleared where it lay before its buffer goes back.
TEST(Ec2Values, WipedStringsClearTheirBytes) {
    WipedString material(200, 'k');
    const char* bytes = material.data();
    const size_t capacity = material.capacity();
    wipe_string(material);
    EXPECT_TRUE(material.empty());
    ASSERT_EQ(material.data(), bytes); // the buffer is still the string's own
    for (size_t i = 0; i < 200 && i < capacity; ++i)
        ASSERT_EQ(bytes[i], '\0') << i;
}

} // namespace
