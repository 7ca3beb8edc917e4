#include "engine/listings.h"

#include "engine/operation.h"
#include "engine/report.h"
#include "store/store.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

struct Listing {
    bool running = false;
    bool pending = false;
    void* pendingUserdata = nullptr;
    bool blocked = false; // the last listing failed or was cancelled
    // Tickets of the registry: when a change made the parent owed a listing
    // (0: nothing owed) and when the running or last listing started. Only
    // a listing that started after the change can show its outcome.
    uint64_t owedSince = 0;
    uint64_t startedAt = 0;
    uint32_t owedAccount = 0;
};

std::mutex registryLock;
std::map<std::pair<int, uint32_t>, Listing> registry;
uint64_t tickets = 0;
// Entries left when the last sweep ran; the next sweep runs when the
// registry has grown well past that, so sweeping costs little per entry.
size_t sizeAfterSweep = 0;
constexpr size_t kSweepSlack = 64;

bool parent_exists_locked(int table, uint32_t parentId) {
    const KorvanSchemaRow* row = store_schema(table);
    if (parentId == 0 || row->parentTable < 0)
        return true;
    StoredRecord* parent = nullptr;
    return store_find(row->parentTable, parentId, &parent) == 0;
}

bool parent_exists(int table, uint32_t parentId) {
    StoreLock guard;
    return parent_exists_locked(table, parentId);
}

// Creates the parent's child set if it is missing; created tells whether
// this call made it, so that a failed start can take it back.
int ensure_child_set(int table, uint32_t parentId, bool* created) {
    StoreLock guard;
    *created = false;
    if (store_has_child_set_locked(table, parentId))
        return 0;
    if (!parent_exists_locked(table, parentId))
        return KorvanErrorKeyNotFound;
    int rc = store_create_child_set_locked(table, parentId);
    *created = rc == 0;
    return rc;
}

// Entries that remember nothing, or whose parent record is gone, go; the
// registry lock is held (it is taken before the store lock, never after).
void sweep_locked() {
    for (auto it = registry.begin(); it != registry.end();) {
        const Listing& listing = it->second;
        const bool idle = !listing.running && !listing.pending;
        const bool remembers = listing.blocked || listing.owedSince != 0;
        if (idle && (!remembers || !parent_exists(it->first.first, it->first.second)))
            it = registry.erase(it);
        else
            ++it;
    }
    sizeAfterSweep = registry.size();
}

Listing& entry_locked(int table, uint32_t parentId) {
    if (registry.size() > 2 * sizeAfterSweep + kSweepSlack)
        sweep_locked();
    return registry[{table, parentId}];
}

} // namespace

bool listing_claim_or_queue(int table, uint32_t parentId, void* userdata) {
    std::lock_guard<std::mutex> guard(registryLock);
    Listing& listing = entry_locked(table, parentId);
    if (listing.running) {
        listing.pending = true;
        listing.pendingUserdata = userdata;
        return false;
    }
    listing.running = true;
    listing.startedAt = ++tickets;
    return true;
}

void listing_release(int table, uint32_t parentId) {
    std::lock_guard<std::mutex> guard(registryLock);
    registry[{table, parentId}].running = false;
}

int listing_request(int table, uint32_t parentId, void* userdata, ListingRequest request) {
    const KorvanSchemaRow* row = store_schema(table);
    if (!row || row->listKind == KorvanOpNone)
        return 0;
    if (request == ListingRequest::IfNeverListed && !listing_may_autostart(table, parentId))
        return 0;
    bool created = false;
    int rc = ensure_child_set(table, parentId, &created);
    if (rc == 0)
        rc = operation_start(row->listKind, nullptr, userdata, {&parentId});
    if (rc != 0 && created)
        store_remove_empty_child_set(table, parentId);
    return rc;
}

bool listing_may_autostart(int table, uint32_t parentId) {
    std::lock_guard<std::mutex> guard(registryLock);
    auto it = registry.find({table, parentId});
    return it == registry.end() || !it->second.blocked;
}

bool listing_running(int table, uint32_t parentId) {
    std::lock_guard<std::mutex> guard(registryLock);
    auto it = registry.find({table, parentId});
    return it != registry.end() && it->second.running;
}

void listing_ended(int table, uint32_t parentId, bool succeeded) {
    void* userdata = nullptr;
    {
        std::lock_guard<std::mutex> guard(registryLock);
        Listing& listing = registry[{table, parentId}];
        listing.running = false;
        listing.blocked = !succeeded;
        if (succeeded && listing.startedAt > listing.owedSince)
            listing.owedSince = 0;
        if (!listing.pending) {
            // A listing that succeeded and owes nothing leaves nothing to
            // remember.
            if (succeeded && listing.owedSince == 0)
                registry.erase({table, parentId});
            return;
        }
        listing.pending = false;
        userdata = listing.pendingUserdata;
    }
    // A refresh asked for while this listing ran; not when its parent has
    // gone meanwhile (a removed account or folder).
    if (!parent_exists(table, parentId))
        return;
    int rc = listing_request(table, parentId, userdata, ListingRequest::Refresh);
    if (rc != 0)
        report_error(rc, 0, userdata);
}

void listing_owe(int table, uint32_t parentId, uint32_t account) {
    const KorvanSchemaRow* row = store_schema(table);
    if (!row || row->listKind == KorvanOpNone)
        return;
    std::lock_guard<std::mutex> guard(registryLock);
    Listing& listing = entry_locked(table, parentId);
    listing.owedSince = ++tickets;
    listing.owedAccount = account;
}

int listing_refresh_owed(uint32_t account, void* userdata) {
    std::vector<std::pair<int, uint32_t>> owed;
    try {
        std::lock_guard<std::mutex> guard(registryLock);
        for (const auto& [key, listing] : registry) {
            if (listing.owedSince != 0 && listing.owedAccount == account && !listing.running)
                owed.push_back(key);
        }
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    int first = 0;
    for (const auto& [table, parentId] : owed) {
        int rc = 0;
        if (parent_exists(table, parentId)) {
            rc = listing_request(table, parentId, userdata, ListingRequest::Refresh);
        } else {
            std::lock_guard<std::mutex> guard(registryLock);
            auto it = registry.find({table, parentId});
            if (it != registry.end())
                it->second.owedSince = 0;
        }
        if (first == 0)
            first = rc;
    }
    return first;
}

void listing_unblock(int table, uint32_t parentId) {
    std::lock_guard<std::mutex> guard(registryLock);
    auto it = registry.find({table, parentId});
    if (it != registry.end())
        it->second.blocked = false;
}

size_t listing_registry_size() {
    std::lock_guard<std::mutex> guard(registryLock);
    return registry.size();
}

void listing_reset() {
    std::lock_guard<std::mutex> guard(registryLock);
    registry.clear();
    sizeAfterSweep = 0;
}
