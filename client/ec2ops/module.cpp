// The compute module: the schema rows of tables 5 to 12 and the rows of
// every compute kind, registered by korvan_init.
#include "ec2ops/operations.h"

namespace {

// Sets up the compute tables and operations in one pass. register_compute_schema ties each listed
// table to the accounts table as its parent and to the kind that lists it;
// register_compute_operations calls the functions of its array in order, with the schema first, so
// that the table rows are set before a family registers its operations. Both loops stop at the
// first error and return its code, without undoing the earlier registrations.
int register_compute_schema() {
    const struct {
        int table;
        int listKind;
    } tables[] = {
        {KorvanTableImages, KorvanOpListImages},
        {KorvanTableGroups, KorvanOpListGroups},
        {KorvanTableAddresses, KorvanOpListAddresses},
        {KorvanTableKeyPairs, KorvanOpListKeyPairs},
        {KorvanTableZones, KorvanOpListZones},
        {KorvanTableInstances, KorvanOpListInstances},
        {KorvanTableVolumes, KorvanOpListVolumes},
        {KorvanTableSnapshots, KorvanOpListSnapshots},
    };
    for (const auto& entry : tables) {
        KorvanSchemaRow row;
        row.parentTable = KorvanTableAccounts;
        row.parentAttribute = KorvanAttrAccount;
        // Notification numbers lie three apart: table 5 gets 3 * 5 - 2 = 13, table 6 gets 16 and
        // table 12 gets 34.
        row.notification = 3 * entry.table - 2;
        row.listKind = entry.listKind;
        int rc = store_set_schema(entry.table, row);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

} // namespace

int register_compute_operations() {
    int (*const families[])() = {
        register_compute_schema,      register_image_operations,  register_group_operations,
        register_address_operations,  register_key_pair_operations, register_zone_operations,
        register_instance_operations, register_volume_operations, register_snapshot_operations,
    };
    for (auto family : families) {
        int rc = family();
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}
