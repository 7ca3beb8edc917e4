// The items the compute answer parser hands to the handler slots 10 to 28,
// as the operations read them. Every item belongs to the parser and lives
// only for the handler call: a handler copies what it keeps. Texts are
// UTF-8 and null when their element was missing or empty.
#ifndef KORVAN_EC2OPS_ANSWER_ITEMS_H
#define KORVAN_EC2OPS_ANSWER_ITEMS_H

#include "korvan.h"
#include "engine/task.h"

struct KorvanImageInfo {
    char* imageId;
    char* imageLocation;
    int state; // KorvanImageState
    char* ownerId;
    unsigned char isPublic;
    char** productCodes;
    int productCodeCount;
    int architecture; // KorvanArchitecture
    int imageType;    // KorvanImageKind
    char* kernelId;
    char* ramdiskId;
};

struct KorvanInstanceInfo {
    char* instanceId;
    char* imageId;
    int state; // KorvanInstanceState
    char* privateDnsName;
    char* dnsName;
    char* reason;
    char* keyName;
    char** productCodes;
    int productCodeCount;
    int instanceType; // KorvanInstanceType
    korvan_time_t launchTime;
    char* availabilityZone;
    char* kernelId;
    char* ramdiskId;
};

struct KorvanReservationInfo {
    char* reservationId;
    char* ownerId;
    char** groupNames;
    int groupNameCount;
    KorvanInstanceInfo* instances;
    int instanceCount;
};

struct KorvanUserGroupPair {
    char* userId;
    char* groupName;
};

struct KorvanIPPermissionInfo {
    int protocol; // KorvanIPProtocol
    int fromPort;
    int toPort;
    KorvanUserGroupPair* groups;
    int groupCount;
    unsigned char (*ranges)[KORVAN_ADDRESS_SIZE];
    int rangeCount;
};

struct KorvanSecurityGroupInfo {
    char* ownerId;
    char* groupName;
    char* groupDescription;
    KorvanIPPermissionInfo* permissions;
    int permissionCount;
};

struct KorvanAddressInfo {
    char* instanceId;
    unsigned char publicIp[4];
};

struct KorvanZoneInfo {
    char* zoneName;
    int state; // KorvanZoneState
};

struct KorvanAttachmentInfo {
    char* instanceId;
    char* device;
    int status; // KorvanAttachmentStatus
    korvan_time_t attachTime;
};

struct KorvanVolumeInfo {
    char* volumeId;
    int size; // GB
    char* snapshotId;
    char* availabilityZone;
    int status; // KorvanVolumeStatus
    korvan_time_t createTime;
    KorvanAttachmentInfo* attachments;
    int attachmentCount;
};

struct KorvanSnapshotInfo {
    char* snapshotId;
    char* volumeId;
    int status; // KorvanSnapshotStatus
    korvan_time_t startTime;
    int progress; // percent
};

// Handler slots of the compute parser (KorvanHandlerTable::response).
enum KorvanEc2Slot {
    KorvanEc2SlotImage = 11,
    KorvanEc2SlotLaunchUser = 12,
    KorvanEc2SlotLaunchGroup = 13,
    KorvanEc2SlotBlockDeviceMapping = 17,
    KorvanEc2SlotReservation = 18,
    KorvanEc2SlotConsoleOutput = 21,
    KorvanEc2SlotKeyPair = 22,
    KorvanEc2SlotSecurityGroup = 23,
    KorvanEc2SlotAddress = 25,
    KorvanEc2SlotZone = 26,
    KorvanEc2SlotVolume = 27,
    KorvanEc2SlotSnapshot = 28
};

#endif
