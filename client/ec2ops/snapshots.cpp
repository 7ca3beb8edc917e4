// Snapshots: the snapshot list (kind 56), creating one of a volume (57) and
// deleting (58).
#include "ec2ops/operations.h"

#include "ec2/requests.h"
#include "engine/public_start.h"
#include "store/store_access.h"

namespace {

// Lists, creates and deletes snapshots, with an init that turns local record ids into service ids
// and a perform that sends the request with them. Creation works on a volume, so it borrows
// volume_init and reads volumeServiceId; deletion uses snapshot_init and snapshotServiceId. Only
// the listing installs an item handler, upsert_snapshot, which writes each snapshot it is given to
// the store under its service id. ComputeTaskData carries the ids from init to perform, so the two
// functions in a descriptor must agree on the fields they use.
const char* snapshot_service_id(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    return data ? data->snapshotServiceId.c_str() : nullptr;
}

int snapshot_init(KorvanTask* task, const KorvanStartArgs& args) {
    return compute_resolve_one(task, args, 0, &ComputeTaskData::snapshotRecordId,
                               KorvanTableSnapshots, KorvanAttrServiceId,
                               &ComputeTaskData::snapshotServiceId);
}

} // namespace

void upsert_snapshot(const KorvanSnapshotInfo* snapshot, KorvanTask* task) {
    const double progress = snapshot->progress;
    const int table = KorvanTableSnapshots;
    void* userdata = task->userdata;
    compute_handled(
        task, compute_upsert_by_text(
                  task, table, KorvanAttrServiceId, snapshot->snapshotId,
                  [&](ComputeListed* r) {
                      // The first setter that fails ends the chain: the later ones are skipped and
                      // its code goes back to compute_upsert_by_text.
                      int rc = record_set_string(r, KorvanAttrVolumeId, snapshot->volumeId.c_str());
                      if (rc == KorvanErrorNone)
                          rc = record_set_int(r, KorvanAttrStatus, snapshot->status);
                      if (rc == KorvanErrorNone)
                          rc = record_set_time(r, KorvanAttrStartTime, snapshot->startTime);
                      if (rc == KorvanErrorNone)
                          rc = record_set_double(r, KorvanAttrProgress, progress);
                      return rc;
                  },
                  [&](uint32_t id) {
                      // Writes the same four attributes as the lambda above, but straight to the
                      // row with this id. Keep the two lists alike, or a new snapshot and a known
                      // one would end up with different attributes.
                      int rc = store_set_string(table, id, KorvanAttrVolumeId, snapshot->volumeId.c_str(),
                                                userdata);
                      if (rc == KorvanErrorNone)
                          rc = store_set_int(table, id, KorvanAttrStatus, snapshot->status,
                                             userdata);
                      if (rc == KorvanErrorNone)
                          rc = store_set_time(table, id, KorvanAttrStartTime, snapshot->startTime,
                                              userdata);
                      if (rc == KorvanErrorNone)
                          rc = store_set_double(table, id, KorvanAttrProgress, progress, userdata);
                      return rc;
                  }));
}

namespace {

int list_snapshots_perform(KorvanTask* task) {
    return compute_send(task, KorvanEc2SlotSnapshot,
                        static_cast<Ec2SnapshotHandler>(upsert_snapshot),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData&) {
                            return ec2_describe_snapshots(&task->credentials, handlers, nullptr,
                                                          0, task);
                        });
}

int create_snapshot_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        // This form of compute_send takes no slot and no handler, so the answer's snapshot does
        // not pass through upsert_snapshot here.
        return ec2_create_snapshot(&task->credentials, handlers, data.volumeServiceId.c_str(),
                                   task);
    });
}

int delete_snapshot_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_delete_snapshot(&task->credentials, handlers, data.snapshotServiceId.c_str(),
                                   task);
    });
}

} // namespace

int register_snapshot_operations() {
    KorvanOperationDescriptor creation =
        compute_change_row(KorvanTableSnapshots, volume_init, create_snapshot_perform);
    // At the start only the volume is known, not the id of the snapshot to come, so the volume's
    // service id is given as a detail and no title is set. volume_init fills the field that
    // compute_volume_service_id belongs to.
    creation.detailArguments[0] = compute_volume_service_id;
    KorvanOperationDescriptor deletion =
        compute_change_row(KorvanTableSnapshots, snapshot_init, delete_snapshot_perform);
    deletion.titleArgument = snapshot_service_id;
    const ComputeRow rows[] = {
        {KorvanOpListSnapshots, compute_list_row(KorvanTableSnapshots, list_snapshots_perform)},
        {KorvanOpCreateSnapshot, creation},
        {KorvanOpDeleteSnapshot, deletion},
    };
    return compute_register_rows(rows);
}

extern "C" {

int korvan_create_snapshot(uint32_t volumeId, void* userdata) {
    // The number passed is a local volume record id; volume_init resolves it to the service id
    // that the request needs.
    return public_start(KorvanOpCreateSnapshot, userdata, {&volumeId});
}

int korvan_delete_snapshot(uint32_t snapshotId, void* userdata) {
    // Here the record id belongs to the snapshot table, and snapshot_init reads it at index 0.
    return public_start(KorvanOpDeleteSnapshot, userdata, {&snapshotId});
}

} // extern "C"
