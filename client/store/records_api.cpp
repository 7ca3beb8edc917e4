// korvan_get_records, korvan_count_records, korvan_refresh_records and
// korvan_refresh_owed_records: copies and counts for the host, the list
// operation of a parent that was never listed, and the listings changes
// left owed.
#include "engine/library.h"
#include "engine/listings.h"
#include "engine/report.h"
#include "store/attributes.h"
#include "store/store.h"

namespace {

// Reports the code with the host's userdata and hands it back, so a caller can report and return
// in one expression. KorvanErrorNotInitialized is returned without coming through here.
int fail(int code, void* userdata) {
    report_error(code, 0, userdata);
    return code;
}

// A parent the store holds no records set for: its listing starts when it
// was never listed.
int list_unknown_parent(int table, uint32_t parentId, void* userdata) {
    const KorvanSchemaRow* row = store_schema(table);
    // A table without a list operation, or a parent that may not start by itself, is a success
    // with nothing in it rather than an error.
    if (row->listKind == KorvanOpNone || !listing_may_autostart(table, parentId))
        return KorvanErrorNone;
    int rc = listing_request(table, parentId, userdata, ListingRequest::IfNeverListed);
    return rc == KorvanErrorNone ? rc : fail(rc, userdata);
}

} // namespace

// Only KorvanErrorKeyNotFound leads on to a listing; a child set that exists but is empty is a
// plain success. Since store_copy_out has already set the outputs to null and 0, a host whose call
// started the listing gets KorvanErrorNone and no records.
extern "C" int korvan_get_records(KorvanRecord** records, size_t* count, int table,
                                  uint32_t parentId, void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    if (!records || !count || !table_in_range(table))
        return fail(KorvanErrorInvalidArgument, userdata);
    int rc = store_copy_out(records, count, table, parentId);
    if (rc != KorvanErrorKeyNotFound)
        return rc == KorvanErrorNone ? rc : fail(rc, userdata);
    return list_unknown_parent(table, parentId, userdata);
}

extern "C" int korvan_count_records(size_t* count, int table, uint32_t parentId,
                                    void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    if (!count || !table_in_range(table))
        return fail(KorvanErrorInvalidArgument, userdata);
    int rc;
    {
        // The scope lets the lock go before fail or list_unknown_parent runs.
        StoreLock guard;
        rc = store_child_count(table, parentId, count);
    }
    if (rc != KorvanErrorKeyNotFound)
        return rc == KorvanErrorNone ? rc : fail(rc, userdata);
    return list_unknown_parent(table, parentId, userdata);
}

extern "C" int korvan_refresh_records(int table, uint32_t parentId, void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    if (!table_in_range(table))
        return fail(KorvanErrorInvalidArgument, userdata);
    if (store_schema(table)->listKind == KorvanOpNone)
        return KorvanErrorNone;
    // Asks for the listing whether or not the store already holds a child set, unlike the
    // IfNeverListed request of the two calls above.
    int rc = listing_request(table, parentId, userdata, ListingRequest::Refresh);
    return rc == KorvanErrorNone ? rc : fail(rc, userdata);
}

extern "C" int korvan_refresh_owed_records(uint32_t accountId, void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    int rc = listing_refresh_owed(accountId, userdata);
    return rc == KorvanErrorNone ? rc : fail(rc, userdata);
}
