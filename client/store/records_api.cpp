// korvan_get_records and korvan_refresh_records: copies for the host, and
// the list operation of a parent that was never listed.
#include "engine/library.h"
#include "engine/listings.h"
#include "engine/report.h"
#include "store/attributes.h"
#include "store/store.h"

namespace {

bool parent_exists_locked(int table, uint32_t parentId) {
    const KorvanSchemaRow* row = store_schema(table);
    if (parentId == 0 || row->parentTable < 0)
        return true;
    KorvanRecord* parent = nullptr;
    return store_find(row->parentTable, parentId, &parent) == KorvanErrorNone;
}

// Creates the parent's child set if it is missing; created tells whether
// this call made it (so that a failed start can take it back).
int ensure_child_set(int table, uint32_t parentId, bool* created) {
    StoreLock guard;
    *created = false;
    if (store_has_child_set_locked(table, parentId))
        return KorvanErrorNone;
    if (!parent_exists_locked(table, parentId))
        return KorvanErrorKeyNotFound;
    int rc = store_create_child_set_locked(table, parentId);
    *created = rc == KorvanErrorNone;
    return rc;
}

int start_listing(int table, uint32_t parentId, void* userdata, ListingRequest request) {
    bool created = false;
    int rc = ensure_child_set(table, parentId, &created);
    if (rc == KorvanErrorNone)
        rc = listing_request(table, parentId, userdata, request);
    if (rc != KorvanErrorNone && created)
        store_remove_empty_child_set(table, parentId);
    return rc;
}

int fail(int code, void* userdata) {
    report_error(code, 0, userdata);
    return code;
}

} // namespace

extern "C" int korvan_get_records(KorvanRecord** records, size_t* count, int table,
                                  uint32_t parentId, void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    if (!records || !count || !table_in_range(table))
        return fail(KorvanErrorInvalidArgument, userdata);
    int rc = store_copy_out(records, count, table, parentId);
    if (rc != KorvanErrorKeyNotFound)
        return rc == KorvanErrorNone ? rc : fail(rc, userdata);
    const KorvanSchemaRow* row = store_schema(table);
    if (row->listKind == KorvanOpNone || !listing_may_autostart(table, parentId))
        return KorvanErrorNone;
    rc = start_listing(table, parentId, userdata, ListingRequest::IfNeverListed);
    return rc == KorvanErrorNone ? rc : fail(rc, userdata);
}

extern "C" int korvan_refresh_records(int table, uint32_t parentId, void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    if (!table_in_range(table))
        return fail(KorvanErrorInvalidArgument, userdata);
    if (store_schema(table)->listKind == KorvanOpNone)
        return KorvanErrorNone;
    int rc = start_listing(table, parentId, userdata, ListingRequest::Refresh);
    return rc == KorvanErrorNone ? rc : fail(rc, userdata);
}
