// The start and end actions of the compute answer parser's states
// (parser.cpp holds the table that names them). End actions of leaves read
// state.text, the leaf's whole text.
#ifndef KORVAN_EC2_PARSER_ACTIONS_H
#define KORVAN_EC2_PARSER_ACTIONS_H

#include "ec2/parser.h"
#include "net/request.h"

using Ec2Action = void (*)(KorvanRequest* request, Ec2ParserState& state);

// Callbacks of one common signature, so that a table can hold them as plain Ec2Action pointers and
// the parser can call them without knowing the record concerned. They return nothing: a value that
// cannot be read becomes a default, or is left out, and parsing goes on. What passes from one to
// the next travels only in the state, which makes the order binding: an item's start action, then
// its leaves, then its end action, with nested items closed before the one around them. Delivery
// to the request's handlers happens inside the end actions.
void endAddress(KorvanRequest* request, Ec2ParserState& state);
void endAddressInstanceId(KorvanRequest* request, Ec2ParserState& state);
// Needs no start action: it reads the leaf's text into a local address and delivers at once,
// leaving nothing in the state.
void endAllocatedIp(KorvanRequest* request, Ec2ParserState& state);
void endArchitecture(KorvanRequest* request, Ec2ParserState& state);
void endAttachTime(KorvanRequest* request, Ec2ParserState& state);
void endAttachedInstanceId(KorvanRequest* request, Ec2ParserState& state);
void endAttachmentStatus(KorvanRequest* request, Ec2ParserState& state);
void endAttributeProductCode(KorvanRequest* request, Ec2ParserState& state);
// Like the other leaves of an instance, valid only after startInstance, since it writes to the
// last instance of the current reservation.
void endAvailabilityZone(KorvanRequest* request, Ec2ParserState& state);
void endCidrIp(KorvanRequest* request, Ec2ParserState& state);
// Reads no leaf text itself. It belongs to the enclosing element, with startSingle at that
// element's start and endSingleText on the leaf inside.
void endConfirmProduct(KorvanRequest* request, Ec2ParserState& state);
void endConsoleInstanceId(KorvanRequest* request, Ec2ParserState& state);
// Belongs to the enclosing element and has to run after the leaves for id, time and text, whose
// order among themselves does not matter.
void endConsoleOutput(KorvanRequest* request, Ec2ParserState& state);
void endConsoleText(KorvanRequest* request, Ec2ParserState& state);
void endConsoleTimestamp(KorvanRequest* request, Ec2ParserState& state);
void endCreateTime(KorvanRequest* request, Ec2ParserState& state);
void endDevice(KorvanRequest* request, Ec2ParserState& state);
void endDeviceName(KorvanRequest* request, Ec2ParserState& state);
void endDnsName(KorvanRequest* request, Ec2ParserState& state);
// Reports through the serviceError handler and not through a numbered slot, so a request can take
// errors without handling any record.
void endError(KorvanRequest* request, Ec2ParserState& state);
void endErrorCode(KorvanRequest* request, Ec2ParserState& state);
void endFromPort(KorvanRequest* request, Ec2ParserState& state);
void endGroup(KorvanRequest* request, Ec2ParserState& state);
void endGroupDescription(KorvanRequest* request, Ec2ParserState& state);
void endGroupId(KorvanRequest* request, Ec2ParserState& state);
// Writes to the reservation even when the group is listed inside an instance; it therefore needs
// startReservation before it, but not startInstance.
void endGroupItem(KorvanRequest* request, Ec2ParserState& state);
void endGroupItemName(KorvanRequest* request, Ec2ParserState& state);
void endGroupName(KorvanRequest* request, Ec2ParserState& state);
void endGroupOwnerId(KorvanRequest* request, Ec2ParserState& state);
void endImage(KorvanRequest* request, Ec2ParserState& state);
void endImageId(KorvanRequest* request, Ec2ParserState& state);
void endImageKernelId(KorvanRequest* request, Ec2ParserState& state);
void endImageLocation(KorvanRequest* request, Ec2ParserState& state);
void endImageOwnerId(KorvanRequest* request, Ec2ParserState& state);
void endImageProductCode(KorvanRequest* request, Ec2ParserState& state);
void endImageRamdiskId(KorvanRequest* request, Ec2ParserState& state);
void endImageState(KorvanRequest* request, Ec2ParserState& state);
void endImageType(KorvanRequest* request, Ec2ParserState& state);
void endInstanceId(KorvanRequest* request, Ec2ParserState& state);
void endInstanceImageId(KorvanRequest* request, Ec2ParserState& state);
void endInstanceKernelId(KorvanRequest* request, Ec2ParserState& state);
void endInstanceProductCode(KorvanRequest* request, Ec2ParserState& state);
void endInstanceRamdiskId(KorvanRequest* request, Ec2ParserState& state);
void endInstanceStateName(KorvanRequest* request, Ec2ParserState& state);
void endInstanceType(KorvanRequest* request, Ec2ParserState& state);
void endIsPublic(KorvanRequest* request, Ec2ParserState& state);
void endKernel(KorvanRequest* request, Ec2ParserState& state);
void endKeyFingerprint(KorvanRequest* request, Ec2ParserState& state);
void endKeyMaterial(KorvanRequest* request, Ec2ParserState& state);
void endKeyName(KorvanRequest* request, Ec2ParserState& state);
// For an answer that carries a new key. It shares startKeyPair and the name and fingerprint leaves
// with endListedKeyPair, and differs in passing the material on and wiping it.
void endKeyPair(KorvanRequest* request, Ec2ParserState& state);
void endKeyPairName(KorvanRequest* request, Ec2ParserState& state);
void endLaunchGroup(KorvanRequest* request, Ec2ParserState& state);
void endLaunchTime(KorvanRequest* request, Ec2ParserState& state);
void endLaunchUserId(KorvanRequest* request, Ec2ParserState& state);
// For the items of a list of key pairs. An answer with a new key must use endKeyPair, or its
// material would never reach the handler.
void endListedKeyPair(KorvanRequest* request, Ec2ParserState& state);
void endMapping(KorvanRequest* request, Ec2ParserState& state);
void endPreviousStateName(KorvanRequest* request, Ec2ParserState& state);
void endPrivateDnsName(KorvanRequest* request, Ec2ParserState& state);
void endProgress(KorvanRequest* request, Ec2ParserState& state);
void endProtocol(KorvanRequest* request, Ec2ParserState& state);
void endPublicIp(KorvanRequest* request, Ec2ParserState& state);
void endRamdisk(KorvanRequest* request, Ec2ParserState& state);
void endReason(KorvanRequest* request, Ec2ParserState& state);
void endRegisterImage(KorvanRequest* request, Ec2ParserState& state);
void endReservation(KorvanRequest* request, Ec2ParserState& state);
void endReservationId(KorvanRequest* request, Ec2ParserState& state);
void endReservationOwnerId(KorvanRequest* request, Ec2ParserState& state);
void endShutdownStateName(KorvanRequest* request, Ec2ParserState& state);
void endSingleText(KorvanRequest* request, Ec2ParserState& state);
void endSize(KorvanRequest* request, Ec2ParserState& state);
void endSnapshot(KorvanRequest* request, Ec2ParserState& state);
void endSnapshotId(KorvanRequest* request, Ec2ParserState& state);
void endSnapshotStatus(KorvanRequest* request, Ec2ParserState& state);
void endSnapshotVolumeId(KorvanRequest* request, Ec2ParserState& state);
void endSourceGroupName(KorvanRequest* request, Ec2ParserState& state);
// Needs two entries open, a permission from startPermission and a source group in it from
// startSourceGroup; without either it would reach into an empty list.
void endSourceUserId(KorvanRequest* request, Ec2ParserState& state);
void endStartTime(KorvanRequest* request, Ec2ParserState& state);
void endTerminated(KorvanRequest* request, Ec2ParserState& state);
void endTerminatedId(KorvanRequest* request, Ec2ParserState& state);
void endToPort(KorvanRequest* request, Ec2ParserState& state);
void endVirtualName(KorvanRequest* request, Ec2ParserState& state);
void endVolume(KorvanRequest* request, Ec2ParserState& state);
void endVolumeId(KorvanRequest* request, Ec2ParserState& state);
void endVolumeSnapshotId(KorvanRequest* request, Ec2ParserState& state);
void endVolumeStatus(KorvanRequest* request, Ec2ParserState& state);
void endVolumeZone(KorvanRequest* request, Ec2ParserState& state);
void endZone(KorvanRequest* request, Ec2ParserState& state);
void endZoneName(KorvanRequest* request, Ec2ParserState& state);
void endZoneState(KorvanRequest* request, Ec2ParserState& state);
void startAddress(KorvanRequest* request, Ec2ParserState& state);
// Belongs between startVolume and endVolume; the leaves of an attachment write to the entry this
// appends.
void startAttachment(KorvanRequest* request, Ec2ParserState& state);
void startConsoleOutput(KorvanRequest* request, Ec2ParserState& state);
void startError(KorvanRequest* request, Ec2ParserState& state);
void startGroup(KorvanRequest* request, Ec2ParserState& state);
void startGroupItem(KorvanRequest* request, Ec2ParserState& state);
void startImage(KorvanRequest* request, Ec2ParserState& state);
// Must follow startReservation. Without that, the new instance would join the list of the
// reservation read before, which stays in the state after its delivery.
void startInstance(KorvanRequest* request, Ec2ParserState& state);
void startKeyPair(KorvanRequest* request, Ec2ParserState& state);
void startMapping(KorvanRequest* request, Ec2ParserState& state);
// Each call opens a further permission in the current group, so it has to run once per permission,
// before the leaves for protocol and ports.
void startPermission(KorvanRequest* request, Ec2ParserState& state);
void startReservation(KorvanRequest* request, Ec2ParserState& state);
// Used with the actions that deliver at the end of an enclosing element; leaves that store and
// deliver in one step overwrite the text anyway.
void startSingle(KorvanRequest* request, Ec2ParserState& state);
void startSnapshot(KorvanRequest* request, Ec2ParserState& state);
// Appends to the newest permission, so the source groups of one permission have to be read before
// the next permission starts.
void startSourceGroup(KorvanRequest* request, Ec2ParserState& state);
void startTerminated(KorvanRequest* request, Ec2ParserState& state);
void startVolume(KorvanRequest* request, Ec2ParserState& state);
void startZone(KorvanRequest* request, Ec2ParserState& state);

#endif
