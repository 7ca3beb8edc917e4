// Volumes: the volume list (kind 51), attaching (52), detaching (53),
// creating (54) and deleting (55).
#include "ec2ops/operations.h"

#include "ec2/requests.h"
#include "engine/public_start.h"
#include "store/store_access.h"

namespace {

// (volumeId, instanceId[, device]): the instance decides the account, the
// volume must be one of that account's.
int attachment_init(KorvanTask* task, const KorvanStartArgs& args, bool withDevice) {
    // The indexes follow the order in which korvan_attach_volume and korvan_detach_volume list
    // their arguments. Detaching passes only two, so index 2 is read only when withDevice is set.
    auto* volumeId = compute_argument<uint32_t>(args, 0);
    auto* instanceId = compute_argument<uint32_t>(args, 1);
    auto* device = withDevice ? compute_argument<char>(args, 2) : nullptr;
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // The device counts only when attaching, where an empty string is refused like a null pointer.
    // For the two ids only their presence is tested here; whether such records exist is left to
    // the resolving calls below.
    if (!volumeId || !instanceId || (withDevice && (!device || !*device)))
        return KorvanErrorInvalidArgument;
    data->instanceRecordId = *instanceId;
    data->volumeRecordId = *volumeId;
    // The instance has to be resolved before the volume, since it is the one that decides the
    // account. In the opposite order the volume would come first and the rule stated above would
    // be turned round.
    int rc = compute_resolve_text(task, KorvanTableInstances, *instanceId, KorvanAttrServiceId,
                                  data->instanceServiceId);
    if (rc == KorvanErrorNone)
        rc = compute_resolve_text(task, KorvanTableVolumes, *volumeId, KorvanAttrServiceId,
                                  data->volumeServiceId);
    // The perform step reads data->device, not the caller's pointer, so the text is copied into
    // the task's data here.
    if (rc == KorvanErrorNone && withDevice)
        rc = compute_copy_text(data->device, device);
    // The account is loaded only after every id has been resolved; an earlier failure is returned
    // as it is.
    return rc == KorvanErrorNone ? compute_load_account(task) : rc;
}

int attach_init(KorvanTask* task, const KorvanStartArgs& args) {
    return attachment_init(task, args, true);
}

int detach_init(KorvanTask* task, const KorvanStartArgs& args) {
    return attachment_init(task, args, false);
}

// (sizeGB, snapshotId, zoneId): the zone decides the account. Without a
// snapshot a size is needed; with one, 0 takes the snapshot's size.
int create_volume_init(KorvanTask* task, const KorvanStartArgs& args) {
    // The argument list carries plain pointers, so this type must stay the same as that of sizeGB
    // in korvan_create_volume. Changing one side alone would read the number with the wrong width.
    auto* sizeGB = compute_argument<unsigned long>(args, 0);
    auto* snapshotId = compute_argument<uint32_t>(args, 1);
    auto* zoneId = compute_argument<uint32_t>(args, 2);
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // The null tests are about missing arguments, the last one about values: size 0 with snapshot
    // 0 is refused, size 0 with snapshot 7 passes, and so does size 10 with snapshot 0.
    if (!sizeGB || !snapshotId || !zoneId || (*sizeGB == 0 && *snapshotId == 0))
        return KorvanErrorInvalidArgument;
    data->volumeSize = *sizeGB;
    data->zoneRecordId = *zoneId;
    data->snapshotRecordId = *snapshotId;
    // The zone comes first because it decides the account; the snapshot is resolved after it. With
    // snapshot id 0 there is nothing to look up and snapshotServiceId is left as it was, which
    // create_volume_perform passes on through text_or_null.
    int rc = compute_resolve_text(task, KorvanTableZones, *zoneId, KorvanAttrName, data->zoneName);
    if (rc == KorvanErrorNone && *snapshotId != 0)
        rc = compute_resolve_text(task, KorvanTableSnapshots, *snapshotId, KorvanAttrServiceId,
                                  data->snapshotServiceId);
    return rc == KorvanErrorNone ? compute_load_account(task) : rc;
}

} // namespace

int volume_init(KorvanTask* task, const KorvanStartArgs& args) {
    // Fills volumeServiceId, the field that both delete_volume_perform and the snapshot creation
    // read. A change of the field here has to be followed in both.
    return compute_resolve_one(task, args, 0, &ComputeTaskData::volumeRecordId,
                               KorvanTableVolumes, KorvanAttrServiceId,
                               &ComputeTaskData::volumeServiceId);
}

// The first attachment is the volume's; a volume without one has no
// instance, no device, attachment status 0 and time 0.
void upsert_volume(const KorvanVolumeInfo* volume, KorvanTask* task) {
    // Points into the volume's own list and is used only during this call, while the parser's item
    // is still there. Further attachments are ignored.
    const KorvanAttachmentInfo* attachment =
        volume->attachments.empty() ? nullptr : &volume->attachments[0];
    // The store takes an unsigned size. Without the test a size of -1 would be cast to
    // 18446744073709551615; here zero and anything below it become 0.
    const uint64_t size = volume->size > 0 ? static_cast<uint64_t>(volume->size) : 0;
    const int table = KorvanTableVolumes;
    void* userdata = task->userdata;
    compute_handled(
        task,
        compute_upsert_by_text(
            task, table, KorvanAttrServiceId, volume->volumeId,
            [&](ComputeListed* r) {
                // Each setter runs only if the one before it succeeded, so rc holds the first
                // error. The values are the same expressions as in the second lambda; if the two
                // differed, a volume would be recorded one way and updated another.
                int rc = record_set_uint(r, KorvanAttrSize, size);
                if (rc == KorvanErrorNone)
                    rc = record_set_string(r, KorvanAttrSnapshotId, text_or_null(volume->snapshotId));
                if (rc == KorvanErrorNone)
                    rc = record_set_string(r, KorvanAttrZone, volume->availabilityZone.c_str());
                if (rc == KorvanErrorNone)
                    rc = record_set_int(r, KorvanAttrStatus, volume->status);
                if (rc == KorvanErrorNone)
                    rc = record_set_time(r, KorvanAttrCreateTime, volume->createTime);
                // Set also without an attachment, so that the next listing
                // of the same volume finds nothing changed.
                if (rc == KorvanErrorNone)
                    rc = record_set_string(r, KorvanAttrAttachedInstanceId,
                                           attachment ? text_or_null(attachment->instanceId)
                                                      : nullptr);
                if (rc == KorvanErrorNone)
                    rc = record_set_string(r, KorvanAttrAttachedDevice,
                                           attachment ? text_or_null(attachment->device) : nullptr);
                if (rc == KorvanErrorNone)
                    rc = record_set_int(r, KorvanAttrAttachmentStatus,
                                        attachment ? attachment->status : 0);
                if (rc == KorvanErrorNone)
                    rc = record_set_time(r, KorvanAttrAttachTime,
                                         attachment ? attachment->attachTime : 0);
                return rc;
            },
            [&](uint32_t id) {
                // Updates the row with this id directly, attribute by attribute, and passes
                // userdata along with each write. An attribute added to the record above needs its
                // counterpart here.
                int rc = store_set_uint(table, id, KorvanAttrSize, size, userdata);
                if (rc == KorvanErrorNone)
                    rc = store_set_string(table, id, KorvanAttrSnapshotId, text_or_null(volume->snapshotId),
                                          userdata);
                if (rc == KorvanErrorNone)
                    rc = store_set_string(table, id, KorvanAttrZone, volume->availabilityZone.c_str(),
                                          userdata);
                if (rc == KorvanErrorNone)
                    rc = store_set_int(table, id, KorvanAttrStatus, volume->status, userdata);
                if (rc == KorvanErrorNone)
                    rc = store_set_time(table, id, KorvanAttrCreateTime, volume->createTime,
                                        userdata);
                // The attachment fields are written even when there is no attachment. If they were
                // skipped, a volume that was detached since the last listing would keep the
                // instance, device, status and time of its old attachment.
                if (rc == KorvanErrorNone)
                    rc = store_set_string(table, id, KorvanAttrAttachedInstanceId,
                                          attachment ? text_or_null(attachment->instanceId) : nullptr,
                                          userdata);
                if (rc == KorvanErrorNone)
                    rc = store_set_string(table, id, KorvanAttrAttachedDevice,
                                          attachment ? text_or_null(attachment->device) : nullptr, userdata);
                if (rc == KorvanErrorNone)
                    rc = store_set_int(table, id, KorvanAttrAttachmentStatus,
                                       attachment ? attachment->status : 0, userdata);
                if (rc == KorvanErrorNone)
                    rc = store_set_time(table, id, KorvanAttrAttachTime,
                                        attachment ? attachment->attachTime : 0, userdata);
                return rc;
            }));
}

namespace {

int list_volumes_perform(KorvanTask* task) {
    // The null pointer and the count 0 name no particular volume. Each volume in the answer goes
    // to upsert_volume, which finds its row by the service id.
    return compute_send(task, KorvanEc2SlotVolume, static_cast<Ec2VolumeHandler>(upsert_volume),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData&) {
                            return ec2_describe_volumes(&task->credentials, handlers, nullptr, 0,
                                                        task);
                        });
}

int attach_perform(KorvanTask* task) {
    // The lambda reads the three texts that attachment_init stored: both service ids and the
    // device. No item handler is installed, so this step itself changes nothing in the volume
    // table.
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_attach_volume(&task->credentials, handlers, data.volumeServiceId.c_str(),
                                 data.instanceServiceId.c_str(), data.device.c_str(), task);
    });
}

int detach_perform(KorvanTask* task) {
    // Sends both ids but no device, since detach_init leaves data.device unset.
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_detach_volume(&task->credentials, handlers, data.volumeServiceId.c_str(),
                                 data.instanceServiceId.c_str(), task);
    });
}

// A size of 0 (from a snapshot) sends no size: the snapshot's applies.
int create_volume_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        // For a volume without a snapshot, create_volume_init never fills snapshotServiceId, hence
        // text_or_null here in place of a plain c_str(). The zone is sent by name, the text
        // resolved from its record.
        return ec2_create_volume(&task->credentials, handlers, data.volumeSize,
                                 text_or_null(data.snapshotServiceId), data.zoneName.c_str(),
                                 task);
    });
}

int delete_volume_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_delete_volume(&task->credentials, handlers, data.volumeServiceId.c_str(), task);
    });
}

} // namespace

int register_volume_operations() {
    // Attaching and detaching show the volume as title and the instance as detail. Both texts come
    // from ComputeTaskData, where attachment_init puts them.
    KorvanOperationDescriptor attach = compute_change_row(KorvanTableVolumes, attach_init, attach_perform);
    attach.titleArgument = compute_volume_service_id;
    attach.detailArguments[0] = compute_instance_service_id;
    KorvanOperationDescriptor detach = compute_change_row(KorvanTableVolumes, detach_init, detach_perform);
    detach.titleArgument = compute_volume_service_id;
    detach.detailArguments[0] = compute_instance_service_id;
    KorvanOperationDescriptor deletion = compute_change_row(KorvanTableVolumes, volume_init, delete_volume_perform);
    deletion.titleArgument = compute_volume_service_id;
    // Creation is the one change without a title or detail, so its descriptor is built in place:
    // the new volume has no service id yet when the operation starts.
    const ComputeRow rows[] = {
        {KorvanOpListVolumes, compute_list_row(KorvanTableVolumes, list_volumes_perform)},
        {KorvanOpAttachVolume, attach},
        {KorvanOpDetachVolume, detach},
        {KorvanOpCreateVolume, compute_change_row(KorvanTableVolumes, create_volume_init, create_volume_perform)},
        {KorvanOpDeleteVolume, deletion},
    };
    return compute_register_rows(rows);
}

extern "C" {

int korvan_attach_volume(uint32_t volumeId, uint32_t instanceId, const char* device,
                         void* userdata) {
    // The ids are passed by address and the device as the pointer itself, because compute_argument
    // yields a pointer to the value: to a number for the ids, to the first character for the text.
    // A null device is refused in attachment_init.
    return public_start(KorvanOpAttachVolume, userdata, {&volumeId, &instanceId, device});
}

int korvan_detach_volume(uint32_t volumeId, uint32_t instanceId, void* userdata) {
    // With only two entries the list fits detach_init, which does not ask for a third.
    return public_start(KorvanOpDetachVolume, userdata, {&volumeId, &instanceId});
}

int korvan_create_volume(unsigned long sizeGB, uint32_t snapshotId, uint32_t zoneId,
                         void* userdata) {
    // Size, snapshot and zone must keep this order, as create_volume_init reads them at 0, 1 and
    // 2. Both ids are uint32_t, so swapping them would compile and look up the wrong records.
    return public_start(KorvanOpCreateVolume, userdata, {&sizeGB, &snapshotId, &zoneId});
}

int korvan_delete_volume(uint32_t volumeId, void* userdata) {
    return public_start(KorvanOpDeleteVolume, userdata, {&volumeId});
}

} // extern "C"
