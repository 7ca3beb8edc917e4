// Which (table, parent) listings run, and what was asked of them meanwhile.
//
// Never two listings of one (table, parent) at once: a refresh asked for
// while one runs is remembered and runs once when the running one ends.
// After a listing failed or was cancelled, only an explicit refresh lists
// that parent again (reading the records does not restart it). After a
// change, its table is owed a listing until one succeeds; the periodic
// refresh starts the owed ones.
#ifndef KORVAN_ENGINE_LISTINGS_H
#define KORVAN_ENGINE_LISTINGS_H

#include <cstddef>
#include <cstdint>

enum class ListingRequest {
    IfNeverListed, // korvan_get_records found no child set
    Refresh        // korvan_refresh_records, follow-ups, periodic refreshes
};

// Starts the table's list operation for the parent, or queues it. Creates
// the parent's child set when it is missing (and takes it back when the
// start fails); KorvanErrorKeyNotFound when the parent record is gone.
int listing_request(int table, uint32_t parentId, void* userdata, ListingRequest request);
// Whether reading the parent's records may start its listing.
bool listing_may_autostart(int table, uint32_t parentId);
// Whether a listing of (table, parent) runs now.
bool listing_running(int table, uint32_t parentId);

// Called by the engine when a list operation is about to start: false when
// one of the same (table, parent) runs already; the request is then queued
// with its userdata (several fold into one, the last userdata wins).
bool listing_claim_or_queue(int table, uint32_t parentId, void* userdata);
// The claimed listing could not start after all.
void listing_release(int table, uint32_t parentId);
void listing_ended(int table, uint32_t parentId, bool succeeded);

// A change of the table under the parent has ended (whatever its outcome):
// the parent is owed a listing until one that starts after this succeeds,
// so that the records show whether the change was made. account is the
// account the parent belongs to.
void listing_owe(int table, uint32_t parentId, uint32_t account);
// Starts the owed listings of the account that do not run now; the first
// failure to start one is returned (the others are still started). Parents
// that are gone are forgotten.
int listing_refresh_owed(uint32_t account, void* userdata);

// Reading the parent's records may start its listing again (its records
// were dropped on purpose, as by a new delimiter).
void listing_unblock(int table, uint32_t parentId);
// Entries the registry holds (entries of deleted parents go in sweeps).
size_t listing_registry_size();

void listing_reset();

#endif
