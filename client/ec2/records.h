// The records of the compute service that the answer parser hands to the
// compute operations, and the handler slots that carry them.
//
// Every record belongs to the parser and lives only for the handler call: a
// handler copies what it keeps. Texts are UTF-8 and never null inside these
// records (an element that was absent or empty reads as ""); the single
// texts of slots 10, 12, 14, 15, 16 and 20 and the texts of the public
// records (KorvanBlockDeviceMapping, KorvanConsoleOutput, KorvanKeyPair) are
// null when their element was absent or empty. Times are UTC. A state or
// kind whose name the library does not know has the Unknown value of its set
// (korvan.h), never one of the known values.
#ifndef KORVAN_EC2_RECORDS_H
#define KORVAN_EC2_RECORDS_H

#include "engine/task.h"
#include "korvan.h"

#include <array>
#include <string>
#include <vector>

// Four octets in dotted order, then the prefix length (KORVAN_PLAIN_ADDRESS
// for an address without a range).
using Ec2Address = std::array<unsigned char, KORVAN_ADDRESS_SIZE>;

struct KorvanImageInfo {
    std::string imageId;
    std::string imageLocation;
    int state = KorvanImageStateUnknown;
    std::string ownerId; // "imageOwnerId"
    int isPublic = 0;    // 1 when "isPublic" said "true"
    std::vector<std::string> productCodes;
    int architecture = KorvanArchitectureUnknown;
    int imageType = KorvanImageKindUnknown;
    std::string kernelId;
    std::string ramdiskId;
};

struct KorvanInstanceInfo {
    std::string instanceId;
    std::string imageId;
    int state = KorvanInstanceStateUnknown;
    std::string stateName; // as the answer gives it, also for a state outside the set
    std::string privateDnsName;
    std::string dnsName;
    std::string reason;
    std::string keyName;
    std::vector<std::string> productCodes;
    int instanceType = KorvanInstanceTypeUnknown;
    korvan_time_t launchTime = 0;
    std::string availabilityZone;
    std::string kernelId;
    std::string ramdiskId;
};

struct KorvanReservationInfo {
    std::string reservationId;
    std::string ownerId;
    std::vector<std::string> groupNames;
    std::vector<KorvanInstanceInfo> instances;
};

struct KorvanInstanceStateChange {
    std::string instanceId;
    int shutdownState = KorvanInstanceStateUnknown; // the state it changed to
    int previousState = KorvanInstanceStateUnknown;
};

struct KorvanUserGroupPair {
    std::string userId;
    std::string groupName;
};

struct KorvanIPPermissionInfo {
    int protocol = KorvanIPProtocolUnknown;
    int fromPort = 0;
    int toPort = 0;
    std::vector<KorvanUserGroupPair> groups;
    std::vector<Ec2Address> ranges; // only ranges that could be read whole
};

struct KorvanSecurityGroupInfo {
    std::string ownerId;
    std::string groupName;
    std::string groupDescription;
    std::vector<KorvanIPPermissionInfo> permissions;
};

struct KorvanAddressInfo {
    std::string instanceId; // "" when the address is not associated
    Ec2Address publicIp{};  // all zero when the text was not an address
};

struct KorvanZoneInfo {
    std::string zoneName;
    int state = KorvanZoneAvailable; // KorvanZoneOther for any other state
};

struct KorvanAttachmentInfo {
    std::string instanceId;
    std::string device;
    int status = KorvanAttachmentNone;
    korvan_time_t attachTime = 0;
};

struct KorvanVolumeInfo {
    std::string volumeId;
    int size = 0; // GB
    std::string snapshotId;
    std::string availabilityZone;
    int status = KorvanVolumeUnknown;
    korvan_time_t createTime = 0;
    std::vector<KorvanAttachmentInfo> attachments;
};

struct KorvanSnapshotInfo {
    std::string snapshotId;
    std::string volumeId;
    int status = KorvanSnapshotUnknown;
    korvan_time_t startTime = 0;
    int progress = 0; // percent
};

// Response handler slots of the compute service (KorvanHandlerTable::response).
enum KorvanEc2Slot {
    KorvanEc2SlotRegisteredImage = 10,   // Ec2TextHandler: the new image id
    KorvanEc2SlotImage = 11,             // Ec2ImageHandler, each image
    KorvanEc2SlotLaunchUser = 12,        // Ec2TextHandler: a launch permission's user id
    KorvanEc2SlotLaunchGroup = 13,       // Ec2GroupHandler: the group "all" (always 0)
    KorvanEc2SlotProductCode = 14,       // Ec2TextHandler: a product code attribute
    KorvanEc2SlotKernel = 15,            // Ec2TextHandler: the kernel attribute
    KorvanEc2SlotRamdisk = 16,           // Ec2TextHandler: the ramdisk attribute
    KorvanEc2SlotBlockDeviceMapping = 17, // Ec2MappingHandler, each mapping
    KorvanEc2SlotReservation = 18,       // Ec2ReservationHandler, each reservation
    KorvanEc2SlotStateChange = 19,       // Ec2StateChangeHandler, each terminated instance
    KorvanEc2SlotProductOwner = 20,      // Ec2TextHandler: ConfirmProductInstance's owner
    KorvanEc2SlotConsoleOutput = 21,     // Ec2ConsoleHandler
    KorvanEc2SlotKeyPair = 22,           // Ec2KeyPairHandler: a new key pair, each listed one
    KorvanEc2SlotGroup = 23,             // Ec2GroupInfoHandler, each security group
    KorvanEc2SlotAllocatedAddress = 24,  // Ec2OctetsHandler: the four octets
    KorvanEc2SlotAddress = 25,           // Ec2AddressHandler, each address
    KorvanEc2SlotZone = 26,              // Ec2ZoneHandler, each zone
    KorvanEc2SlotVolume = 27,            // Ec2VolumeHandler, each volume
    KorvanEc2SlotSnapshot = 28           // Ec2SnapshotHandler, each snapshot
};

using Ec2TextHandler = void (*)(const char* text, KorvanTask* task);
using Ec2GroupHandler = void (*)(int group, KorvanTask* task);
using Ec2ImageHandler = void (*)(const KorvanImageInfo* image, KorvanTask* task);
using Ec2MappingHandler = void (*)(const KorvanBlockDeviceMapping* mapping, KorvanTask* task);
using Ec2ReservationHandler = void (*)(const KorvanReservationInfo* reservation,
                                       KorvanTask* task);
using Ec2StateChangeHandler = void (*)(const KorvanInstanceStateChange* change, KorvanTask* task);
using Ec2ConsoleHandler = void (*)(const KorvanConsoleOutput* output, KorvanTask* task);
// A listed key pair has a null material; a new one's material is wiped from
// the parser's memory after the call.
using Ec2KeyPairHandler = void (*)(const KorvanKeyPair* keyPair, KorvanTask* task);
using Ec2GroupInfoHandler = void (*)(const KorvanSecurityGroupInfo* group, KorvanTask* task);
using Ec2OctetsHandler = void (*)(const unsigned char* octets, KorvanTask* task);
using Ec2AddressHandler = void (*)(const KorvanAddressInfo* address, KorvanTask* task);
using Ec2ZoneHandler = void (*)(const KorvanZoneInfo* zone, KorvanTask* task);
using Ec2VolumeHandler = void (*)(const KorvanVolumeInfo* volume, KorvanTask* task);
using Ec2SnapshotHandler = void (*)(const KorvanSnapshotInfo* snapshot, KorvanTask* task);

#endif
