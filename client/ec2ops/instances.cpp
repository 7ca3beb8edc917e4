// Instances: the instance list (kind 46), running (47), rebooting (48) and
// terminating (49) instances, and the console output (50).
#include "ec2ops/operations.h"

#include "ec2/requests.h"
#include "engine/callbacks.h"
#include "engine/public_start.h"
#include "store/store_access.h"

#include <new>

namespace {

// ---- Inits ----------------------------------------------------------------------------

// An optional record (0: none) whose text goes into out.
int resolve_optional(KorvanTask* task, int table, uint32_t id, int attribute, std::string& out) {
    // With id 0 out is left alone, and so stays empty in fresh task data. run_instances_perform
    // passes such texts through text_or_null.
    return id == 0 ? KorvanErrorNone : compute_resolve_text(task, table, id, attribute, out);
}

// Resolves the group ids to names, in the caller's order. A groupCount of 0 gives an empty list
// and never reads groupIds, which may then be null. An id that fails to resolve ends the start,
// whatever names were already filled in.
int copy_group_names(KorvanTask* task, ComputeTaskData* data, const uint32_t* groupIds,
                     size_t groupCount) {
    try {
        // Sized up front so that each name can be written straight into its place by index.
        data->groupNames.resize(groupCount);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    for (size_t i = 0; i < groupCount; ++i) {
        int rc = compute_resolve_text(task, KorvanTableGroups, groupIds[i], KorvanAttrName,
                                      data->groupNames[i]);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

// Both names must be present, though an empty text passes. With a count of 0 the array is not
// touched, so a null mappings is fine then.
bool valid_mappings(const KorvanBlockDeviceMapping* mappings, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!mappings[i].virtualName || !mappings[i].deviceName)
            return false;
    return true;
}

// (minCount, maxCount, keyPairId, groupIds, groupCount, userData,
// userDataLength, instanceType, zoneId, imageId, kernelImageId,
// ramdiskImageId, mappings, mappingCount). The image decides the account;
// every other record named must be one of that account's.
int run_instances_init(KorvanTask* task, const KorvanStartArgs& args) {
    // Each index has to agree with the order in which korvan_run_instances lists its arguments;
    // moving one there means moving it here.
    auto* minCount = compute_argument<int>(args, 0);
    auto* maxCount = compute_argument<int>(args, 1);
    auto* keyPairId = compute_argument<uint32_t>(args, 2);
    auto* groupIds = compute_argument<uint32_t>(args, 3);
    auto* groupCount = compute_argument<size_t>(args, 4);
    auto* userData = compute_argument<unsigned char>(args, 5);
    auto* userDataLength = compute_argument<size_t>(args, 6);
    auto* instanceType = compute_argument<int>(args, 7);
    auto* zoneId = compute_argument<uint32_t>(args, 8);
    auto* imageId = compute_argument<uint32_t>(args, 9);
    auto* kernelId = compute_argument<uint32_t>(args, 10);
    auto* ramdiskId = compute_argument<uint32_t>(args, 11);
    auto* mappings = compute_argument<KorvanBlockDeviceMapping>(args, 12);
    auto* mappingCount = compute_argument<size_t>(args, 13);
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // Three pointers are missing from this test: groupIds, userData and mappings may be null. The
    // next test allows that only when their count or length is 0.
    if (!minCount || !maxCount || !keyPairId || !groupCount || !userDataLength ||
        !instanceType || !zoneId || !imageId || !kernelId || !ramdiskId || !mappingCount)
        return KorvanErrorInvalidArgument;
    if ((*groupCount && !groupIds) || (*userDataLength && !userData) ||
        (*mappingCount && !mappings) || !valid_mappings(mappings, *mappingCount))
        return KorvanErrorInvalidArgument;
    // At least one instance, and a maximum no lower than the minimum: 1 and 1 pass, 0 and 5 fail,
    // 3 and 2 fail.
    if (*minCount < 1 || *maxCount < *minCount)
        return KorvanErrorInvalidArgument;

    data->minCount = *minCount;
    data->maxCount = *maxCount;
    data->imageRecordId = *imageId;
    // The image is resolved before any other record because it settles the account that the rest
    // are held to. A key pair or group looked up earlier would come before that account is known.
    int rc = compute_resolve_text(task, KorvanTableImages, *imageId, KorvanAttrServiceId,
                                  data->imageServiceId);
    data->keyPairRecordId = *keyPairId;
    // The key pair is required, unlike the zone, kernel and ramdisk below: it does not go through
    // resolve_optional, so 0 is not taken as "none".
    if (rc == KorvanErrorNone)
        rc = compute_resolve_text(task, KorvanTableKeyPairs, *keyPairId, KorvanAttrName,
                                  data->keyName);
    if (rc == KorvanErrorNone)
        rc = copy_group_names(task, data, groupIds, *groupCount);
    if (rc != KorvanErrorNone)
        return rc;
    try {
        // A copy of the bytes, since the caller's buffer need not outlive the start. The length
        // alone sets the end, so zero bytes inside are kept; a length of 0 gives an empty vector.
        data->userData.assign(userData, userData + *userDataLength);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    // A type beyond the table launches the smallest one.
    data->instanceType = *instanceType >= KorvanInstanceM1Small &&
                                 *instanceType <= KorvanInstanceC1Large
                             ? *instanceType
                             : KorvanInstanceM1Small;
    data->zoneRecordId = *zoneId;
    // Zone, kernel and ramdisk may each be 0. Kernel and ramdisk are looked up in the images
    // table, as they are images too.
    rc = resolve_optional(task, KorvanTableZones, *zoneId, KorvanAttrName, data->zoneName);
    data->kernelRecordId = *kernelId;
    if (rc == KorvanErrorNone)
        rc = resolve_optional(task, KorvanTableImages, *kernelId, KorvanAttrServiceId,
                              data->kernelServiceId);
    data->ramdiskRecordId = *ramdiskId;
    if (rc == KorvanErrorNone)
        rc = resolve_optional(task, KorvanTableImages, *ramdiskId, KorvanAttrServiceId,
                              data->ramdiskServiceId);
    // The mappings are copied like the user data, as run_instances_perform reads them from the
    // task's data and not from the caller's array.
    if (rc == KorvanErrorNone)
        rc = block_device_mappings_copy(data->blockDeviceMappings, mappings, *mappingCount);
    // The account is loaded last, once the image has settled which one it is and every other input
    // has been accepted.
    return rc == KorvanErrorNone ? compute_load_account(task) : rc;
}

// (instanceIds, count): at least one instance, all of one account.
int instances_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* ids = compute_argument<uint32_t>(args, 0);
    auto* count = compute_argument<size_t>(args, 1);
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // The pointers are tested before *count is read. An empty list is an error here, not a request
    // that does nothing.
    if (!ids || !count || *count == 0)
        return KorvanErrorInvalidArgument;
    try {
        data->instanceServiceIds.resize(*count);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    // One id that does not resolve ends the start, so a reboot or terminate is not sent for just
    // part of the list.
    for (size_t i = 0; i < *count; ++i) {
        int rc = compute_resolve_text(task, KorvanTableInstances, ids[i], KorvanAttrServiceId,
                                      data->instanceServiceIds[i]);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return compute_load_account(task);
}

int instance_init(KorvanTask* task, const KorvanStartArgs& args) {
    return compute_resolve_one(task, args, 0, &ComputeTaskData::instanceRecordId,
                               KorvanTableInstances, KorvanAttrServiceId,
                               &ComputeTaskData::instanceServiceId);
}

// ---- Storing one instance ---------------------------------------------------------------

int upsert_instance(const KorvanInstanceInfo& instance, const char* const* groupNames,
                    KorvanTask* task) {
    // The first product code or null for none, as in upsert_image. It is stored only when the
    // record is new; the update below does not touch it.
    const char* productCode = instance.productCodes.empty() ? nullptr : instance.productCodes[0].c_str();
    const int table = KorvanTableInstances;
    return compute_upsert_by_text(
        task, table, KorvanAttrServiceId, instance.instanceId,
        [&](ComputeListed* r) {
            // A new record takes everything the answer tells about the instance. Steps are chained
            // on rc, so the first failure is returned and the later attributes are not set.
            int rc = record_set_string(r, KorvanAttrImageId, instance.imageId.c_str());
            if (rc == KorvanErrorNone)
                rc = record_set_int(r, KorvanAttrState, instance.state);
            if (rc == KorvanErrorNone)
                rc = record_set_string(r, KorvanAttrStateName, instance.stateName.c_str());
            if (rc == KorvanErrorNone)
                rc = record_set_string(r, KorvanAttrPrivateDnsName, instance.privateDnsName.c_str());
            if (rc == KorvanErrorNone)
                rc = record_set_string(r, KorvanAttrDnsName, instance.dnsName.c_str());
            if (rc == KorvanErrorNone)
                rc = record_set_string(r, KorvanAttrReason, instance.reason.c_str());
            if (rc == KorvanErrorNone)
                rc = record_set_string(r, KorvanAttrKeyName, instance.keyName.c_str());
            if (rc == KorvanErrorNone && productCode)
                rc = record_set_string(r, KorvanAttrProductCode, productCode);
            if (rc == KorvanErrorNone)
                rc = record_set_int(r, KorvanAttrKind, instance.instanceType);
            if (rc == KorvanErrorNone)
                rc = record_set_time(r, KorvanAttrLaunchTime, instance.launchTime);
            if (rc == KorvanErrorNone)
                rc = record_set_string(r, KorvanAttrZone, instance.availabilityZone.c_str());
            if (rc == KorvanErrorNone)
                rc = record_set_string(r, KorvanAttrKernelId, instance.kernelId.c_str());
            if (rc == KorvanErrorNone)
                rc = record_set_string(r, KorvanAttrRamdiskId, instance.ramdiskId.c_str());
            // groupNames has no count beside it: the list ends at the null pointer that
            // upsert_reservation puts last.
            if (rc == KorvanErrorNone)
                rc = record_set_string_list(r, KorvanAttrGroupNames, groupNames);
            return rc;
        },
        [&](uint32_t id) {
            // Only the state, its name, the two DNS names and the reason are refreshed. An
            // instance first listed while pending, with empty DNS names, gets them here from a
            // later listing. Image, key, type, launch time, zone and groups stay as first stored.
            int rc = store_set_int(table, id, KorvanAttrState, instance.state, task->userdata);
            if (rc == KorvanErrorNone)
                rc = store_set_string(table, id, KorvanAttrStateName, instance.stateName.c_str(),
                                      task->userdata);
            if (rc == KorvanErrorNone)
                rc = store_set_string(table, id, KorvanAttrPrivateDnsName,
                                      instance.privateDnsName.c_str(), task->userdata);
            if (rc == KorvanErrorNone)
                rc = store_set_string(table, id, KorvanAttrDnsName, instance.dnsName.c_str(),
                                      task->userdata);
            if (rc == KorvanErrorNone)
                rc = store_set_string(table, id, KorvanAttrReason, instance.reason.c_str(),
                                      task->userdata);
            return rc;
        });
}

} // namespace

// Each instance of the reservation, with the reservation's group names; the
// first that fails ends the reservation.
void upsert_reservation(const KorvanReservationInfo* reservation, KorvanTask* task) {
    // Group names belong to the reservation, not to its instances, so one array is built and
    // shared by all of them. Groups "web" and "db" give {"web", "db", null}. The pointers go into
    // the reservation's strings and hold only during this call.
    std::vector<const char*> groupNames;
    try {
        for (const std::string& name : reservation->groupNames)
            groupNames.push_back(name.c_str());
        groupNames.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        return operation_handler_failed(task, KorvanErrorNoMemory);
    }
    // Instances stored before a failing one stay in the table; nothing here takes them back.
    for (const KorvanInstanceInfo& instance : reservation->instances) {
        int rc = upsert_instance(instance, groupNames.data(), task);
        if (rc != KorvanErrorNone)
            return operation_handler_failed(task, rc);
    }
}

void deliver_console_output(const KorvanConsoleOutput* output, KorvanTask* task) {
    // A shallow copy, so that the output pointer can be replaced without writing to the handler's
    // const input.
    KorvanConsoleOutput result = *output;
    char empty[] = "";
    // An instance without console output is delivered as an empty text, so the receiver gets no
    // null. empty and result both live in this function and end when it returns.
    if (!result.output)
        result.output = empty;
    // The result goes out from the handler itself, while the perform is still running, which is
    // why the console operation has no finish to deliver it.
    deliver_result(KorvanResultConsoleOutput, &result, 1, task->activityId, task->userdata);
}

namespace {

// The texts of a list of strings, for a list parameter.
std::vector<const char*> texts_of(const std::vector<std::string>& strings) {
    // The pointers are borrowed. They hold only while the source vector and its strings stay
    // unchanged, so callers build the list just before the request and drop it afterwards.
    std::vector<const char*> texts;
    for (const std::string& text : strings)
        texts.push_back(text.c_str());
    return texts;
}

int list_instances_perform(KorvanTask* task) {
    return compute_send(task, KorvanEc2SlotReservation,
                        static_cast<Ec2ReservationHandler>(upsert_reservation),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData&) {
                            // The null and 0 pair is an empty list of instance ids, so the listing
                            // is not limited to particular instances.
                            return ec2_describe_instances(&task->credentials, handlers, nullptr,
                                                          0, task);
                        });
}

// The answer's reservation is not stored: the listing that follows brings
// the new instances.
int run_instances_perform(KorvanTask* task) {
    // The vectors built inside the function below can throw. The exception leaves through
    // compute_send and becomes an error code here.
    try {
        return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
            std::vector<const char*> groups = texts_of(data.groupNames);
            // The request takes the mappings as two parallel arrays with one count. Both are
            // filled in the same loop, so entry i of each belongs to the same mapping.
            std::vector<const char*> virtualNames;
            std::vector<const char*> deviceNames;
            for (const KorvanBlockDeviceMapping& mapping : data.blockDeviceMappings) {
                virtualNames.push_back(mapping.virtualName);
                deviceNames.push_back(mapping.deviceName);
            }
            return ec2_run_instances(
                &task->credentials, handlers, data.imageServiceId.c_str(), data.minCount,
                data.maxCount, data.keyName.c_str(), groups.data(), groups.size(),
                data.userData.data(), data.userData.size(),
                static_cast<unsigned>(data.instanceType), text_or_null(data.zoneName),
                text_or_null(data.kernelServiceId), text_or_null(data.ramdiskServiceId),
                virtualNames.data(), deviceNames.data(), virtualNames.size(), task);
        });
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
}

// Shared by reboot and terminate, whose requests take the same arguments and differ only in the
// function called. The ids were resolved by instances_init, which lets no empty list through. The
// id array lives until the request returns, and running out of memory while building it ends as an
// error code.
template <typename Request> int on_instances(KorvanTask* task, Request request) {
    try {
        return compute_send(task, [&](KorvanHandlerTable* handlers, ComputeTaskData& data) {
            std::vector<const char*> ids = texts_of(data.instanceServiceIds);
            return request(&task->credentials, handlers, ids.data(), ids.size(), task);
        });
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
}

int reboot_instances_perform(KorvanTask* task) {
    return on_instances(task, ec2_reboot_instances);
}

int terminate_instances_perform(KorvanTask* task) {
    return on_instances(task, ec2_terminate_instances);
}

int console_output_perform(KorvanTask* task) {
    // The one request here that names its instance by a single id, resolved by instance_init. Its
    // answer goes straight to deliver_console_output and is not stored.
    return compute_send(task, KorvanEc2SlotConsoleOutput,
                        static_cast<Ec2ConsoleHandler>(deliver_console_output),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
                            return ec2_get_console_output(&task->credentials, handlers,
                                                          data.instanceServiceId.c_str(), task);
                        });
}

} // namespace

int register_instance_operations() {
    // Built by hand because it is neither a listing nor a change to the instances table, so
    // neither of the row helpers used below fits it.
    KorvanOperationDescriptor console;
    console.init = instance_init;
    console.perform = console_output_perform;
    console.detailArguments[0] = compute_instance_service_id;
    // Run, reboot and terminate use the change row for the instances table; the last two also
    // share instances_init, so their argument checks cannot drift apart.
    const ComputeRow rows[] = {
        {KorvanOpListInstances, compute_list_row(KorvanTableInstances, list_instances_perform)},
        {KorvanOpRunInstances, compute_change_row(KorvanTableInstances, run_instances_init, run_instances_perform)},
        {KorvanOpRebootInstances,
         compute_change_row(KorvanTableInstances, instances_init, reboot_instances_perform)},
        {KorvanOpTerminateInstances,
         compute_change_row(KorvanTableInstances, instances_init, terminate_instances_perform)},
        {KorvanOpGetConsoleOutput, console},
    };
    return compute_register_rows(rows);
}

extern "C" {

int korvan_run_instances(int minCount, int maxCount, uint32_t keyPairId, const uint32_t* groupIds,
                         size_t groupCount, const void* userData, size_t userDataLength,
                         int instanceType, uint32_t zoneId, uint32_t imageId,
                         uint32_t kernelImageId, uint32_t ramdiskImageId,
                         const KorvanBlockDeviceMapping* mappings, size_t mappingCount,
                         void* userdata) {
    // Single values go by address, arrays as the pointers they already are. The addresses are of
    // this function's own parameters and end with the call, so run_instances_init copies the
    // values into the task's data. An optional array may be null if its count is 0.
    return public_start(KorvanOpRunInstances, userdata,
                        {&minCount, &maxCount, &keyPairId, groupIds, &groupCount, userData,
                         &userDataLength, &instanceType, &zoneId, &imageId, &kernelImageId,
                         &ramdiskImageId, mappings, &mappingCount});
}

int korvan_reboot_instances(const uint32_t* instanceIds, size_t count, void* userdata) {
    // instances_init reads the ids at index 0 and the count at index 1, and terminating must keep
    // the same order.
    return public_start(KorvanOpRebootInstances, userdata, {instanceIds, &count});
}

int korvan_terminate_instances(const uint32_t* instanceIds, size_t count, void* userdata) {
    return public_start(KorvanOpTerminateInstances, userdata, {instanceIds, &count});
}

int korvan_get_console_output(uint32_t instanceId, void* userdata) {
    return public_start(KorvanOpGetConsoleOutput, userdata, {&instanceId});
}

} // extern "C"
