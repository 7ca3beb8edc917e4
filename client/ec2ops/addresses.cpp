// Elastic addresses: the address list (kind 37), associating (38),
// disassociating (39), allocating (40) and releasing (41).
#include "ec2ops/operations.h"

#include "ec2/requests.h"
#include "engine/public_start.h"
#include "store/store_access.h"

#include <cstdlib>
#include <cstring>

namespace {

// First step of both inits that work on an existing address. It creates the task data, notes the
// record id, lets the task adopt the record's account and fills data->address for the perform.
int resolve_address(KorvanTask* task, const uint32_t* addressId) {
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    if (!addressId)
        return KorvanErrorInvalidArgument;
    data->addressRecordId = *addressId;
    return compute_resolve_address(task, *addressId, data->address);
}

int address_init(KorvanTask* task, const KorvanStartArgs& args) {
    int rc = resolve_address(task, compute_argument<uint32_t>(args, 0));
    // The credentials come last because the task learns its account only while the address is
    // resolved.
    return rc == KorvanErrorNone ? compute_load_account(task) : rc;
}

// The request goes with the address's account; the instance must be one
// of that account's too.
int associate_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* instanceId = compute_argument<uint32_t>(args, 0);
    // The address is resolved before the instance, so a task without an account adopts that of the
    // address. An instance of another account then fails with KorvanErrorValuesDiffer.
    int rc = resolve_address(task, compute_argument<uint32_t>(args, 1));
    if (rc != KorvanErrorNone)
        return rc;
    if (!instanceId)
        return KorvanErrorInvalidArgument;
    // Needs no null check: resolve_address has succeeded, so the task data exists.
    ComputeTaskData* data = compute_data(task);
    data->instanceRecordId = *instanceId;
    rc = compute_resolve_text(task, KorvanTableInstances, *instanceId, KorvanAttrServiceId,
                              data->instanceServiceId);
    return rc == KorvanErrorNone ? compute_load_account(task) : rc;
}

int allocate_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* accountId = compute_argument<uint32_t>(args, 0);
    if (!accountId)
        return KorvanErrorInvalidArgument;
    // There is no address record yet from which an account could be adopted, so the caller names
    // it. An id of 0 is turned down by compute_load_account.
    task->accountId = *accountId;
    return compute_load_account(task);
}

} // namespace

void upsert_address(const KorvanAddressInfo* address, KorvanTask* task) {
    // The item has only the four octets, while the store compares whole address values. The fifth
    // byte must therefore hold the plain-address mark, or the lookup would not match stored plain
    // addresses.
    unsigned char key[KORVAN_ADDRESS_SIZE];
    std::memcpy(key, address->publicIp.data(), 4);
    key[4] = KORVAN_PLAIN_ADDRESS;
    uint32_t* ids = nullptr;
    size_t count = 0;
    int rc = store_find_ids_address(&ids, &count, KorvanTableAddresses, task->subject,
                                    KorvanAttrPublicIp, key);
    // 0 means that no record has this address yet; if there are several, the first one is updated.
    uint32_t found = rc == KorvanErrorNone && count > 0 ? ids[0] : 0;
    std::free(ids);
    // Not finding the address is the normal case for a new one. Other lookup errors stay in rc,
    // skip the upsert and go to compute_handled.
    if (rc == KorvanErrorKeyNotFound)
        rc = KorvanErrorNone;
    if (rc == KorvanErrorNone)
        rc = compute_upsert(
            task, KorvanTableAddresses, found,
            [&](ComputeListed* r) {
                // A new record needs both the address and the instance. The update below writes
                // the instance alone, since the record was found by this very address.
                int set = record_set_address(r, KorvanAttrPublicIp, key);
                if (set == KorvanErrorNone)
                    set = record_set_string(r, KorvanAttrInstanceId, text_or_null(address->instanceId));
                return set;
            },
            [&](uint32_t id) {
                return store_set_string(KorvanTableAddresses, id, KorvanAttrInstanceId,
                                        text_or_null(address->instanceId), task->userdata);
            });
    // The handler returns nothing, so success and failure alike are passed on here.
    compute_handled(task, rc);
}

namespace {

int list_addresses_perform(KorvanTask* task) {
    // upsert_address is put in the address slot and runs for the address records of the answer
    // while the request is still under way.
    return compute_send(task, KorvanEc2SlotAddress,
                        static_cast<Ec2AddressHandler>(upsert_address),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData&) {
                            // A null list with count 0 sends no address filter, so the service
                            // lists all addresses of the account.
                            return ec2_describe_addresses(&task->credentials, handlers, nullptr,
                                                          0, task);
                        });
}

int associate_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        // The request needs the service's own instance id and the address octets, not record ids;
        // associate_init has put both into the task data.
        return ec2_associate_address(&task->credentials, handlers, data.instanceServiceId.c_str(),
                                     data.address, task);
    });
}

int disassociate_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_disassociate_address(&task->credentials, handlers, data.address, task);
    });
}

// The new address comes with the listing that follows.
int allocate_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData&) {
        return ec2_allocate_address(&task->credentials, handlers, task);
    });
}

int release_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_release_address(&task->credentials, handlers, data.address, task);
    });
}

} // namespace

int register_address_operations() {
    KorvanOperationDescriptor associate =
        compute_change_row(KorvanTableAddresses, associate_init, associate_perform);
    // compute_change_row has set the account name as first detail; for this operation the
    // instance's service id replaces it. The change must come before the descriptor is copied into
    // rows.
    associate.detailArguments[0] = compute_instance_service_id;

    const ComputeRow rows[] = {
        {KorvanOpListAddresses, compute_list_row(KorvanTableAddresses, list_addresses_perform)},
        {KorvanOpAssociateAddress, associate},
        {KorvanOpDisassociateAddress,
         compute_change_row(KorvanTableAddresses, address_init, disassociate_perform)},
        {KorvanOpAllocateAddress,
         compute_change_row(KorvanTableAddresses, allocate_init, allocate_perform)},
        {KorvanOpReleaseAddress,
         compute_change_row(KorvanTableAddresses, address_init, release_perform)},
    };
    return compute_register_rows(rows);
}

extern "C" {

int korvan_associate_address(uint32_t instanceId, uint32_t addressId, void* userdata) {
    // The order here fixes the indexes that associate_init reads: 0 is the instance, 1 the
    // address.
    return public_start(KorvanOpAssociateAddress, userdata, {&instanceId, &addressId});
}

int korvan_disassociate_address(uint32_t addressId, void* userdata) {
    return public_start(KorvanOpDisassociateAddress, userdata, {&addressId});
}

int korvan_allocate_address(uint32_t accountId, void* userdata) {
    // Takes an account id, unlike the disassociate and release calls, whose account follows from
    // the address record.
    return public_start(KorvanOpAllocateAddress, userdata, {&accountId});
}

int korvan_release_address(uint32_t addressId, void* userdata) {
    return public_start(KorvanOpReleaseAddress, userdata, {&addressId});
}

} // extern "C"
