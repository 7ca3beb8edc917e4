// The compute answer parser as data: the (state, element) transitions and,
// per state, whether it is a leaf (text gathered, children transparent) and
// what its start and end do. The state numbers are those of the answer
// catalogue; 141 to 143 read where the newer documents put the same facts.
#include "ec2/parser.h"

#include "ec2/exchange.h"
#include "ec2/parser_actions.h"
#include "net/sax_stack.h"
#include "net/sax_table.h"

#include <libxml/parser.h>

#include <cstring>
#include <iterator>
#include <new>

namespace {

// The values are stored in request->state and double as indexes into kStates, so they must stay
// dense from kDocument on. kUnread lies outside that range and has no row, which is how the
// callbacks recognise an element to be ignored.
enum State : int {
    kUnread = KORVAN_SAX_STATE_UNREAD,
    kDocument = 0,
    // Images
    kRegisterImage = 1, kRegisteredId = 2, kDescribeImages = 3, kImagesSet = 4, kImage = 5,
    kImageId = 6, kImageLocation = 7, kImageState = 8, kImageOwnerId = 9, kIsPublic = 10,
    kImageProductCodes = 11, kArchitecture = 12, kImageType = 13, kImageKernelId = 14,
    // Numbers run level by level and not in document order: the item (16) and its productCode (17)
    // come after all direct fields of the image, although they nest inside kImageProductCodes
    // (11). What nests in what is told by kTransitions alone.
    kImageRamdiskId = 15, kImageProductCodeItem = 16, kImageProductCode = 17,
    // Image attributes
    kImageAttribute = 18, kLaunchPermission = 19, kAttributeProductCodes = 20, kKernel = 21,
    // The kernel and ramdisk attributes are leaves although their text sits in a child element.
    // The child needs no state of its own, because text inside it is gathered for the enclosing
    // leaf.
    kRamdisk = 22, kBlockDeviceMapping = 23, kLaunchPermissionItem = 24,
    kAttributeProductCodeItem = 25, kMapping = 26, kLaunchUserId = 27, kLaunchGroup = 28,
    kAttributeProductCode = 29, kVirtualName = 30, kDeviceName = 31,
    // Instances
    kReservation = 32, kReservationId = 33, kReservationOwnerId = 34, kGroupSet = 35,
    kInstancesSet = 36, kGroupItem = 37, kInstance = 38, kGroupId = 39, kInstanceId = 40,
    // kInstanceState is a branch of which just the "name" child is listed; other children of it
    // are unread. The same holds for kShutdownState and kPreviousState.
    kInstanceImageId = 41, kInstanceState = 42, kPrivateDnsName = 43, kDnsName = 44,
    kReason = 45, kKeyName = 46, kLaunchIndex = 47, kInstanceProductCodes = 48,
    kInstanceType = 49, kLaunchTime = 50, kPlacement = 51, kInstanceKernelId = 52,
    kInstanceRamdiskId = 53, kInstanceStateName = 54, kInstanceProductCodeItem = 55,
    kAvailabilityZone = 56, kInstanceProductCode = 57, kDescribeInstances = 58,
    // A listing reaches kReservation through reservationSet/item, whereas RunInstancesResponse
    // leads there directly, being a single reservation itself. Both answers therefore run the same
    // start and end actions.
    kReservationSet = 59,
    // Terminated instances, product confirmation, console output, key pairs
    kTerminateInstances = 60, kTerminatedSet = 61, kTerminated = 62, kTerminatedId = 63,
    kShutdownState = 64, kPreviousState = 65, kShutdownStateName = 66,
    kPreviousStateName = 67, kConfirmProduct = 68, kProductOwnerId = 69, kConsoleOutput = 70,
    kConsoleInstanceId = 71, kConsoleTimestamp = 72, kConsoleText = 73, kCreateKeyPair = 74,
    // A new and a listed key pair have separate states because their end actions differ and the
    // material is kept for the new one only. Name and fingerprint share their actions,
    // endKeyPairName and endKeyFingerprint.
    kNewKeyName = 75, kNewKeyFingerprint = 76, kNewKeyMaterial = 77, kDescribeKeyPairs = 78,
    kKeySet = 79, kKeyItem = 80, kListedKeyName = 81, kListedKeyFingerprint = 82,
    kListedKeyMaterial = 83,
    // Security groups
    kDescribeGroups = 84, kGroupInfo = 85, kGroup = 86, kGroupOwnerId = 87, kGroupName = 88,
    kGroupDescription = 89, kPermissions = 90, kPermission = 91, kProtocol = 92,
    // The ends of a permission, a source group and a range run no action. What their leaves read
    // has to be kept until endGroup runs at the end of the enclosing group.
    kFromPort = 93, kToPort = 94, kSourceGroups = 95, kRanges = 96, kSourceGroup = 97,
    kRange = 98, kSourceUserId = 99, kSourceGroupName = 100, kCidrIp = 101,
    // Errors, addresses, zones
    kErrorResponse = 102, kErrors = 103, kError = 104, kErrorCode = 105,
    // kError is reached by two paths, Response/Errors/Error and ErrorResponse/Error, and both end
    // in endError. Of its children just "Code" is listed, so other elements inside an error are
    // unread.
    kAllocateAddress = 106, kAllocatedIp = 107, kDescribeAddresses = 108, kAddressesSet = 109,
    kAddress = 110, kAddressInstanceId = 111, kPublicIp = 112, kDescribeZones = 113,
    kZoneInfo = 114, kZone = 115, kZoneName = 116, kZoneState = 117,
    // Volumes and snapshots
    kDescribeVolumes = 118, kVolumeSet = 119, kVolume = 120, kVolumeId = 121, kSize = 122,
    // One element name can mean different states, depending on the parent: "snapshotId" is 123
    // inside a volume but 136 inside a snapshot, and "status" is 125, 131 or 138 inside a volume,
    // an attachment or a snapshot.
    kVolumeSnapshotId = 123, kVolumeZone = 124, kVolumeStatus = 125, kCreateTime = 126,
    kAttachmentSet = 127, kAttachment = 128, kAttachedInstanceId = 129, kDevice = 130,
    kAttachmentStatus = 131, kAttachTime = 132, kDescribeSnapshots = 133, kSnapshotSet = 134,
    kSnapshot = 135, kSnapshotId = 136, kSnapshotVolumeId = 137, kSnapshotStatus = 138,
    kStartTime = 139, kProgress = 140,
    // Newer documents
    kGroupItemName = 141,     // groupSet/item/groupName beside the group id
    kInstanceGroupSet = 142,  // the groups of each instance, not of its reservation
    // Shares startGroupItem, endGroupItem and the leaves kGroupId and kGroupItemName with
    // kGroupItem. Those leaves thus have two possible parents, so the state to return to at their
    // end must come from the stack and cannot be derived from the leaf's state.
    kInstanceGroupItem = 143,
    kErrorResponseNewer = 144, // the error document of the newer Query services
    // One past the highest state, and the number of rows kStates must have. A new state takes the
    // number 145, raises this to 146 and adds its row at the end of kStates; a row elsewhere
    // shifts the ones behind it and fails the checks below the table.
    kStateCount = 145
};


// A start element in a branch state and not listed here leads to kUnread.
constexpr SaxTransition kTransitions[] = {
    {kDocument, "RegisterImageResponse", kRegisterImage},
    {kDocument, "DescribeImagesResponse", kDescribeImages},
    {kDocument, "DescribeImageAttributeResponse", kImageAttribute},
    {kDocument, "RunInstancesResponse", kReservation},
    {kDocument, "DescribeInstancesResponse", kDescribeInstances},
    {kDocument, "TerminateInstancesResponse", kTerminateInstances},
    {kDocument, "ConfirmProductInstanceResponse", kConfirmProduct},
    {kDocument, "GetConsoleOutputResponse", kConsoleOutput},
    {kDocument, "CreateKeyPairResponse", kCreateKeyPair},
    {kDocument, "DescribeKeyPairsResponse", kDescribeKeyPairs},
    {kDocument, "DescribeSecurityGroupsResponse", kDescribeGroups},
    {kDocument, "AllocateAddressResponse", kAllocateAddress},
    {kDocument, "DescribeAddressesResponse", kDescribeAddresses},
    {kDocument, "DescribeAvailabilityZonesResponse", kDescribeZones},
    {kDocument, "DescribeVolumesResponse", kDescribeVolumes},
    {kDocument, "DescribeSnapshotsResponse", kDescribeSnapshots},
    {kDocument, "Response", kErrorResponse},
    {kDocument, "ErrorResponse", kErrorResponseNewer},
    {kErrorResponseNewer, "Error", kError},
    // Images
    {kRegisterImage, "imageId", kRegisteredId},
    {kDescribeImages, "imagesSet", kImagesSet},
    {kImagesSet, "item", kImage},
    {kImage, "imageId", kImageId},
    {kImage, "imageLocation", kImageLocation},
    {kImage, "imageState", kImageState},
    {kImage, "imageOwnerId", kImageOwnerId},
    {kImage, "isPublic", kIsPublic},
    {kImage, "productCodes", kImageProductCodes},
    {kImage, "architecture", kArchitecture},
    {kImage, "imageType", kImageType},
    {kImage, "kernelId", kImageKernelId},
    {kImage, "ramdiskId", kImageRamdiskId},
    {kImageProductCodes, "item", kImageProductCodeItem},
    {kImageProductCodeItem, "productCode", kImageProductCode},
    // Image attributes
    {kImageAttribute, "launchPermission", kLaunchPermission},
    {kImageAttribute, "productCodes", kAttributeProductCodes},
    {kImageAttribute, "kernel", kKernel},
    {kImageAttribute, "ramdisk", kRamdisk},
    {kImageAttribute, "blockDeviceMapping", kBlockDeviceMapping},
    {kLaunchPermission, "item", kLaunchPermissionItem},
    {kLaunchPermissionItem, "userId", kLaunchUserId},
    {kLaunchPermissionItem, "group", kLaunchGroup},
    {kAttributeProductCodes, "item", kAttributeProductCodeItem},
    {kAttributeProductCodeItem, "productCode", kAttributeProductCode},
    {kBlockDeviceMapping, "item", kMapping},
    {kMapping, "virtualName", kVirtualName},
    {kMapping, "deviceName", kDeviceName},
    // Instances
    {kDescribeInstances, "reservationSet", kReservationSet},
    {kReservationSet, "item", kReservation},
    {kReservation, "reservationId", kReservationId},
    {kReservation, "ownerId", kReservationOwnerId},
    {kReservation, "groupSet", kGroupSet},
    {kReservation, "instancesSet", kInstancesSet},
    {kGroupSet, "item", kGroupItem},
    {kGroupItem, "groupId", kGroupId},
    {kGroupItem, "groupName", kGroupItemName},
    {kInstancesSet, "item", kInstance},
    {kInstance, "instanceId", kInstanceId},
    {kInstance, "imageId", kInstanceImageId},
    {kInstance, "instanceState", kInstanceState},
    {kInstance, "privateDnsName", kPrivateDnsName},
    {kInstance, "dnsName", kDnsName},
    {kInstance, "reason", kReason},
    {kInstance, "keyName", kKeyName},
    {kInstance, "amiLaunchIndex", kLaunchIndex},
    {kInstance, "productCodes", kInstanceProductCodes},
    {kInstance, "instanceType", kInstanceType},
    {kInstance, "launchTime", kLaunchTime},
    {kInstance, "placement", kPlacement},
    {kInstance, "kernelId", kInstanceKernelId},
    {kInstance, "ramdiskId", kInstanceRamdiskId},
    {kInstance, "groupSet", kInstanceGroupSet},
    {kInstanceGroupSet, "item", kInstanceGroupItem},
    {kInstanceGroupItem, "groupId", kGroupId},
    {kInstanceGroupItem, "groupName", kGroupItemName},
    {kInstanceState, "name", kInstanceStateName},
    {kInstanceProductCodes, "item", kInstanceProductCodeItem},
    {kInstanceProductCodeItem, "productCode", kInstanceProductCode},
    {kPlacement, "availabilityZone", kAvailabilityZone},
    // Terminated instances ("currentState" is the newer name of "shutdownState")
    {kTerminateInstances, "instancesSet", kTerminatedSet},
    {kTerminatedSet, "item", kTerminated},
    {kTerminated, "instanceId", kTerminatedId},
    {kTerminated, "shutdownState", kShutdownState},
    {kTerminated, "currentState", kShutdownState},
    {kTerminated, "previousState", kPreviousState},
    {kShutdownState, "name", kShutdownStateName},
    {kPreviousState, "name", kPreviousStateName},
    // Product confirmation, console output, key pairs
    {kConfirmProduct, "ownerId", kProductOwnerId},
    {kConsoleOutput, "instanceId", kConsoleInstanceId},
    {kConsoleOutput, "timestamp", kConsoleTimestamp},
    {kConsoleOutput, "output", kConsoleText},
    {kCreateKeyPair, "keyName", kNewKeyName},
    {kCreateKeyPair, "keyFingerprint", kNewKeyFingerprint},
    {kCreateKeyPair, "keyMaterial", kNewKeyMaterial},
    {kDescribeKeyPairs, "keySet", kKeySet},
    {kKeySet, "item", kKeyItem},
    {kKeyItem, "keyName", kListedKeyName},
    {kKeyItem, "keyFingerprint", kListedKeyFingerprint},
    {kKeyItem, "keyMaterial", kListedKeyMaterial},
    // Security groups
    {kDescribeGroups, "securityGroupInfo", kGroupInfo},
    {kGroupInfo, "item", kGroup},
    {kGroup, "ownerId", kGroupOwnerId},
    {kGroup, "groupName", kGroupName},
    {kGroup, "groupDescription", kGroupDescription},
    {kGroup, "ipPermissions", kPermissions},
    {kPermissions, "item", kPermission},
    {kPermission, "ipProtocol", kProtocol},
    {kPermission, "fromPort", kFromPort},
    {kPermission, "toPort", kToPort},
    {kPermission, "groups", kSourceGroups},
    {kPermission, "ipRanges", kRanges},
    {kSourceGroups, "item", kSourceGroup},
    {kSourceGroup, "userId", kSourceUserId},
    {kSourceGroup, "groupName", kSourceGroupName},
    {kRanges, "item", kRange},
    {kRange, "cidrIp", kCidrIp},
    // Errors, addresses, zones
    {kErrorResponse, "Errors", kErrors},
    {kErrors, "Error", kError},
    {kError, "Code", kErrorCode},
    {kAllocateAddress, "publicIp", kAllocatedIp},
    {kDescribeAddresses, "addressesSet", kAddressesSet},
    {kAddressesSet, "item", kAddress},
    {kAddress, "instanceId", kAddressInstanceId},
    {kAddress, "publicIp", kPublicIp},
    {kDescribeZones, "availabilityZoneInfo", kZoneInfo},
    {kZoneInfo, "item", kZone},
    {kZone, "zoneName", kZoneName},
    {kZone, "zoneState", kZoneState},
    // Volumes and snapshots
    {kDescribeVolumes, "volumeSet", kVolumeSet},
    {kVolumeSet, "item", kVolume},
    {kVolume, "volumeId", kVolumeId},
    {kVolume, "size", kSize},
    {kVolume, "snapshotId", kVolumeSnapshotId},
    {kVolume, "availabilityZone", kVolumeZone},
    {kVolume, "status", kVolumeStatus},
    {kVolume, "createTime", kCreateTime},
    {kVolume, "attachmentSet", kAttachmentSet},
    {kAttachmentSet, "item", kAttachment},
    {kAttachment, "instanceId", kAttachedInstanceId},
    {kAttachment, "device", kDevice},
    {kAttachment, "status", kAttachmentStatus},
    {kAttachment, "attachTime", kAttachTime},
    {kDescribeSnapshots, "snapshotSet", kSnapshotSet},
    {kSnapshotSet, "item", kSnapshot},
    {kSnapshot, "snapshotId", kSnapshotId},
    {kSnapshot, "volumeId", kSnapshotVolumeId},
    {kSnapshot, "status", kSnapshotStatus},
    {kSnapshot, "startTime", kStartTime},
    {kSnapshot, "progress", kProgress},
};

// Found in constant time; a table with two rows alike does not build.
constexpr SaxTransitionIndex kIndex(kTransitions);
// Checked while compiling, since a transition without a slot could not be found at run time and
// its element would be treated like an unlisted one.
static_assert(kIndex.complete(), "every transition has a slot of its own");

// A branch follows kTransitions for its children and drops its own text, such as the white space
// between elements. A leaf gathers text and follows no transitions.
enum Kind : bool { Branch = false, Leaf = true };

// What the callbacks need to know about one state. An action gets the request and the parser
// state, and a null action means that nothing happens at that point.
struct StateRow {
    // Repeats the row's index, so that the order of the table can be checked at compile time.
    int state;
    Kind kind;
    // Runs once the element has been pushed and request->state is the new state. In this table
    // branches alone have one, to prepare a record before the leaves inside it are read.
    Ec2Action onStart;
    // Runs before the stack is popped. For a branch, the leaves inside it have ended by then, so
    // their values are already in the parser state.
    Ec2Action onEnd; // a leaf's runs at the end of its own element only
};

// Indexed by state. Leaves without an end action (the launch index, a
// listed key's material) are read and dropped.
constexpr StateRow kStates[] = {
    {kDocument, Branch, nullptr, nullptr},
    {kRegisterImage, Branch, startSingle, endRegisterImage},
    {kRegisteredId, Leaf, nullptr, endSingleText},
    {kDescribeImages, Branch, nullptr, nullptr},
    {kImagesSet, Branch, nullptr, nullptr},
    {kImage, Branch, startImage, endImage},
    {kImageId, Leaf, nullptr, endImageId},
    {kImageLocation, Leaf, nullptr, endImageLocation},
    {kImageState, Leaf, nullptr, endImageState},
    {kImageOwnerId, Leaf, nullptr, endImageOwnerId},
    {kIsPublic, Leaf, nullptr, endIsPublic},
    {kImageProductCodes, Branch, nullptr, nullptr},
    {kArchitecture, Leaf, nullptr, endArchitecture},
    {kImageType, Leaf, nullptr, endImageType},
    {kImageKernelId, Leaf, nullptr, endImageKernelId},
    {kImageRamdiskId, Leaf, nullptr, endImageRamdiskId},
    {kImageProductCodeItem, Branch, nullptr, nullptr},
    {kImageProductCode, Leaf, nullptr, endImageProductCode},
    {kImageAttribute, Branch, nullptr, nullptr},
    {kLaunchPermission, Branch, nullptr, nullptr},
    {kAttributeProductCodes, Branch, nullptr, nullptr},
    {kKernel, Leaf, nullptr, endKernel},
    {kRamdisk, Leaf, nullptr, endRamdisk},
    {kBlockDeviceMapping, Branch, nullptr, nullptr},
    {kLaunchPermissionItem, Branch, nullptr, nullptr},
    {kAttributeProductCodeItem, Branch, nullptr, nullptr},
    {kMapping, Branch, startMapping, endMapping},
    {kLaunchUserId, Leaf, nullptr, endLaunchUserId},
    {kLaunchGroup, Leaf, nullptr, endLaunchGroup},
    {kAttributeProductCode, Leaf, nullptr, endAttributeProductCode},
    {kVirtualName, Leaf, nullptr, endVirtualName},
    {kDeviceName, Leaf, nullptr, endDeviceName},
    {kReservation, Branch, startReservation, endReservation},
    {kReservationId, Leaf, nullptr, endReservationId},
    {kReservationOwnerId, Leaf, nullptr, endReservationOwnerId},
    {kGroupSet, Branch, nullptr, nullptr},
    {kInstancesSet, Branch, nullptr, nullptr},
    {kGroupItem, Branch, startGroupItem, endGroupItem},
    {kInstance, Branch, startInstance, nullptr},
    {kGroupId, Leaf, nullptr, endGroupId},
    {kInstanceId, Leaf, nullptr, endInstanceId},
    {kInstanceImageId, Leaf, nullptr, endInstanceImageId},
    {kInstanceState, Branch, nullptr, nullptr},
    {kPrivateDnsName, Leaf, nullptr, endPrivateDnsName},
    {kDnsName, Leaf, nullptr, endDnsName},
    {kReason, Leaf, nullptr, endReason},
    {kKeyName, Leaf, nullptr, endKeyName},
    {kLaunchIndex, Leaf, nullptr, nullptr},
    {kInstanceProductCodes, Branch, nullptr, nullptr},
    {kInstanceType, Leaf, nullptr, endInstanceType},
    {kLaunchTime, Leaf, nullptr, endLaunchTime},
    {kPlacement, Branch, nullptr, nullptr},
    {kInstanceKernelId, Leaf, nullptr, endInstanceKernelId},
    {kInstanceRamdiskId, Leaf, nullptr, endInstanceRamdiskId},
    {kInstanceStateName, Leaf, nullptr, endInstanceStateName},
    {kInstanceProductCodeItem, Branch, nullptr, nullptr},
    {kAvailabilityZone, Leaf, nullptr, endAvailabilityZone},
    {kInstanceProductCode, Leaf, nullptr, endInstanceProductCode},
    {kDescribeInstances, Branch, nullptr, nullptr},
    {kReservationSet, Branch, nullptr, nullptr},
    {kTerminateInstances, Branch, nullptr, nullptr},
    {kTerminatedSet, Branch, nullptr, nullptr},
    {kTerminated, Branch, startTerminated, endTerminated},
    {kTerminatedId, Leaf, nullptr, endTerminatedId},
    {kShutdownState, Branch, nullptr, nullptr},
    {kPreviousState, Branch, nullptr, nullptr},
    {kShutdownStateName, Leaf, nullptr, endShutdownStateName},
    {kPreviousStateName, Leaf, nullptr, endPreviousStateName},
    {kConfirmProduct, Branch, startSingle, endConfirmProduct},
    {kProductOwnerId, Leaf, nullptr, endSingleText},
    {kConsoleOutput, Branch, startConsoleOutput, endConsoleOutput},
    {kConsoleInstanceId, Leaf, nullptr, endConsoleInstanceId},
    {kConsoleTimestamp, Leaf, nullptr, endConsoleTimestamp},
    {kConsoleText, Leaf, nullptr, endConsoleText},
    {kCreateKeyPair, Branch, startKeyPair, endKeyPair},
    {kNewKeyName, Leaf, nullptr, endKeyPairName},
    {kNewKeyFingerprint, Leaf, nullptr, endKeyFingerprint},
    {kNewKeyMaterial, Leaf, nullptr, endKeyMaterial},
    {kDescribeKeyPairs, Branch, nullptr, nullptr},
    {kKeySet, Branch, nullptr, nullptr},
    {kKeyItem, Branch, startKeyPair, endListedKeyPair},
    {kListedKeyName, Leaf, nullptr, endKeyPairName},
    {kListedKeyFingerprint, Leaf, nullptr, endKeyFingerprint},
    {kListedKeyMaterial, Leaf, nullptr, nullptr},
    {kDescribeGroups, Branch, nullptr, nullptr},
    {kGroupInfo, Branch, nullptr, nullptr},
    {kGroup, Branch, startGroup, endGroup},
    {kGroupOwnerId, Leaf, nullptr, endGroupOwnerId},
    {kGroupName, Leaf, nullptr, endGroupName},
    {kGroupDescription, Leaf, nullptr, endGroupDescription},
    {kPermissions, Branch, nullptr, nullptr},
    {kPermission, Branch, startPermission, nullptr},
    {kProtocol, Leaf, nullptr, endProtocol},
    {kFromPort, Leaf, nullptr, endFromPort},
    {kToPort, Leaf, nullptr, endToPort},
    {kSourceGroups, Branch, nullptr, nullptr},
    {kRanges, Branch, nullptr, nullptr},
    {kSourceGroup, Branch, startSourceGroup, nullptr},
    {kRange, Branch, nullptr, nullptr},
    {kSourceUserId, Leaf, nullptr, endSourceUserId},
    {kSourceGroupName, Leaf, nullptr, endSourceGroupName},
    {kCidrIp, Leaf, nullptr, endCidrIp},
    {kErrorResponse, Branch, nullptr, nullptr},
    {kErrors, Branch, nullptr, nullptr},
    {kError, Branch, startError, endError},
    {kErrorCode, Leaf, nullptr, endErrorCode},
    {kAllocateAddress, Branch, nullptr, nullptr},
    {kAllocatedIp, Leaf, nullptr, endAllocatedIp},
    {kDescribeAddresses, Branch, nullptr, nullptr},
    {kAddressesSet, Branch, nullptr, nullptr},
    {kAddress, Branch, startAddress, endAddress},
    {kAddressInstanceId, Leaf, nullptr, endAddressInstanceId},
    {kPublicIp, Leaf, nullptr, endPublicIp},
    {kDescribeZones, Branch, nullptr, nullptr},
    {kZoneInfo, Branch, nullptr, nullptr},
    {kZone, Branch, startZone, endZone},
    {kZoneName, Leaf, nullptr, endZoneName},
    {kZoneState, Leaf, nullptr, endZoneState},
    {kDescribeVolumes, Branch, nullptr, nullptr},
    {kVolumeSet, Branch, nullptr, nullptr},
    {kVolume, Branch, startVolume, endVolume},
    {kVolumeId, Leaf, nullptr, endVolumeId},
    {kSize, Leaf, nullptr, endSize},
    {kVolumeSnapshotId, Leaf, nullptr, endVolumeSnapshotId},
    {kVolumeZone, Leaf, nullptr, endVolumeZone},
    {kVolumeStatus, Leaf, nullptr, endVolumeStatus},
    {kCreateTime, Leaf, nullptr, endCreateTime},
    {kAttachmentSet, Branch, nullptr, nullptr},
    {kAttachment, Branch, startAttachment, nullptr},
    {kAttachedInstanceId, Leaf, nullptr, endAttachedInstanceId},
    {kDevice, Leaf, nullptr, endDevice},
    {kAttachmentStatus, Leaf, nullptr, endAttachmentStatus},
    {kAttachTime, Leaf, nullptr, endAttachTime},
    {kDescribeSnapshots, Branch, nullptr, nullptr},
    {kSnapshotSet, Branch, nullptr, nullptr},
    {kSnapshot, Branch, startSnapshot, endSnapshot},
    {kSnapshotId, Leaf, nullptr, endSnapshotId},
    {kSnapshotVolumeId, Leaf, nullptr, endSnapshotVolumeId},
    {kSnapshotStatus, Leaf, nullptr, endSnapshotStatus},
    {kStartTime, Leaf, nullptr, endStartTime},
    {kProgress, Leaf, nullptr, endProgress},
    {kGroupItemName, Leaf, nullptr, endGroupItemName},
    {kInstanceGroupSet, Branch, nullptr, nullptr},
    {kInstanceGroupItem, Branch, startGroupItem, endGroupItem},
    {kErrorResponseNewer, Branch, nullptr, nullptr},
};

// Together with the order check below, this lets rowOf treat a state as an index: there are 145
// rows for the states 0 to 144, and row 38 is kInstance. A state added without its row stops the
// build here.
static_assert(std::size(kStates) == kStateCount, "one row per state");

static_assert(sax_rows_in_order(kStates), "row i describes state i");

// Gives null for a state without a row, such as kUnread; callers must test for it before using the
// row.
const StateRow* rowOf(int state) {
    return sax_row_of(kStates, state);
}

// Looks up the pair, not the name alone: "imageId" gives 6 from kImage (5) but 41 from kInstance
// (38). An unlisted pair gives kUnread.
int nextState(int state, const char* element) {
    return kIndex.next(state, element);
}

} // namespace

// Pushes the stack for the new element, then moves from the parent's state to the element's own
// and runs its start action. The early returns after the push leave the state as it is;
// ec2_end_element still pops for such an element, so pushes and pops stay matched.
void ec2_start_element(void* context, const unsigned char* name, const unsigned char**) {
    auto* request = static_cast<KorvanRequest*>(context);
    Ec2Exchange* exchange = ec2_exchange_of(request);
    // ec2_end_element returns on the same condition before its pop, so without an exchange the
    // stack is touched by neither.
    if (exchange == nullptr)
        return;
    Ec2ParserState& s = exchange->parser;
    // Read before the push, while request->state still belongs to the enclosing element. A failed
    // push changes it.
    const int parent = request->state;
    // Also taken before the push, as the depth no longer tells the root element from its children
    // afterwards. Requiring skippedDepth to be 0 keeps out elements inside a skipped subtree.
    const bool atDocument = request->depth == 0 && request->skippedDepth == 0;
    // A full stack skips the element's subtree (state -1).
    if (sax_state_push(request) != KorvanRequestErrorNone)
        return;
    const char* element = reinterpret_cast<const char*>(name);
    if (atDocument && parent == kDocument)
        sax_guarded(request, [&] { s.documentElement = element; });
    // Inside a leaf or an unread element nothing changes: a leaf's children
    // are transparent, an unread subtree stays unread.
    const StateRow* parentRow = rowOf(parent);
    if (parentRow == nullptr || parentRow->kind == Leaf)
        return;
    // For example, "kernelId" inside kInstance (38) sets 52, while "monitoring", which is not
    // listed there, sets kUnread.
    request->state = nextState(parent, element);
    const StateRow* row = rowOf(request->state);
    // An unlisted element ends up here. From now on its children find no parent row and return
    // earlier, so the whole subtree is passed over until its end pops the stack.
    if (row == nullptr)
        return;
    sax_guarded(request, [&] {
        if (row->kind == Leaf) {
            // One buffer and one depth are enough for all leaves, as leaves cannot nest: a start
            // element inside a leaf returns before this point. The buffer must start empty, or the
            // text of an earlier leaf would run into this one.
            s.text.clear();
            // Taken after the push, so it equals the depth that ec2_end_element sees for this same
            // element before its pop.
            s.leafDepth = request->depth;
        }
        if (row->onStart != nullptr)
            row->onStart(request, s);
    });
}

// The element's name is not needed, since request->state still holds the state of the element that
// ends. The order matters: the end action reads the text, then the text is wiped, and last the
// stack goes back to the parent.
void ec2_end_element(void* context, const unsigned char*) {
    auto* request = static_cast<KorvanRequest*>(context);
    Ec2Exchange* exchange = ec2_exchange_of(request);
    if (exchange == nullptr)
        return;
    Ec2ParserState& s = exchange->parser;
    const StateRow* row = rowOf(request->state);
    // Tells a leaf's own end from that of a child inside it, which has the same state but lies
    // deeper. With the kernel attribute, the answer element is at depth 1, "kernel" at 2 and
    // "value" at 3, so leafDepth is 2: the end of "value" (3) does nothing, the end of "kernel"
    // (2) runs endKernel. A branch needs no such test, because its children get states of their
    // own.
    const bool ownEnd = row != nullptr && (row->kind == Branch || request->depth == s.leafDepth);
    if (ownEnd && row->onEnd != nullptr)
        sax_guarded(request, [&] { row->onEnd(request, s); });
    // Also done for leaves without an end action, such as a listed key's material. The buffer is
    // wiped and not just left for the next leaf to clear, because private key material passes
    // through it. At the end of a child inside a leaf it must stay, as more text may follow.
    if (ownEnd && row->kind == Leaf)
        wipe_string(s.text);
    // Reached for unread elements, children of leaves and elements skipped by a full stack too,
    // since ec2_start_element calls the push for each of them.
    sax_state_pop(request);
}

// Adds a piece of text to the current leaf. libxml2 may deliver one text in several calls, so
// "a&amp;b" can come as "a", "&" and "b"; appending gives "a&b", and nothing is interpreted before
// the leaf ends.
void ec2_characters(void* context, const unsigned char* text, int length) {
    auto* request = static_cast<KorvanRequest*>(context);
    Ec2Exchange* exchange = ec2_exchange_of(request);
    const StateRow* row = rowOf(request->state);
    // Text in a branch or an unread element is dropped. Inside a child of a leaf the state is
    // still the leaf's, so that text is kept. The length test comes before the cast to size_t,
    // which would turn a negative length into a huge one.
    if (exchange == nullptr || row == nullptr || row->kind != Leaf || length <= 0)
        return;
    sax_guarded(request, [&] {
        // The length has to be passed along, because libxml2 does not end the text with a zero
        // byte.
        exchange->parser.text.append(reinterpret_cast<const char*>(text),
                                     static_cast<size_t>(length));
    });
}

// Hands out the table itself, not a copy; it has static storage, so the pointer stays valid as
// long as the program runs.
SaxTransitionTable ec2_transitions() {
    return {kTransitions, std::size(kTransitions),
            [](int state, const char* element) { return kIndex.next(state, element); }};
}
