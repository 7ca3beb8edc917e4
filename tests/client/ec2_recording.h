// Shared by the compute request-layer tests: the recording harness
// (recording.h) with the compute answers' slots.
#ifndef KORVAN_TESTS_CLIENT_EC2_RECORDING_H
#define KORVAN_TESTS_CLIENT_EC2_RECORDING_H

#include "ec2/records.h"
#include "recording.h"

#include <cstring>
#include <string>
#include <vector>

namespace korvan::test {

// Turns the answers of compute requests into plain strings that a test can compare with what it
// expects. The constructor puts a static function in each slot listed there; when one is called
// with a record and its task, of() finds the harness behind the task and the function appends one
// string to the inherited events. Console output is kept a second time, unlabelled, in
// consoleOutputs. The functions keep no state between calls, so the strings stand in the order the
// calls came until clear() empties both lists.
class Ec2Harness : public RecordingHarness {
  public:
    // Both credentials default to empty and plainHttp to 1, so a test that talks to a plain local
    // peer names just the key and secret it signs with.
    explicit Ec2Harness(const std::string& accessKeyId = "", const std::string& secret = "",
                        int plainHttp = 1)
        : RecordingHarness(accessKeyId, secret, plainHttp, "xml") {
        // The slots whose answer is a single text share the text template, with the enumerator
        // choosing the label; the others need a function that knows their record.
        handler_set(&handlers_, KorvanEc2SlotRegisteredImage, text<Registered>);
        handler_set(&handlers_, KorvanEc2SlotImage, onImage);
        handler_set(&handlers_, KorvanEc2SlotLaunchUser, text<LaunchUser>);
        handler_set(&handlers_, KorvanEc2SlotLaunchGroup, onLaunchGroup);
        handler_set(&handlers_, KorvanEc2SlotProductCode, text<ProductCode>);
        handler_set(&handlers_, KorvanEc2SlotKernel, text<Kernel>);
        handler_set(&handlers_, KorvanEc2SlotRamdisk, text<Ramdisk>);
        handler_set(&handlers_, KorvanEc2SlotBlockDeviceMapping, onMapping);
        handler_set(&handlers_, KorvanEc2SlotReservation, onReservation);
        handler_set(&handlers_, KorvanEc2SlotStateChange, onStateChange);
        handler_set(&handlers_, KorvanEc2SlotProductOwner, text<ProductOwner>);
        handler_set(&handlers_, KorvanEc2SlotConsoleOutput, onConsole);
        handler_set(&handlers_, KorvanEc2SlotKeyPair, onKeyPair);
        handler_set(&handlers_, KorvanEc2SlotGroup, onGroup);
        handler_set(&handlers_, KorvanEc2SlotAllocatedAddress, onAllocated);
        handler_set(&handlers_, KorvanEc2SlotAddress, onAddress);
        handler_set(&handlers_, KorvanEc2SlotZone, onZone);
        handler_set(&handlers_, KorvanEc2SlotVolume, onVolume);
        handler_set(&handlers_, KorvanEc2SlotSnapshot, onSnapshot);
    }
    // Holds the output without the instance id and timestamp that share its event string, so a
    // test can compare it directly, line breaks included.
    std::vector<std::string> consoleOutputs; // byte for byte
    // Empties the inherited record first and then the list added here; without the second step,
    // console output of an earlier request would show up in the next check.
    void clear() {
        RecordingHarness::clear();
        consoleOutputs.clear();
    }

    static std::string address(const unsigned char* a, bool withPrefix) {
        std::string text = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." +
                           std::to_string(a[2]) + "." + std::to_string(a[3]);
        return withPrefix ? text + "/" + std::to_string(a[4]) : text;
    }

  private:
    // The values index kNames in text(), so both must keep the same order: LaunchUser is 1 and
    // picks "launch user". A new enumerator needs its label at the same position.
    enum TextSlot { Registered, LaunchUser, ProductCode, Kernel, Ramdisk, ProductOwner };

    // The handlers are static and have no this; the task they are given is their one way back to
    // the harness that records.
    static Ec2Harness* of(KorvanTask* task) { return &RecordingHarness::of<Ec2Harness>(task); }
    // Keeps a null pointer apart from an empty text in the events, and avoids building a
    // std::string from null, which is undefined.
    static std::string orNull(const char* text) { return text != nullptr ? text : "(null)"; }
    // Joins without escaping: "a" and "b" become "[a,b]" and no items become "[]". An item that
    // holds a comma reads like two, which matters when choosing test data.
    static std::string list(const std::vector<std::string>& items) {
        std::string text = "[";
        for (size_t i = 0; i < items.size(); ++i)
            text += (i > 0 ? "," : "") + items[i];
        return text + "]";
    }

    // Each Slot value makes a separate function with the same signature, so the label is fixed at
    // compile time and nothing but the value and task has to be passed.
    template <int Slot> static void text(const char* value, KorvanTask* task) {
        static const char* const kNames[] = {"registered", "launch user", "product code",
                                             "kernel", "ramdisk", "product owner"};
        of(task)->events.push_back(std::string(kNames[Slot]) + " " + orNull(value));
    }
    // The group arrives as a number, unlike the launch user, so it cannot go through text() and is
    // printed in decimal.
    static void onLaunchGroup(int group, KorvanTask* task) {
        of(task)->events.push_back("launch group " + std::to_string(group));
    }
    // State, architecture and type are printed as their numeric values, so an expected string must
    // hold the numbers and changes if the enumerations are renumbered.
    static void onImage(const KorvanImageInfo* i, KorvanTask* task) {
        of(task)->events.push_back("image " + i->imageId + " " + i->imageLocation + " state=" +
                                   std::to_string(i->state) + " owner=" + i->ownerId +
                                   " public=" + std::to_string(i->isPublic) + " codes=" +
                                   list(i->productCodes) + " arch=" +
                                   std::to_string(i->architecture) + " type=" +
                                   std::to_string(i->imageType) + " kernel=" + i->kernelId +
                                   " ramdisk=" + i->ramdiskId);
    }
    static void onMapping(const KorvanBlockDeviceMapping* m, KorvanTask* task) {
        of(task)->events.push_back("mapping " + orNull(m->virtualName) + " " +
                                   orNull(m->deviceName));
    }
    // The instances are formatted first, each in braces, because their own text holds spaces and a
    // nested list of codes; the braces show where one ends. State appears as number/name, so both
    // forms of it are checked.
    static void onReservation(const KorvanReservationInfo* r, KorvanTask* task) {
        std::vector<std::string> instances;
        for (const KorvanInstanceInfo& i : r->instances)
            instances.push_back("{" + i.instanceId + " " + i.imageId + " state=" +
                                std::to_string(i.state) + "/" + i.stateName + " " +
                                i.privateDnsName + " " +
                                i.dnsName + " reason=" + i.reason + " key=" + i.keyName +
                                " codes=" + list(i.productCodes) + " type=" +
                                std::to_string(i.instanceType) + " launch=" +
                                std::to_string(i.launchTime) + " zone=" + i.availabilityZone +
                                " kernel=" + i.kernelId + " ramdisk=" + i.ramdiskId + "}");
        of(task)->events.push_back("reservation " + r->reservationId + " owner=" + r->ownerId +
                                   " groups=" + list(r->groupNames) + " " + list(instances));
    }
    // The shutdown state comes before the previous one, so the two numbers read as new state, then
    // old state.
    static void onStateChange(const KorvanInstanceStateChange* c, KorvanTask* task) {
        of(task)->events.push_back("terminated " + c->instanceId + " " +
                                   std::to_string(c->shutdownState) + " " +
                                   std::to_string(c->previousState));
    }
    // Writes to both lists, so each console answer adds one entry to each of them. A null output
    // becomes "(null)" in both.
    static void onConsole(const KorvanConsoleOutput* o, KorvanTask* task) {
        of(task)->consoleOutputs.push_back(o->output != nullptr ? o->output : "(null)");
        of(task)->events.push_back("console " + orNull(o->instanceId) + " " +
                                   std::to_string(o->timestamp) + " " + orNull(o->output));
    }
    // Each of the three texts goes through orNull on its own, so an answer without the material
    // still shows the name and fingerprint.
    static void onKeyPair(const KorvanKeyPair* k, KorvanTask* task) {
        of(task)->events.push_back("key " + orNull(k->name) + " " + orNull(k->fingerprint) +
                                   " " + orNull(k->material));
    }
    static void onGroup(const KorvanSecurityGroupInfo* g, KorvanTask* task) {
        std::vector<std::string> permissions;
        for (const KorvanIPPermissionInfo& p : g->permissions) {
            std::vector<std::string> sources;
            for (const KorvanUserGroupPair& pair : p.groups)
                sources.push_back(pair.userId + "/" + pair.groupName);
            for (const Ec2Address& range : p.ranges)
                sources.push_back(address(range.data(), true));
            permissions.push_back(std::to_string(p.protocol) + " " + std::to_string(p.fromPort) +
                                  "-" + std::to_string(p.toPort) + " " + list(sources));
        }
        of(task)->events.push_back("group " + g->ownerId + " " + g->groupName + " \"" +
                                   g->groupDescription + "\" " + list(permissions));
    }
    // Receives bare octets, not a record, and asks for no prefix, so the fifth byte is not read.
    static void onAllocated(const unsigned char* octets, KorvanTask* task) {
        of(task)->events.push_back("allocated " + address(octets, false));
    }
    // Unlike onAllocated this prints the fifth byte too, so an expected string needs the "/" and
    // its number after the address.
    static void onAddress(const KorvanAddressInfo* a, KorvanTask* task) {
        of(task)->events.push_back("address " + address(a->publicIp.data(), true) + " instance=" +
                                   a->instanceId);
    }
    static void onZone(const KorvanZoneInfo* z, KorvanTask* task) {
        of(task)->events.push_back("zone " + z->zoneName + " " + std::to_string(z->state));
    }
    // The attachments are gathered first and end the string as a list; a volume attached to
    // nothing ends in "[]".
    static void onVolume(const KorvanVolumeInfo* v, KorvanTask* task) {
        std::vector<std::string> attachments;
        for (const KorvanAttachmentInfo& a : v->attachments)
            attachments.push_back(a.instanceId + " " + a.device + " " + std::to_string(a.status) +
                                  " " + std::to_string(a.attachTime));
        of(task)->events.push_back("volume " + v->volumeId + " " + std::to_string(v->size) +
                                   "GB snapshot=" + v->snapshotId + " zone=" +
                                   v->availabilityZone + " status=" + std::to_string(v->status) +
                                   " created=" + std::to_string(v->createTime) + " " +
                                   list(attachments));
    }
    // Status, start time and progress are printed as numbers, with "%" added here and not taken
    // from the answer.
    static void onSnapshot(const KorvanSnapshotInfo* s, KorvanTask* task) {
        of(task)->events.push_back("snapshot " + s->snapshotId + " volume=" + s->volumeId +
                                   " status=" + std::to_string(s->status) + " started=" +
                                   std::to_string(s->startTime) + " " +
                                   std::to_string(s->progress) + "%");
    }
};

} // namespace korvan::test

#endif
