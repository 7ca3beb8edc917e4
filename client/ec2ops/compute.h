// What every compute operation shares: the task's compute fields, the
// descriptor rows' common shape, resolving record ids into the names and
// service ids a request sends (with the one-account rule), the handler
// table of a perform, and the update-or-insert of a listed record by key.
#ifndef KORVAN_EC2OPS_COMPUTE_H
#define KORVAN_EC2OPS_COMPUTE_H

#include "engine/callbacks.h"
#include "engine/handlers.h"
#include "engine/operation.h"
#include "engine/outcomes.h"
#include "store/attributes.h"
#include "store/record.h"
#include "store/store.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Each empties its list, freeing the texts of every entry.
void launch_permissions_clear(std::vector<KorvanLaunchPermission>& list);
void ip_permissions_clear(std::vector<KorvanIPPermission>& list);
void block_device_mappings_clear(std::vector<KorvanBlockDeviceMapping>& list);

// The task fields of each resource family: the records a kind names, the
// service ids and names resolved from them, and what a request sends or an
// answer brought. A kind fills the parts of the families it names (running
// an instance names images, key pairs, groups and zones) and leaves the
// others empty. Texts are "" when absent. The permission lists are handed
// to the result callback as they are, so they stay plain C records whose
// strings are malloc'ed and freed with the task.

// Images (kinds 26 to 32), and the kernel and ramdisk of a launch.
struct ImageFields {
    ~ImageFields();

    uint32_t imageRecordId = 0;
    std::string imageLocation;
    std::string imageServiceId;
    uint32_t kernelRecordId = 0;
    std::string kernelServiceId;
    uint32_t ramdiskRecordId = 0;
    std::string ramdiskServiceId;
    // Set kind: the wanted list; get kind: the list the answer brought.
    std::vector<KorvanLaunchPermission> launchPermissions;
    std::vector<KorvanBlockDeviceMapping> blockDeviceMappings;
};

// Security groups and their ingress rules, and the groups of a launch.
struct GroupFields {
    ~GroupFields();

    uint32_t groupRecordId = 0;
    std::string groupName; // also the name to create
    std::string groupDescription;
    std::vector<std::string> groupNames;
    std::vector<KorvanIPPermission> ipPermissions;
    bool ipPermissionsRead = false; // a security group item came
};

// Elastic addresses.
struct AddressFields {
    uint32_t addressRecordId = 0;
    unsigned char address[KORVAN_ADDRESS_SIZE] = {};
};

// Key pairs, and the key pair of a launch.
struct KeyPairFields {
    uint32_t keyPairRecordId = 0;
    std::string keyName; // also the name to create
};

// Zones: the zone of a launch or of a new volume.
struct ZoneFields {
    uint32_t zoneRecordId = 0;
    std::string zoneName;
};

// Instances, and the instance an address or a volume is attached to.
struct InstanceFields {
    uint32_t instanceRecordId = 0;
    std::string instanceServiceId;
    std::vector<std::string> instanceServiceIds;
    int minCount = 0;
    int maxCount = 0;
    std::vector<unsigned char> userData;
    int instanceType = KorvanInstanceM1Small;
};

// Volumes, and the volume of a new snapshot.
struct VolumeFields {
    uint32_t volumeRecordId = 0;
    std::string volumeServiceId;
    unsigned long volumeSize = 0; // GB; 0: not sent
    std::string device;
};

// Snapshots, and the snapshot of a new volume.
struct SnapshotFields {
    uint32_t snapshotRecordId = 0;
    std::string snapshotServiceId;
};

// The fields of every compute kind (26 to 58), family by family.
struct ComputeTaskData : KorvanTaskData,
                         ImageFields,
                         GroupFields,
                         AddressFields,
                         KeyPairFields,
                         ZoneFields,
                         InstanceFields,
                         VolumeFields,
                         SnapshotFields {};

// The task's compute fields, created on first use; null only when no
// memory is left.
ComputeTaskData* compute_data(KorvanTask* task);
void compute_task_cleanup(KorvanTask* task);

// Frees the texts of one entry (the entry itself belongs to its array).
void launch_permission_free(KorvanLaunchPermission& permission);
void ip_permission_free(KorvanIPPermission& permission);
void block_device_mapping_free(KorvanBlockDeviceMapping& mapping);
// Deep copies of the caller's entries; KorvanErrorNoMemory on failure
// (what was copied so far stays in out and is freed with the task).
int launch_permissions_copy(std::vector<KorvanLaunchPermission>& out,
                            const KorvanLaunchPermission* permissions, size_t count);
int ip_permissions_copy(std::vector<KorvanIPPermission>& out, const KorvanIPPermission* permissions,
                        size_t count);
int block_device_mappings_copy(std::vector<KorvanBlockDeviceMapping>& out,
                               const KorvanBlockDeviceMapping* mappings, size_t count);

// Copies text (null counts as "") into out; KorvanErrorNoMemory on failure.
int compute_copy_text(std::string& out, const char* text);

// ---- Descriptor rows -------------------------------------------------------------

// Registers a compute kind with the shared cleanup.
int compute_register_kind(int kind, KorvanOperationDescriptor descriptor);
// A list of table (its notifications follow from the table), detail
// "Account: %s".
KorvanOperationDescriptor compute_list_row(int table, int (*perform)(KorvanTask*));
// A single-record change of table: the table is listed again afterwards.
KorvanOperationDescriptor compute_change_row(int table,
                                             int (*init)(KorvanTask*, const KorvanStartArgs&),
                                             int (*perform)(KorvanTask*));
// Registers the rows in order; the first failure ends it.
struct ComputeRow {
    int kind;
    KorvanOperationDescriptor descriptor;
};
int compute_register_rows(const ComputeRow* rows, size_t count);
template <size_t N> int compute_register_rows(const ComputeRow (&rows)[N]) {
    return compute_register_rows(rows, N);
}
// A kind of neither class (a read or set of one record's list): the detail
// from detail(task).
KorvanOperationDescriptor compute_other_row(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                            const char* (*detail)(KorvanTask*),
                                            int (*perform)(KorvanTask*),
                                            int (*finish)(KorvanTask*));
// Title and detail arguments.
const char* compute_account_name(KorvanTask* task);
const char* compute_image_service_id(KorvanTask* task);
const char* compute_instance_service_id(KorvanTask* task);
const char* compute_volume_service_id(KorvanTask* task);

// ---- Resolving record ids ----------------------------------------------------------

// Reads a text attribute of the record (table, id) into out. The record's
// account becomes the task's account when the task has none yet; otherwise
// it must be the task's (KorvanErrorValuesDiffer), so that one request
// never names another account's records. An id of 0 is
// KorvanErrorKeyNotFound.
int compute_resolve_text(KorvanTask* task, int table, uint32_t id, int attribute,
                         std::string& out);
// The same for the 5-byte address of an elastic address record.
int compute_resolve_address(KorvanTask* task, uint32_t id, unsigned char* address);
// Ends an init: the account's name and credentials into the task.
int compute_load_account(KorvanTask* task);
// The init of a kind that names one record: start argument index is its
// id, kept in the task's recordId field; the record's attribute goes into
// the text field, its account becomes the task's.
int compute_resolve_one(KorvanTask* task, const KorvanStartArgs& args, size_t index,
                        uint32_t ComputeTaskData::*recordId, int table, int attribute,
                        std::string ComputeTaskData::*text);

// The start argument i as T; null when it is missing.
template <typename T> const T* compute_argument(const KorvanStartArgs& args, size_t i) {
    return static_cast<const T*>(args.at(i));
}

// ---- Performs ----------------------------------------------------------------------


// Sends one request with the shared slots only, or with one item handler
// in its slot: each perform installs just what its answer needs, so an
// unexpected answer reaches nothing. request(handlers, data) returns a
// KorvanRequestError; a failure is reported here.
template <typename Request> int compute_send(KorvanTask* task, Request request) {
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    KorvanHandlerTable handlers;
    handler_table_init(&handlers, task);
    return operation_request_result(task, request(&handlers, *data));
}
template <typename Handler, typename Request>
int compute_send(KorvanTask* task, int slot, Handler handler, Request request) {
    return compute_send(task, [&](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        handler_set(handlers, slot, handler);
        return request(handlers, data);
    });
}

// Whether the service answered with an error document during this task.
bool compute_answer_refused(const KorvanTask* task);

// Copies the wanted list of a set kind, (entries, count) as the first two
// start arguments, refusing an entry that valid() does not accept.
template <typename T, typename Valid>
int compute_copy_wanted(const KorvanStartArgs& args, std::vector<T>& out, Valid valid,
                        int (*copy)(std::vector<T>&, const T*, size_t)) {
    auto* entries = compute_argument<T>(args, 0);
    auto* count = compute_argument<size_t>(args, 1);
    if (!count || (*count != 0 && !entries))
        return KorvanErrorInvalidArgument;
    for (size_t i = 0; i < *count; ++i)
        if (!valid(entries[i]))
            return KorvanErrorInvalidArgument;
    return copy(out, entries, *count);
}

// Holds a set kind's wanted list aside while the current one is read into
// the same field, and puts it back whatever way the set ends.
template <typename T> class ComputeWantedList {
  public:
    ComputeWantedList(std::vector<T>& field, void (*clear)(std::vector<T>&))
        : field_(field), clear_(clear) {
        wanted_.swap(field_);
    }
    ~ComputeWantedList() {
        clear_(field_);
        field_.swap(wanted_);
    }
    ComputeWantedList(const ComputeWantedList&) = delete;
    ComputeWantedList& operator=(const ComputeWantedList&) = delete;
    const std::vector<T>& list() const { return wanted_; }

  private:
    std::vector<T>& field_;
    void (*clear_)(std::vector<T>&);
    std::vector<T> wanted_;
};

// Finish of a read: the list goes to the result callback only when the
// service really gave it; an empty list after a refusal would show "none",
// and saving that would take every real entry away.
template <typename T>
int compute_deliver_list(KorvanTask* task, int resultKind, std::vector<T>& list) {
    if (!compute_answer_refused(task))
        deliver_result(resultKind, list.data(), list.size(), task->activityId, task->userdata);
    return KorvanErrorNone;
}

// Finish of a set: its outcome is read back by an operation of its own.
int compute_start_follow_up(KorvanTask* task, int kind, uint32_t recordId);


// The entries of a that have no equal entry in b, in a's order.
template <typename T, typename Equal>
std::vector<const T*> compute_missing_from(const std::vector<T>& a, const std::vector<T>& b,
                                           Equal equal) {
    std::vector<const T*> missing;
    for (const T& entry : a) {
        bool found = false;
        for (const T& other : b)
            found = found || equal(entry, other);
        if (!found)
            missing.push_back(&entry);
    }
    return missing;
}

// ---- Update-or-insert ------------------------------------------------------------

// The account's record of the table whose text key attribute equals key,
// through the store's string index (0: none, also when the account's
// records were never listed).
int compute_find_by_text(uint32_t* id, int table, uint32_t accountId, int attribute,
                         const char* key);

// A listed item as the store takes it in (store_insert_new): its values
// point at the item's own texts and at scalars kept here, which the store
// copies, so that building it allocates nothing. What a value points at
// must outlive the insert. The record_set_ functions below fill it as
// theirs fill a KorvanRecord.
class ComputeListed {
  public:
    explicit ComputeListed(int table) { record_.table = table; }
    ComputeListed(const ComputeListed&) = delete;
    ComputeListed& operator=(const ComputeListed&) = delete;

    int set(int attribute, int type, const void* value) {
        if (attribute <= 0 || attribute >= KORVAN_ATTRIBUTE_SLOTS)
            return KorvanErrorInvalidArgument;
        assert(attribute_type(attribute) == KorvanTypeNone || attribute_type(attribute) == type);
        record_.types[attribute] = type;
        record_.values[attribute] = const_cast<void*>(value);
        return KorvanErrorNone;
    }
    template <typename T> int setScalar(int attribute, int type, T value) {
        static_assert(sizeof(T) <= sizeof(uint64_t), "a scalar fits its slot");
        if (attribute <= 0 || attribute >= KORVAN_ATTRIBUTE_SLOTS)
            return KorvanErrorInvalidArgument;
        std::memcpy(&scalars_[attribute], &value, sizeof value);
        return set(attribute, type, &scalars_[attribute]);
    }
    KorvanRecord* record() { return &record_; }

  private:
    KorvanRecord record_{0, 0, {}, {}};
    uint64_t scalars_[KORVAN_ATTRIBUTE_SLOTS] = {};
};

inline int record_set_ref(ComputeListed* r, int attribute, uint32_t value) {
    return r->setScalar(attribute, KorvanTypeReference, value);
}
inline int record_set_int(ComputeListed* r, int attribute, int32_t value) {
    return r->setScalar(attribute, KorvanTypeInt, value);
}
inline int record_set_uint(ComputeListed* r, int attribute, uint64_t value) {
    return r->setScalar(attribute, KorvanTypeUInt, value);
}
inline int record_set_time(ComputeListed* r, int attribute, korvan_time_t value) {
    return r->setScalar(attribute, KorvanTypeTime, value);
}
inline int record_set_double(ComputeListed* r, int attribute, double value) {
    return r->setScalar(attribute, KorvanTypeDouble, value);
}
inline int record_set_string(ComputeListed* r, int attribute, const char* value) {
    return r->set(attribute, KorvanTypeString, value);
}
inline int record_set_address(ComputeListed* r, int attribute, const unsigned char* value) {
    return r->set(attribute, KorvanTypeAddress, value);
}
inline int record_set_string_list(ComputeListed* r, int attribute, const char* const* value) {
    return r->set(attribute, KorvanTypeStringList, value);
}

// One listed item: refresh(id) on the record found, or a new record filled
// by fill(ComputeListed*) after its account and key were set, inserted;
// then the record is marked seen. Returns the first failure.
template <typename Fill, typename Refresh>
int compute_upsert(KorvanTask* task, int table, uint32_t found, Fill fill, Refresh refresh) {
    if (found) {
        int rc = refresh(found);
        return rc == KorvanErrorNone ? operation_mark_seen(task, found) : rc;
    }
    ComputeListed listed(table);
    int rc = record_set_ref(&listed, KorvanAttrAccount, task->subject);
    if (rc == KorvanErrorNone)
        rc = fill(&listed);
    uint32_t id = 0;
    if (rc == KorvanErrorNone)
        rc = store_insert_new(listed.record(), &id, task->userdata);
    return rc == KorvanErrorNone ? operation_mark_seen(task, id) : rc;
}

// A text-keyed upsert (images, groups, key pairs, zones, instances,
// volumes, snapshots): an item without its key is skipped, since nothing
// could find its record again.
template <typename Fill, typename Refresh>
int compute_upsert_by_text(KorvanTask* task, int table, int keyAttribute, const char* key,
                           Fill fill, Refresh refresh) {
    if (!key || !*key)
        return KorvanErrorNone;
    uint32_t found = 0;
    int rc = compute_find_by_text(&found, table, task->subject, keyAttribute, key);
    if (rc != KorvanErrorNone)
        return rc;
    return compute_upsert(
        task, table, found,
        [&](ComputeListed* record) {
            int set = record_set_string(record, keyAttribute, key);
            return set == KorvanErrorNone ? fill(record) : set;
        },
        refresh);
}

template <typename Fill, typename Refresh>
int compute_upsert_by_text(KorvanTask* task, int table, int keyAttribute, const std::string& key,
                           Fill fill, Refresh refresh) {
    return compute_upsert_by_text(task, table, keyAttribute, key.c_str(), fill, refresh);
}

// An answer's text that was absent or empty is stored as no text.
inline const char* text_or_null(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// Runs one handler step; a failure takes the handlers' failure path.
inline void compute_handled(KorvanTask* task, int rc) {
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}

#endif
