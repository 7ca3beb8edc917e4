// Availability zones: the zone list (kind 45).
#include "ec2ops/operations.h"

#include "ec2/requests.h"
#include "store/store_access.h"

// A zone is matched by its name in the zones table. One lambda puts the state into a listed
// record, the other writes it to the stored row with the given id, and the outcome goes to
// compute_handled.
void upsert_zone(const KorvanZoneInfo* zone, KorvanTask* task) {
    const int32_t state = zone->state;
    compute_handled(task, compute_upsert_by_text(
                              task, KorvanTableZones, KorvanAttrName, zone->zoneName,
                              [&](ComputeListed* r) {
                                  return record_set_int(r, KorvanAttrState, state);
                              },
                              [&](uint32_t id) {
                                  return store_set_int(KorvanTableZones, id, KorvanAttrState, state,
                                                       task->userdata);
                              }));
}

namespace {

int list_zones_perform(KorvanTask* task) {
    // Handler slots hold untyped function pointers, so this cast is where the compiler checks
    // upsert_zone against the signature of the zone slot.
    return compute_send(task, KorvanEc2SlotZone, static_cast<Ec2ZoneHandler>(upsert_zone),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData&) {
                            return ec2_describe_availability_zones(&task->credentials, handlers,
                                                                   nullptr, 0, task);
                        });
}

} // namespace

// A further zone operation needs only another row here, since the array is passed on whole.
int register_zone_operations() {
    const ComputeRow rows[] = {
        {KorvanOpListZones, compute_list_row(KorvanTableZones, list_zones_perform)},
    };
    return compute_register_rows(rows);
}
