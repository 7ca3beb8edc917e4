// libFuzzer target: the compute answer parser over any bytes, fed in pieces
// of sizes drawn from the input; every delivered record is read through.
#include "chunked_feed.h"
#include "ec2/exchange.h"
#include "ec2/records.h"

#include <cstring>

namespace {

// Volatile makes each addition a side effect the compiler must keep, so the reads of the records
// that feed it are kept too.
volatile size_t sink;

// Runs over the text up to its terminator; null adds nothing.
void readText(const char* text) {
    if (text != nullptr)
        sink += std::strlen(text);
}

void text(const char* value, KorvanTask*) { readText(value); }
void group(int value, KorvanTask*) { sink += static_cast<size_t>(value); }
void image(const KorvanImageInfo* i, KorvanTask*) {
    sink += i->imageId.size() + i->productCodes.size();
}
void mapping(const KorvanBlockDeviceMapping* m, KorvanTask*) {
    readText(m->virtualName);
    readText(m->deviceName);
}
// The record is only valid to look at here, so the instances are walked at once and nothing of
// them is kept.
void reservation(const KorvanReservationInfo* r, KorvanTask*) {
    for (const KorvanInstanceInfo& i : r->instances)
        sink += i.instanceId.size() + i.productCodes.size();
    sink += r->groupNames.size();
}
void stateChange(const KorvanInstanceStateChange* c, KorvanTask*) { sink += c->instanceId.size(); }
void console(const KorvanConsoleOutput* o, KorvanTask*) {
    readText(o->instanceId);
    readText(o->output);
}
void keyPair(const KorvanKeyPair* k, KorvanTask*) {
    readText(k->name);
    readText(k->fingerprint);
    readText(k->material);
}
void securityGroup(const KorvanSecurityGroupInfo* g, KorvanTask*) {
    for (const KorvanIPPermissionInfo& p : g->permissions)
        sink += p.groups.size() + p.ranges.size();
}
// Reads the first and the last of four octets, so the array must hold at least four.
void octets(const unsigned char* a, KorvanTask*) { sink += a[0] + a[3]; }
void address(const KorvanAddressInfo* a, KorvanTask*) { sink += a->publicIp[4]; }
void zone(const KorvanZoneInfo* z, KorvanTask*) { sink += z->zoneName.size(); }
void volume(const KorvanVolumeInfo* v, KorvanTask*) { sink += v->attachments.size(); }
void snapshot(const KorvanSnapshotInfo* s, KorvanTask*) { sink += s->snapshotId.size(); }
void serviceError(int index, KorvanTask*) { sink += static_cast<size_t>(index); }
void xmlError(int kind, KorvanTask*) { sink += static_cast<size_t>(kind); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared before the request, so the table is destroyed after it.
    KorvanHandlerTable handlers;
    // Cleared first, so that a slot not set below holds zero instead of whatever the stack held.
    std::memset(&handlers, 0, sizeof handlers);
    // These six slots share one handler because each of them delivers a plain string.
    for (int slot : {KorvanEc2SlotRegisteredImage, KorvanEc2SlotLaunchUser,
                     KorvanEc2SlotProductCode, KorvanEc2SlotKernel, KorvanEc2SlotRamdisk,
                     KorvanEc2SlotProductOwner})
        handler_set(&handlers, slot, text);
    handler_set(&handlers, KorvanEc2SlotLaunchGroup, group);
    handler_set(&handlers, KorvanEc2SlotImage, image);
    handler_set(&handlers, KorvanEc2SlotBlockDeviceMapping, mapping);
    handler_set(&handlers, KorvanEc2SlotReservation, reservation);
    handler_set(&handlers, KorvanEc2SlotStateChange, stateChange);
    handler_set(&handlers, KorvanEc2SlotConsoleOutput, console);
    handler_set(&handlers, KorvanEc2SlotKeyPair, keyPair);
    handler_set(&handlers, KorvanEc2SlotGroup, securityGroup);
    handler_set(&handlers, KorvanEc2SlotAllocatedAddress, octets);
    handler_set(&handlers, KorvanEc2SlotAddress, address);
    handler_set(&handlers, KorvanEc2SlotZone, zone);
    handler_set(&handlers, KorvanEc2SlotVolume, volume);
    handler_set(&handlers, KorvanEc2SlotSnapshot, snapshot);
    handlers.serviceError = serviceError;
    handlers.xmlError = xmlError;
    KorvanRequest request;
    // An exchange that could not be set up is fed nothing; returning 0 tells libFuzzer that the
    // run ended normally.
    if (ec2_exchange_init(&request, &handlers, nullptr) != 0)
        return 0;
    // An input of 2, 4, 9 and twenty more bytes gives two sizes, 5 and 10, so the twenty bytes
    // arrive as pieces of 5, 10 and 5.
    feed_in_chunks(&request, data, size);
    std::string documentElement;
    // Called after the last piece, also when the input held no body; the name it leaves in
    // documentElement is read through its length.
    ec2_exchange_finish(&request, &documentElement);
    sink += documentElement.size();
    return 0;
}
