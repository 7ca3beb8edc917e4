// What the compute answer parser does when an element of interest starts or
// ends: records are built from the leaves' whole texts and handed to their
// slots when their item's element ends.
#include "ec2/parser_actions.h"

#include "ec2/instance_types.h"
#include "ec2/values.h"
#include "engine/handlers.h"
#include "engine/messages.h"
#include "net/base64.h"

#include <algorithm>
#include <string>

namespace {

// Turns the elements of an answer into handler calls by way of one shared parser state. A start
// action resets the record about to be filled, or appends a fresh entry to a list inside its
// parent record. Leaf actions copy or convert the gathered text into whichever record or last
// entry is current, so the parent's start action has to run before them. The item's end action
// then looks up its numbered slot and passes a pointer into the state, though a few leaves deliver
// by themselves. With no handler table or a null slot the state is still filled, but nothing is
// delivered.
template <typename Fn> Fn slot(const KorvanRequest* request, int number) {
    return request->handlers != nullptr ? handler_get<Fn>(request->handlers, number) : nullptr;
}

// Copies by length into an ordinary std::string. Key material must not take this way, because the
// copy is outside the reach of wipe_string; endKeyMaterial assigns the text directly instead.
std::string asText(const WipedString& text) {
    return std::string(text.data(), text.size());
}

// The single texts and the texts of the public records: null when empty.
template <typename Text> char* textOrNull(Text& text) {
    return text.empty() ? nullptr : text.data();
}

// The handler is called even when the text is empty, and then receives null. The pointer it gets
// refers to the caller's string, so it holds only until that string is next changed.
void deliverText(KorvanRequest* request, int number, std::string& text) {
    if (auto handler = slot<Ec2TextHandler>(request, number))
        handler(textOrNull(text), request->task);
}

// Needs at least one instance in the current reservation: back() on an empty vector is undefined.
// The reference must not be kept across startInstance, which may reallocate the list.
KorvanInstanceInfo& lastInstance(Ec2ParserState& s) {
    return s.reservation.instances.back();
}

// The same precondition as lastInstance, with startPermission as the action that must have
// appended an entry to the current group.
KorvanIPPermissionInfo& lastPermission(Ec2ParserState& s) {
    return s.group.permissions.back();
}

} // namespace

// ---- Single values: registered image, product confirmation, attributes ----

void startSingle(KorvanRequest*, Ec2ParserState& s) {
    // Without this, an answer lacking the text element would deliver the value left by an earlier
    // one; cleared, it is delivered as null.
    s.single.clear();
}

// Only stores the text. Delivery waits for endRegisterImage or endConfirmProduct, so the handler
// hears of the answer even if this leaf never occurred.
void endSingleText(KorvanRequest*, Ec2ParserState& s) {
    s.single = asText(s.text);
}

void endRegisterImage(KorvanRequest* request, Ec2ParserState& s) {
    deliverText(request, KorvanEc2SlotRegisteredImage, s.single);
}

void endConfirmProduct(KorvanRequest* request, Ec2ParserState& s) {
    deliverText(request, KorvanEc2SlotProductOwner, s.single);
}

// Stores and delivers in one step, so several user ids in an answer lead to several handler calls,
// in document order.
void endLaunchUserId(KorvanRequest* request, Ec2ParserState& s) {
    s.single = asText(s.text);
    deliverText(request, KorvanEc2SlotLaunchUser, s.single);
}

// Only the group "all" exists; a group of another name is not taken for it.
void endLaunchGroup(KorvanRequest* request, Ec2ParserState& s) {
    // The fallback is -1 because 0 already stands for "all": with 0 as the fallback, any
    // unrecognised name would pass the test and be reported as that group.
    if (ec2_value_of(asText(s.text), {{"all", 0}}, -1) != 0)
        return;
    if (auto handler = slot<Ec2GroupHandler>(request, KorvanEc2SlotLaunchGroup))
        handler(0, request->task);
}

void endAttributeProductCode(KorvanRequest* request, Ec2ParserState& s) {
    s.single = asText(s.text);
    deliverText(request, KorvanEc2SlotProductCode, s.single);
}

// The attribute's text sits in a child "value": the leaf gathers it.
void endKernel(KorvanRequest* request, Ec2ParserState& s) {
    s.single = asText(s.text);
    deliverText(request, KorvanEc2SlotKernel, s.single);
}

void endRamdisk(KorvanRequest* request, Ec2ParserState& s) {
    s.single = asText(s.text);
    deliverText(request, KorvanEc2SlotRamdisk, s.single);
}

// Both names are cleared per mapping, so one that lacks a device name gives null there and not the
// device of the mapping before it.
void startMapping(KorvanRequest*, Ec2ParserState& s) {
    s.virtualName.clear();
    s.deviceName.clear();
}

void endMapping(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2MappingHandler>(request, KorvanEc2SlotBlockDeviceMapping)) {
        // The mapping borrows its two pointers from the state and itself lives on the stack, so
        // neither the struct nor its texts may be used after the handler returns.
        KorvanBlockDeviceMapping mapping{textOrNull(s.virtualName), textOrNull(s.deviceName)};
        handler(&mapping, request->task);
    }
}

void endVirtualName(KorvanRequest*, Ec2ParserState& s) {
    s.virtualName = asText(s.text);
}

void endDeviceName(KorvanRequest*, Ec2ParserState& s) {
    s.deviceName = asText(s.text);
}

// ---- Images ----

void startImage(KorvanRequest*, Ec2ParserState& s) {
    // Assigning a whole new record also empties the product code list and puts state, architecture
    // and type back to Unknown, which is what an image without those elements reports.
    s.image = KorvanImageInfo{};
}

void endImage(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2ImageHandler>(request, KorvanEc2SlotImage))
        handler(&s.image, request->task);
}

void endImageId(KorvanRequest*, Ec2ParserState& s) {
    s.image.imageId = asText(s.text);
}

void endImageLocation(KorvanRequest*, Ec2ParserState& s) {
    s.image.imageLocation = asText(s.text);
}

void endImageState(KorvanRequest*, Ec2ParserState& s) {
    s.image.state = ec2_value_of(asText(s.text), kImageStates, KorvanImageStateUnknown);
}

void endImageOwnerId(KorvanRequest*, Ec2ParserState& s) {
    s.image.ownerId = asText(s.text);
}

void endIsPublic(KorvanRequest*, Ec2ParserState& s) {
    // Any text that is not matched as "true" gives 0, so an unexpected value reads as not public.
    s.image.isPublic = ec2_value_of(asText(s.text), {{"true", 1}}, 0);
}

void endArchitecture(KorvanRequest*, Ec2ParserState& s) {
    s.image.architecture = ec2_value_of(asText(s.text), kArchitectures, KorvanArchitectureUnknown);
}

void endImageType(KorvanRequest*, Ec2ParserState& s) {
    s.image.imageType = ec2_value_of(asText(s.text), kImageKinds, KorvanImageKindUnknown);
}

void endImageKernelId(KorvanRequest*, Ec2ParserState& s) {
    s.image.kernelId = asText(s.text);
}

void endImageRamdiskId(KorvanRequest*, Ec2ParserState& s) {
    s.image.ramdiskId = asText(s.text);
}

void endImageProductCode(KorvanRequest*, Ec2ParserState& s) {
    // Appends, so an image with several codes keeps them all in document order; repeats are not
    // filtered here, unlike the group names of a reservation.
    s.image.productCodes.push_back(asText(s.text));
}

// ---- Reservations and instances ----

void startReservation(KorvanRequest*, Ec2ParserState& s) {
    // Drops the instances and group names of the reservation before; both lists only grow while a
    // reservation is being read.
    s.reservation = KorvanReservationInfo{};
}

// The instances have no delivery of their own: they reach the handler here, all together, inside
// their reservation.
void endReservation(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2ReservationHandler>(request, KorvanEc2SlotReservation))
        handler(&s.reservation, request->task);
}

void endReservationId(KorvanRequest*, Ec2ParserState& s) {
    s.reservation.reservationId = asText(s.text);
}

void endReservationOwnerId(KorvanRequest*, Ec2ParserState& s) {
    s.reservation.ownerId = asText(s.text);
}

// Clearing groupName matters most: endGroupItem prefers it, so a name left from an earlier item
// would hide the groupId of an item that has no name.
void startGroupItem(KorvanRequest*, Ec2ParserState& s) {
    s.groupId.clear();
    s.groupName.clear();
}

// The older documents name the group in "groupId"; the newer ones put its
// identifier there and the name in "groupName", which wins when present,
// and list the groups with each instance rather than with the reservation:
// the reservation's names are those of both places, each once.
void endGroupItem(KorvanRequest*, Ec2ParserState& s) {
    // For example, groupId "sg-1" with groupName "web" gives "web", while groupId "default" alone
    // gives "default".
    const std::string& name = s.groupName.empty() ? s.groupId : s.groupName;
    std::vector<std::string>& names = s.reservation.groupNames;
    // An item with neither text adds nothing. If "web" is listed with the reservation and again
    // with two of its instances, the first adds it and the other two are found and skipped.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

void endGroupId(KorvanRequest*, Ec2ParserState& s) {
    s.groupId = asText(s.text);
}

void endGroupItemName(KorvanRequest*, Ec2ParserState& s) {
    s.groupName = asText(s.text);
}

void startInstance(KorvanRequest*, Ec2ParserState& s) {
    s.reservation.instances.emplace_back();
}

void endInstanceId(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).instanceId = asText(s.text);
}

void endInstanceImageId(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).imageId = asText(s.text);
}

void endInstanceStateName(KorvanRequest*, Ec2ParserState& s) {
    KorvanInstanceInfo& instance = lastInstance(s);
    // The text is kept in two forms: the mapped value for decisions, and the trimmed name so that
    // a state mapped to Unknown can still be shown as the service wrote it.
    instance.state = ec2_value_of(asText(s.text), kInstanceStates, KorvanInstanceStateUnknown);
    instance.stateName = ec2_trimmed(asText(s.text));
}

void endPrivateDnsName(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).privateDnsName = asText(s.text);
}

void endDnsName(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).dnsName = asText(s.text);
}

void endReason(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).reason = asText(s.text);
}

void endKeyName(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).keyName = asText(s.text);
}

void endInstanceType(KorvanRequest*, Ec2ParserState& s) {
    // Trimmed before the lookup, so that white space around the type's name does not keep it from
    // being recognised.
    lastInstance(s).instanceType = ec2_instance_type_of(ec2_trimmed(asText(s.text)));
}

void endLaunchTime(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).launchTime = ec2_time(asText(s.text));
}

void endAvailabilityZone(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).availabilityZone = asText(s.text);
}

void endInstanceKernelId(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).kernelId = asText(s.text);
}

void endInstanceRamdiskId(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).ramdiskId = asText(s.text);
}

void endInstanceProductCode(KorvanRequest*, Ec2ParserState& s) {
    lastInstance(s).productCodes.push_back(asText(s.text));
}

// ---- Terminated instances ----

void startTerminated(KorvanRequest*, Ec2ParserState& s) {
    // Resets both states to Unknown, so a change that lacks one of them does not take over the
    // state of the instance before.
    s.stateChange = KorvanInstanceStateChange{};
}

void endTerminated(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2StateChangeHandler>(request, KorvanEc2SlotStateChange))
        handler(&s.stateChange, request->task);
}

void endTerminatedId(KorvanRequest*, Ec2ParserState& s) {
    s.stateChange.instanceId = asText(s.text);
}

void endShutdownStateName(KorvanRequest*, Ec2ParserState& s) {
    // Uses the same table as the state of a listed instance, so the values of both places can be
    // compared directly.
    s.stateChange.shutdownState =
        ec2_value_of(asText(s.text), kInstanceStates, KorvanInstanceStateUnknown);
}

void endPreviousStateName(KorvanRequest*, Ec2ParserState& s) {
    s.stateChange.previousState =
        ec2_value_of(asText(s.text), kInstanceStates, KorvanInstanceStateUnknown);
}

// ---- Console output ----

void startConsoleOutput(KorvanRequest*, Ec2ParserState& s) {
    s.consoleInstanceId.clear();
    s.consoleTime = 0;
    s.consoleOutput.clear();
}

// The output comes Base64-encoded, possibly with line breaks.
void endConsoleOutput(KorvanRequest* request, Ec2ParserState& s) {
    // Looked up first so that the decoding, and the buffer it needs, are skipped when nobody
    // listens.
    auto handler = slot<Ec2ConsoleHandler>(request, KorvanEc2SlotConsoleOutput);
    if (handler == nullptr)
        return;
    const std::string& encoded = s.consoleOutput;
    // Four Base64 characters carry three bytes. The division rounds down, and the extra 4 covers
    // an incomplete last group: 10 characters give 3 * 2 + 4 = 10 bytes of room, while they hold
    // at most 7. Line breaks only make the estimate larger than needed.
    std::string decoded(3 * (encoded.size() / 4) + 4, '\0');
    const size_t length = base64_decode(reinterpret_cast<unsigned char*>(decoded.data()),
                                        encoded.data(), encoded.size());
    // Cuts the buffer to the bytes actually decoded; std::string keeps a terminating null after
    // them, so the handler can read the pointer as a C string.
    decoded.resize(length);
    KorvanConsoleOutput output{textOrNull(s.consoleInstanceId), s.consoleTime, decoded.data()};
    handler(&output, request->task);
}

void endConsoleInstanceId(KorvanRequest*, Ec2ParserState& s) {
    s.consoleInstanceId = asText(s.text);
}

void endConsoleTimestamp(KorvanRequest*, Ec2ParserState& s) {
    s.consoleTime = ec2_time(asText(s.text));
}

// Keeps the text still encoded; it is decoded once, in endConsoleOutput, when the whole element
// has been read.
void endConsoleText(KorvanRequest*, Ec2ParserState& s) {
    s.consoleOutput = asText(s.text);
}

// ---- Key pairs ----

void startKeyPair(KorvanRequest*, Ec2ParserState& s) {
    s.keyName.clear();
    s.keyFingerprint.clear();
    // Wiped where the other two are merely cleared, since clear() only sets the length and may
    // leave the old key's characters in memory.
    wipe_string(s.keyMaterial);
}

void endKeyPair(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2KeyPairHandler>(request, KorvanEc2SlotKeyPair)) {
        KorvanKeyPair keyPair{textOrNull(s.keyName), textOrNull(s.keyFingerprint),
                              textOrNull(s.keyMaterial)};
        handler(&keyPair, request->task);
    }
    // Stands outside the if so that the material is wiped even when no handler took it. It must
    // follow the call, because keyPair points into this very string.
    wipe_string(s.keyMaterial);
}

void endListedKeyPair(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2KeyPairHandler>(request, KorvanEc2SlotKeyPair)) {
        // The material is a fixed null here, whatever the state holds, so listing key pairs cannot
        // hand out a private key.
        KorvanKeyPair keyPair{textOrNull(s.keyName), textOrNull(s.keyFingerprint), nullptr};
        handler(&keyPair, request->task);
    }
}

void endKeyPairName(KorvanRequest*, Ec2ParserState& s) {
    s.keyName = asText(s.text);
}

void endKeyFingerprint(KorvanRequest*, Ec2ParserState& s) {
    s.keyFingerprint = asText(s.text);
}

void endKeyMaterial(KorvanRequest*, Ec2ParserState& s) {
    // The old value is wiped before the assignment, which might otherwise release or only partly
    // overwrite the memory that held it.
    wipe_string(s.keyMaterial);
    s.keyMaterial = s.text;
}

// ---- Security groups ----

void startGroup(KorvanRequest*, Ec2ParserState& s) {
    // Also discards the permissions of the previous group, along with their source groups and
    // ranges.
    s.group = KorvanSecurityGroupInfo{};
}

void endGroup(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2GroupInfoHandler>(request, KorvanEc2SlotGroup))
        handler(&s.group, request->task);
}

void endGroupOwnerId(KorvanRequest*, Ec2ParserState& s) {
    s.group.ownerId = asText(s.text);
}

void endGroupName(KorvanRequest*, Ec2ParserState& s) {
    s.group.groupName = asText(s.text);
}

void endGroupDescription(KorvanRequest*, Ec2ParserState& s) {
    s.group.groupDescription = asText(s.text);
}

void startPermission(KorvanRequest*, Ec2ParserState& s) {
    s.group.permissions.emplace_back();
}

void endProtocol(KorvanRequest*, Ec2ParserState& s) {
    // The protocol, ports, source groups and ranges that follow one another all land in the newest
    // permission, the one startPermission appended last.
    lastPermission(s).protocol = ec2_value_of(asText(s.text), kProtocols, KorvanIPProtocolUnknown);
}

void endFromPort(KorvanRequest*, Ec2ParserState& s) {
    lastPermission(s).fromPort = ec2_number(asText(s.text));
}

void endToPort(KorvanRequest*, Ec2ParserState& s) {
    lastPermission(s).toPort = ec2_number(asText(s.text));
}

void startSourceGroup(KorvanRequest*, Ec2ParserState& s) {
    lastPermission(s).groups.emplace_back();
}

void endSourceUserId(KorvanRequest*, Ec2ParserState& s) {
    lastPermission(s).groups.back().userId = asText(s.text);
}

void endSourceGroupName(KorvanRequest*, Ec2ParserState& s) {
    lastPermission(s).groups.back().groupName = asText(s.text);
}

// A range that cannot be read whole is left out rather than read as
// another range, which a synchronisation would then revoke or grant.
void endCidrIp(KorvanRequest*, Ec2ParserState& s) {
    Ec2Address range{};
    // The flag true accepts an address with a range, while endAllocatedIp and endPublicIp pass
    // false for a plain address. A failed read changes nothing in the permission, which is still
    // delivered with its other ranges.
    if (ec2_address(asText(s.text), true, &range))
        lastPermission(s).ranges.push_back(range);
}

// ---- Errors ----

void startError(KorvanRequest*, Ec2ParserState& s) {
    // Reset to "no code seen", so that an Error without a Code does not report the code of an
    // earlier one.
    s.errorCode.reset();
}

// An Error without a Code, or with an empty one, is the unknown error.
void endError(KorvanRequest* request, Ec2ParserState& s) {
    if (request->handlers == nullptr || request->handlers->serviceError == nullptr)
        return;
    // Both an absent and an empty code become null, the one form in which service_error_entry is
    // told that there is no code.
    const char* code = s.errorCode && !s.errorCode->empty() ? s.errorCode->c_str() : nullptr;
    request->handlers->serviceError(service_error_entry(KorvanService::Compute, code),
                                    request->task);
}

void endErrorCode(KorvanRequest*, Ec2ParserState& s) {
    s.errorCode = asText(s.text);
}

// ---- Addresses ----

void endAllocatedIp(KorvanRequest* request, Ec2ParserState& s) {
    Ec2Address address{};
    // Text that is no address ends the action without a call, so the handler never receives octets
    // that were not read.
    if (!ec2_address(asText(s.text), false, &address))
        return;
    if (auto handler = slot<Ec2OctetsHandler>(request, KorvanEc2SlotAllocatedAddress))
        handler(address.data(), request->task);
}

void startAddress(KorvanRequest*, Ec2ParserState& s) {
    s.address = KorvanAddressInfo{};
}

void endAddress(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2AddressHandler>(request, KorvanEc2SlotAddress))
        handler(&s.address, request->task);
}

void endAddressInstanceId(KorvanRequest*, Ec2ParserState& s) {
    s.address.instanceId = asText(s.text);
}

void endPublicIp(KorvanRequest*, Ec2ParserState& s) {
    // Unlike an allocated address, the record is still delivered; whatever a failed read left in
    // the field is replaced by zeros, which handlers can test for.
    if (!ec2_address(asText(s.text), false, &s.address.publicIp))
        s.address.publicIp = Ec2Address{};
}

// ---- Zones ----

void startZone(KorvanRequest*, Ec2ParserState& s) {
    // A fresh zone counts as available, so a zone whose state element is missing is reported that
    // way; only a state text that is not "available" turns it into KorvanZoneOther.
    s.zone = KorvanZoneInfo{};
}

void endZone(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2ZoneHandler>(request, KorvanEc2SlotZone))
        handler(&s.zone, request->task);
}

void endZoneName(KorvanRequest*, Ec2ParserState& s) {
    s.zone.zoneName = asText(s.text);
}

void endZoneState(KorvanRequest*, Ec2ParserState& s) {
    s.zone.state = ec2_value_of(asText(s.text), {{"available", KorvanZoneAvailable}},
                                KorvanZoneOther);
}

// ---- Volumes ----

void startVolume(KorvanRequest*, Ec2ParserState& s) {
    // Also empties the attachment list, so a volume without attachments does not show those of the
    // volume before it.
    s.volume = KorvanVolumeInfo{};
}

void endVolume(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2VolumeHandler>(request, KorvanEc2SlotVolume))
        handler(&s.volume, request->task);
}

void endVolumeId(KorvanRequest*, Ec2ParserState& s) {
    s.volume.volumeId = asText(s.text);
}

void endSize(KorvanRequest*, Ec2ParserState& s) {
    s.volume.size = ec2_number(asText(s.text));
}

void endVolumeSnapshotId(KorvanRequest*, Ec2ParserState& s) {
    s.volume.snapshotId = asText(s.text);
}

void endVolumeZone(KorvanRequest*, Ec2ParserState& s) {
    s.volume.availabilityZone = asText(s.text);
}

void endVolumeStatus(KorvanRequest*, Ec2ParserState& s) {
    s.volume.status = ec2_value_of(asText(s.text), kVolumeStates, KorvanVolumeUnknown);
}

void endCreateTime(KorvanRequest*, Ec2ParserState& s) {
    s.volume.createTime = ec2_time(asText(s.text));
}

void startAttachment(KorvanRequest*, Ec2ParserState& s) {
    // A new attachment has the status KorvanAttachmentNone until its status element ends; a name
    // outside the table gives KorvanAttachmentUnknown instead, so handlers can tell a missing
    // status from an unfamiliar one.
    s.volume.attachments.emplace_back();
}

void endAttachedInstanceId(KorvanRequest*, Ec2ParserState& s) {
    s.volume.attachments.back().instanceId = asText(s.text);
}

void endDevice(KorvanRequest*, Ec2ParserState& s) {
    s.volume.attachments.back().device = asText(s.text);
}

void endAttachmentStatus(KorvanRequest*, Ec2ParserState& s) {
    s.volume.attachments.back().status =
        ec2_value_of(asText(s.text), kAttachmentStates, KorvanAttachmentUnknown);
}

void endAttachTime(KorvanRequest*, Ec2ParserState& s) {
    s.volume.attachments.back().attachTime = ec2_time(asText(s.text));
}

// ---- Snapshots ----

void startSnapshot(KorvanRequest*, Ec2ParserState& s) {
    // Puts the status back to Unknown and the time and progress to 0, the values a snapshot keeps
    // when those elements are missing.
    s.snapshot = KorvanSnapshotInfo{};
}

void endSnapshot(KorvanRequest* request, Ec2ParserState& s) {
    if (auto handler = slot<Ec2SnapshotHandler>(request, KorvanEc2SlotSnapshot))
        handler(&s.snapshot, request->task);
}

void endSnapshotId(KorvanRequest*, Ec2ParserState& s) {
    s.snapshot.snapshotId = asText(s.text);
}

void endSnapshotVolumeId(KorvanRequest*, Ec2ParserState& s) {
    s.snapshot.volumeId = asText(s.text);
}

void endSnapshotStatus(KorvanRequest*, Ec2ParserState& s) {
    s.snapshot.status = ec2_value_of(asText(s.text), kSnapshotStates, KorvanSnapshotUnknown);
}

void endStartTime(KorvanRequest*, Ec2ParserState& s) {
    s.snapshot.startTime = ec2_time(asText(s.text));
}

void endProgress(KorvanRequest*, Ec2ParserState& s) {
    s.snapshot.progress = ec2_number(asText(s.text));
}
