/*
 * Common ground of the compute operations: their task data, their descriptor rows, and the way
 * from record ids to service ids and credentials. An init creates the data with compute_data,
 * resolves its records, which also settles the task's account, and only then loads the
 * credentials. The perform reads what the init left in the data, and the cleanup set by
 * compute_register_kind destroys it. The list helpers copy and free entries that hold malloc-style
 * texts, which a vector does not free by itself.
 */
#include "ec2ops/compute.h"

#include "engine/default_init.h"
#include "store/store_access.h"
#include "store/strings.h"

#include <cstdlib>
#include <cstring>
#include <new>

// The entries are plain structs with raw text pointers, so destroying the vectors alone would leak
// the texts.
ImageFields::~ImageFields() {
    launch_permissions_clear(launchPermissions);
    block_device_mappings_clear(blockDeviceMappings);
}

GroupFields::~GroupFields() {
    ip_permissions_clear(ipPermissions);
}

ComputeTaskData* compute_data(KorvanTask* task) {
    // Created on first use, so later calls for the same task get the same object. The nothrow form
    // makes a lack of memory show as a null result, which the first caller has to check.
    if (!task->data)
        task->data.reset(new (std::nothrow) ComputeTaskData);
    return task->own<ComputeTaskData>();
}

void compute_task_cleanup(KorvanTask* task) {
    task->data.reset();
}

void launch_permission_free(KorvanLaunchPermission& permission) {
    std::free(permission.userId);
    // Setting the pointer to null makes a second call harmless, as free accepts null.
    permission.userId = nullptr;
}

void ip_permission_free(KorvanIPPermission& permission) {
    std::free(permission.userId);
    std::free(permission.groupName);
    permission.userId = permission.groupName = nullptr;
}

void block_device_mapping_free(KorvanBlockDeviceMapping& mapping) {
    std::free(mapping.virtualName);
    std::free(mapping.deviceName);
    mapping.virtualName = mapping.deviceName = nullptr;
}

void launch_permissions_clear(std::vector<KorvanLaunchPermission>& list) {
    for (KorvanLaunchPermission& entry : list)
        launch_permission_free(entry);
    // The texts must be freed before this, since clear drops the only pointers to them.
    list.clear();
}

void ip_permissions_clear(std::vector<KorvanIPPermission>& list) {
    for (KorvanIPPermission& entry : list)
        ip_permission_free(entry);
    list.clear();
}

void block_device_mappings_clear(std::vector<KorvanBlockDeviceMapping>& list) {
    for (KorvanBlockDeviceMapping& entry : list)
        block_device_mapping_free(entry);
    list.clear();
}

namespace {

// Appends entry (whose texts are already owned copies) or frees its texts.
template <typename T, typename Free> int append(std::vector<T>& out, T entry, Free release) {
    // Takes over the texts of entry in either case. After a failure they are already freed, so the
    // caller must just return and not free its own copy again.
    try {
        out.push_back(entry);
        return KorvanErrorNone;
    } catch (const std::bad_alloc&) {
        release(entry);
        return KorvanErrorNoMemory;
    }
}

} // namespace

int launch_permissions_copy(std::vector<KorvanLaunchPermission>& out,
                            const KorvanLaunchPermission* permissions, size_t count) {
    // Adds to what out already holds. After a failure the entries copied so far stay in out and
    // are freed with it.
    for (size_t i = 0; i < count; ++i) {
        KorvanLaunchPermission entry{permissions[i].type, nullptr};
        // Only a user entry has its id copied; with other types userId stays null whatever the
        // caller's entry holds.
        if (entry.type == KorvanLaunchPermissionUser &&
            string_copy(&entry.userId, permissions[i].userId) != KorvanErrorNone)
            return KorvanErrorNoMemory;
        int rc = append(out, entry, launch_permission_free);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

int ip_permissions_copy(std::vector<KorvanIPPermission>& out, const KorvanIPPermission* permissions,
                        size_t count) {
    for (size_t i = 0; i < count; ++i) {
        KorvanIPPermission entry = permissions[i];
        // The struct copy has brought along the caller's pointers. They must be null before
        // anything can fail, or ip_permission_free would free texts that belong to the caller.
        entry.userId = entry.groupName = nullptr;
        if (entry.sourceKind == KorvanIPSourceGroup &&
            (string_copy(&entry.userId, permissions[i].userId) != KorvanErrorNone ||
             string_copy(&entry.groupName, permissions[i].groupName) != KorvanErrorNone)) {
            // The user id may have been copied before the group name failed; the null pointers set
            // above make it right to free both.
            ip_permission_free(entry);
            return KorvanErrorNoMemory;
        }
        // Address and prefix length have a meaning only for a CIDR source, so for other kinds the
        // caller's leftover bytes are replaced by zeros.
        if (entry.sourceKind != KorvanIPSourceCidr) {
            std::memset(entry.address, 0, sizeof entry.address);
            entry.prefixLength = 0;
        }
        int rc = append(out, entry, ip_permission_free);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

int block_device_mappings_copy(std::vector<KorvanBlockDeviceMapping>& out,
                               const KorvanBlockDeviceMapping* mappings, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        KorvanBlockDeviceMapping entry{nullptr, nullptr};
        if (string_copy(&entry.virtualName, mappings[i].virtualName) != KorvanErrorNone ||
            string_copy(&entry.deviceName, mappings[i].deviceName) != KorvanErrorNone) {
            // Covers a failure at either text: a name that was not copied is still null.
            block_device_mapping_free(entry);
            return KorvanErrorNoMemory;
        }
        int rc = append(out, entry, block_device_mapping_free);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

int compute_copy_text(std::string& out, const char* text) {
    try {
        // A null text is stored as an empty one, so the two cannot be told apart afterwards.
        out = text ? text : "";
        return KorvanErrorNone;
    } catch (const std::bad_alloc&) {
        // The exception ends here as an error code, since the callers work with return codes.
        return KorvanErrorNoMemory;
    }
}

// ---- Descriptor rows -------------------------------------------------------------

int compute_register_kind(int kind, KorvanOperationDescriptor descriptor) {
    // Set here for all kinds, so a row builder need not do it and whatever cleanup the descriptor
    // had is replaced.
    descriptor.cleanup = compute_task_cleanup;
    return operation_register(kind, descriptor);
}

int compute_register_rows(const ComputeRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int rc = compute_register_kind(rows[i].kind, rows[i].descriptor);
        // Stops at the first failure; the rows before it stay registered.
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

KorvanOperationDescriptor compute_other_row(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                            const char* (*detail)(KorvanTask*),
                                            int (*perform)(KorvanTask*),
                                            int (*finish)(KorvanTask*)) {
    // The operation class and the table are not set, so they keep the descriptor's defaults,
    // unlike in the list and change rows.
    KorvanOperationDescriptor d;
    d.init = init;
    d.detailArguments[0] = detail;
    d.perform = perform;
    d.finish = finish;
    return d;
}

const char* compute_account_name(KorvanTask* task) {
    return task->accountName;
}

const char* compute_image_service_id(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    // The pointer leads into the task data and is good only until that string changes or the task
    // is cleaned up. Before an init has filled it, the text is empty.
    return data ? data->imageServiceId.c_str() : nullptr;
}

const char* compute_instance_service_id(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    return data ? data->instanceServiceId.c_str() : nullptr;
}

const char* compute_volume_service_id(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    return data ? data->volumeServiceId.c_str() : nullptr;
}

KorvanOperationDescriptor compute_list_row(int table, int (*perform)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.operationClass = KorvanClassList;
    d.table = table;
    d.detailArguments[0] = compute_account_name;
    // Each table has a block of three numbers, the first for the start of a listing and the last
    // for its end: table 5 gives 12 and 14. The one between is not set here.
    d.listStarted = 3 * table - 3;
    d.listFinished = 3 * table - 1;
    d.perform = perform;
    return d;
}

KorvanOperationDescriptor compute_change_row(int table,
                                             int (*init)(KorvanTask*, const KorvanStartArgs&),
                                             int (*perform)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.operationClass = KorvanClassChange;
    d.table = table;
    d.init = init;
    d.detailArguments[0] = compute_account_name;
    d.perform = perform;
    return d;
}

// ---- Resolving record ids ----------------------------------------------------------

namespace {

int adopt_account(KorvanTask* task, int table, uint32_t id) {
    // Record id 0 stands for no record, so the store is not asked.
    if (id == 0)
        return KorvanErrorKeyNotFound;
    uint32_t account = 0;
    int rc = store_get_ref(&account, table, id, KorvanAttrAccount);
    if (rc != KorvanErrorNone)
        return rc;
    // The first record resolved decides the account, and later ones must belong to it. If an
    // address brings account 3, an instance of account 4 gives KorvanErrorValuesDiffer, so one
    // request never mixes two accounts.
    if (task->accountId == 0)
        task->accountId = account;
    else if (task->accountId != account)
        return KorvanErrorValuesDiffer;
    return KorvanErrorNone;
}

} // namespace

int compute_resolve_text(KorvanTask* task, int table, uint32_t id, int attribute,
                         std::string& out) {
    // Checked before the text is read, so out stays untouched when the record belongs to another
    // account.
    int rc = adopt_account(task, table, id);
    if (rc != KorvanErrorNone)
        return rc;
    char* text = nullptr;
    rc = store_get_string(&text, table, id, attribute);
    if (rc == KorvanErrorNone)
        rc = compute_copy_text(out, text);
    // out has its own copy by now; the text from the store is freed on the error path too.
    std::free(text);
    return rc;
}

int compute_resolve_address(KorvanTask* task, uint32_t id, unsigned char* address) {
    int rc = adopt_account(task, KorvanTableAddresses, id);
    return rc == KorvanErrorNone
               ? store_get_address(address, KorvanTableAddresses, id, KorvanAttrPublicIp)
               : rc;
}

int compute_load_account(KorvanTask* task) {
    // Call this after the records are resolved, because adopt_account is what sets accountId. A
    // task still at 0 has no account to load.
    return task->accountId == 0 ? KorvanErrorKeyNotFound : load_account_credentials(task);
}

int compute_resolve_one(KorvanTask* task, const KorvanStartArgs& args, size_t index,
                        uint32_t ComputeTaskData::*recordId, int table, int attribute,
                        std::string ComputeTaskData::*text) {
    // The member pointers choose which record id and text are filled, so one function serves any
    // kind of record with a single id. It is a whole init in itself, ending with the credentials.
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    auto* id = compute_argument<uint32_t>(args, index);
    if (!id)
        return KorvanErrorInvalidArgument;
    // Noted before resolving, so the task data names the record even when the lookup fails.
    data->*recordId = *id;
    int rc = compute_resolve_text(task, table, *id, attribute, data->*text);
    return rc == KorvanErrorNone ? compute_load_account(task) : rc;
}

// ---- Performs ----------------------------------------------------------------------

int compute_start_follow_up(KorvanTask* task, int kind, uint32_t recordId) {
    // The record id becomes argument 0 of the new operation, where compute_resolve_one with index
    // 0 would look for it. The follow-up shares this task's userdata.
    return operation_start(kind, nullptr, task->userdata, {&recordId});
}

bool compute_answer_refused(const KorvanTask* task) {
    return task->reported != 0;
}

// ---- Update-or-insert ------------------------------------------------------------

int compute_find_by_text(uint32_t* id, int table, uint32_t accountId, int attribute,
                         const char* key) {
    *id = 0;
    uint32_t* ids = nullptr;
    size_t count = 0;
    int rc = store_find_ids_string(&ids, &count, table, accountId, attribute, key);
    // No match counts as success with *id left at 0, so callers must look at the id to choose
    // between insert and update. Other store errors are returned as they are.
    if (rc == KorvanErrorKeyNotFound)
        return KorvanErrorNone;
    // With several matches the first id wins and the others are ignored.
    if (rc == KorvanErrorNone && count > 0)
        *id = ids[0];
    std::free(ids);
    return rc;
}
