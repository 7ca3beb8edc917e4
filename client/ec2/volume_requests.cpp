// Builders of the volume and snapshot actions.
#include "ec2/call.h"
#include "ec2/requests.h"

namespace {

// Shared by the two describe actions, which differ only in action name and parameter prefix. With
// count 0 no id is sent, and the service then describes all the volumes or snapshots the account
// can see.
int idList(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
           const char* action, const char* prefix, Ec2Names ids, size_t count, KorvanTask* task) {
    QueryParams params(action);
    // The prefix brings its own dot because the entry number follows it directly: "VolumeId." with
    // two ids becomes "VolumeId.1" and "VolumeId.2".
    params.addList(prefix, ids, count);
    return ec2_call(credentials, handlers, task, params, KORVAN_EC2_DOWNLOAD);
}

} // namespace

int ec2_create_volume(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      unsigned long sizeGB, const char* snapshotId, const char* zone,
                      KorvanTask* task) {
    QueryParams params("CreateVolume");
    // Size and snapshot id are not checked against each other: with 0 and null only the zone is
    // sent, and the answer is left to the service.
    if (sizeGB != 0)
        params.addUnsigned("Size", sizeGB);
    if (snapshotId != nullptr)
        params.add("SnapshotId", snapshotId);
    // Unlike the two parameters above, the zone is sent even when null, as an empty text.
    params.add("AvailabilityZone", zone);
    // The set of parameters depends on the arguments, so it is built step by step; the actions
    // with a fixed set hand a list to ec2_call_with instead.
    return ec2_call(credentials, handlers, task, params, KORVAN_EC2_NO_PROGRESS);
}

int ec2_describe_volumes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                         Ec2Names volumeIds, size_t count, KorvanTask* task) {
    return idList(credentials, handlers, "DescribeVolumes", "VolumeId.", volumeIds, count, task);
}

int ec2_attach_volume(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* volumeId, const char* instanceId, const char* device,
                      KorvanTask* task) {
    return ec2_call_with(credentials, handlers, task, "AttachVolume",
                         {{"VolumeId", volumeId}, {"InstanceId", instanceId}, {"Device", device}});
}

int ec2_detach_volume(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* volumeId, const char* instanceId, KorvanTask* task) {
    // A null instance id is sent as an empty text, not left out, and the device is no part of this
    // request.
    return ec2_call_with(credentials, handlers, task, "DetachVolume",
                         {{"VolumeId", volumeId}, {"InstanceId", instanceId}});
}

int ec2_delete_volume(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* volumeId, KorvanTask* task) {
    return ec2_call_with(credentials, handlers, task, "DeleteVolume", {{"VolumeId", volumeId}});
}

int ec2_create_snapshot(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const char* volumeId, KorvanTask* task) {
    return ec2_call_with(credentials, handlers, task, "CreateSnapshot", {{"VolumeId", volumeId}});
}

int ec2_describe_snapshots(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           Ec2Names snapshotIds, size_t count, KorvanTask* task) {
    return idList(credentials, handlers, "DescribeSnapshots", "SnapshotId.", snapshotIds, count,
                  task);
}

int ec2_delete_snapshot(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const char* snapshotId, KorvanTask* task) {
    return ec2_call_with(credentials, handlers, task, "DeleteSnapshot",
                         {{"SnapshotId", snapshotId}});
}
