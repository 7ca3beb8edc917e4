// Machine images: the image list (kind 26), launch permissions read and set
// (27, 28), block device mappings (29), registering and deregistering (30,
// 31).
#include "ec2ops/operations.h"

#include "ec2/requests.h"
#include "engine/account_services.h"
#include "engine/callbacks.h"
#include "engine/public_start.h"
#include "store/store_access.h"
#include "store/strings.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The title of a registration, which has no image record to be named by yet. The pointer goes into
// the task's own string, so it holds only while the task's data lives and imageLocation stays
// unchanged. A task without data gives null.
const char* image_location(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    return data ? data->imageLocation.c_str() : nullptr;
}

// ---- Inits ----------------------------------------------------------------------------

int resolve_image(KorvanTask* task, const KorvanStartArgs& args, size_t index) {
    // index is the place of the image id among the start arguments: 0 where the image comes first,
    // 2 when setting permissions, where the list and its count come before it. Both ids are kept,
    // because the requests send the service id while the follow-up read after a change takes the
    // record id.
    return compute_resolve_one(task, args, index, &ComputeTaskData::imageRecordId,
                               KorvanTableImages, KorvanAttrServiceId,
                               &ComputeTaskData::imageServiceId);
}

int image_init(KorvanTask* task, const KorvanStartArgs& args) {
    return resolve_image(task, args, 0);
}

// "All" needs no user id, and one given with it is not looked at. A user entry needs a non-empty
// id, and other types are refused: {all, null} passes, {user, ""} does not.
bool valid_launch_permission(const KorvanLaunchPermission& permission) {
    if (permission.type == KorvanLaunchPermissionAll)
        return true;
    return permission.type == KorvanLaunchPermissionUser && permission.userId &&
           *permission.userId;
}

// (permissions, count, imageId)
int set_launch_permissions_init(KorvanTask* task, const KorvanStartArgs& args) {
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // The wanted list goes into data->launchPermissions, the same field that later receives what
    // the service reports; sync_launch_permissions keeps the two apart. A failure here ends the
    // start before the image is looked up.
    int rc = compute_copy_wanted(args, data->launchPermissions, valid_launch_permission,
                                 launch_permissions_copy);
    return rc == KorvanErrorNone ? resolve_image(task, args, 2) : rc;
}

int register_image_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* bucketName = compute_argument<char>(args, 0);
    auto* manifestPath = compute_argument<char>(args, 1);
    auto* accountId = compute_argument<uint32_t>(args, 2);
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // The null tests come first because the last two tests read through the pointers. accountId
    // only has to be present; its value is not judged here.
    if (!bucketName || !manifestPath || !accountId || !*bucketName || !*manifestPath)
        return KorvanErrorInvalidArgument;
    try {
        // Bucket "b" and manifest "img/m.xml" become "b/img/m.xml", the single text the request
        // sends. Joining can throw, and the catch turns that into an error code for the start.
        data->imageLocation = std::string(bucketName) + "/" + manifestPath;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    // With no image record to lead to an account, the caller names it. It must be in the task
    // before compute_load_account, which is given nothing but the task.
    task->accountId = *accountId;
    return compute_load_account(task);
}

// ---- Finishes --------------------------------------------------------------------------

// An error document is no list of the account's images.
int list_images_finish(KorvanTask* task) {
    // A refusal leaves the service bit as it was, and the finish itself still ends without an
    // error.
    if (compute_answer_refused(task))
        return KorvanErrorNone;
    return account_set_service_bit(task->subject, KORVAN_SERVICE_COMPUTE, task->userdata);
}

// Delivers what collect_launch_user and collect_launch_group gathered during the perform, so it
// depends on the perform having run first.
int get_launch_permissions_finish(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    return data ? compute_deliver_list(task, KorvanResultLaunchPermissions,
                                       data->launchPermissions)
                : KorvanErrorNoMemory;
}

int get_block_device_mappings_finish(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    return data ? compute_deliver_list(task, KorvanResultBlockDeviceMappings,
                                       data->blockDeviceMappings)
                : KorvanErrorNoMemory;
}

// Starts a read of the same image, by the record id that resolve_image kept. The list delivered in
// the end is therefore the one the service reports after the change, not the one the caller asked
// for.
int set_launch_permissions_finish(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    return data ? compute_start_follow_up(task, KorvanOpGetLaunchPermissions, data->imageRecordId)
                : KorvanErrorNoMemory;
}

} // namespace

// ---- Answer handlers --------------------------------------------------------------------

void upsert_image(const KorvanImageInfo* image, KorvanTask* task) {
    // Only the first product code is kept. Null stands for none and makes both paths below skip
    // the attribute. The pointer goes into image, so it must not be kept past this call.
    const char* productCode = image->productCodes.empty() ? nullptr : image->productCodes[0].c_str();
    const int32_t state = image->state;
    const int32_t isPublic = image->isPublic ? 1 : 0;
    // The first function fills a record for an image id not yet in the table, the second changes
    // the record already there. A handler returns nothing, so the resulting code goes to the task
    // through compute_handled.
    compute_handled(
        task, compute_upsert_by_text(
                  task, KorvanTableImages, KorvanAttrServiceId, image->imageId,
                  [&](ComputeListed* r) {
                      // Each step runs only while rc is still free of errors, so the first failure
                      // skips the rest and is the code that comes back.
                      int rc = record_set_string(r, KorvanAttrImageLocation, image->imageLocation.c_str());
                      if (rc == KorvanErrorNone)
                          rc = record_set_int(r, KorvanAttrState, state);
                      if (rc == KorvanErrorNone)
                          rc = record_set_string(r, KorvanAttrOwnerId, image->ownerId.c_str());
                      if (rc == KorvanErrorNone)
                          rc = record_set_int(r, KorvanAttrIsPublic, isPublic);
                      if (rc == KorvanErrorNone && productCode)
                          rc = record_set_string(r, KorvanAttrProductCode, productCode);
                      if (rc == KorvanErrorNone)
                          rc = record_set_int(r, KorvanAttrArchitecture, image->architecture);
                      if (rc == KorvanErrorNone)
                          rc = record_set_int(r, KorvanAttrKind, image->imageType);
                      // An empty kernel or ramdisk id leaves the attribute unset on the new record
                      // instead of storing an empty text.
                      if (rc == KorvanErrorNone && !image->kernelId.empty())
                          rc = record_set_string(r, KorvanAttrKernelId, image->kernelId.c_str());
                      if (rc == KorvanErrorNone && !image->ramdiskId.empty())
                          rc = record_set_string(r, KorvanAttrRamdiskId, image->ramdiskId.c_str());
                      return rc;
                  },
                  [&](uint32_t id) {
                      // Location, owner, architecture, kind, kernel and ramdisk
                      // are the image's for good; these follow the service.
                      int rc = store_set_int(KorvanTableImages, id, KorvanAttrState, state,
                                             task->userdata);
                      if (rc == KorvanErrorNone)
                          rc = store_set_int(KorvanTableImages, id, KorvanAttrIsPublic, isPublic,
                                             task->userdata);
                      // An answer without a product code leaves the stored one standing; it is not
                      // cleared.
                      if (rc == KorvanErrorNone && productCode)
                          rc = store_set_string(KorvanTableImages, id, KorvanAttrProductCode,
                                                productCode, task->userdata);
                      return rc;
                  }));
}

void collect_launch_user(const char* userId, KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    // The cast only fits the id to the struct's char* field; entry is const and serves as the
    // source of the copy. It ends with this call, so the list cannot point at it.
    const KorvanLaunchPermission entry{KorvanLaunchPermissionUser, const_cast<char*>(userId)};
    compute_handled(task, data ? launch_permissions_copy(data->launchPermissions, &entry, 1)
                               : KorvanErrorNoMemory);
}

void collect_launch_group(int group, KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return operation_handler_failed(task, KorvanErrorNoMemory);
    // 0 is the only group there is, "all".
    if (group != 0)
        return;
    // No user id goes with this type, which agrees with launch_permissions_equal: two "all"
    // entries match whatever their userId holds.
    const KorvanLaunchPermission entry{KorvanLaunchPermissionAll, nullptr};
    compute_handled(task, launch_permissions_copy(data->launchPermissions, &entry, 1));
}

// Runs for one mapping at a time, hence the count of 1. The list grows in the task's data until
// get_block_device_mappings_finish delivers it.
void collect_block_device_mapping(const KorvanBlockDeviceMapping* mapping, KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    compute_handled(task, data ? block_device_mappings_copy(data->blockDeviceMappings, mapping, 1)
                               : KorvanErrorNoMemory);
}

// ---- Synchronising launch permissions ---------------------------------------------------

bool launch_permissions_equal(const KorvanLaunchPermission& a, const KorvanLaunchPermission& b) {
    if (a.type != b.type)
        return false;
    if (a.type != KorvanLaunchPermissionUser)
        return true;
    // Ids are compared byte for byte. A user entry with a null id equals nothing, not even itself,
    // and the null tests keep strcmp from reading through null.
    return a.userId && b.userId && std::strcmp(a.userId, b.userId) == 0;
}

namespace {

// Sends one change for all the entries, split into user ids and groups as the request wants them.
// Entries {all, user "A"} give userIds {"A"} and groups {0}. The id pointers are borrowed from the
// entries, whose list must stay unchanged until the request returns.
int send_launch_change(KorvanTask* task, const LaunchPermissionRequests& requests, int operation,
                       const std::vector<const KorvanLaunchPermission*>& entries) {
    std::vector<const char*> userIds;
    std::vector<int> groups;
    for (const KorvanLaunchPermission* entry : entries) {
        if (entry->type == KorvanLaunchPermissionUser)
            userIds.push_back(entry->userId);
        else
            groups.push_back(0);
    }
    // Nothing to change means no request at all, so a wanted list equal to the current one costs
    // only the describe.
    if (userIds.empty() && groups.empty())
        return KorvanErrorNone;
    return operation_request_result(task, requests.modify(task, operation, userIds, groups));
}

} // namespace

// Makes the service's permissions match the wanted list by sending only the differences. The two
// requests come in as parameters; describe has to leave its findings in the task's
// launchPermissions, since that is where the current list is read from.
int sync_launch_permissions(KorvanTask* task, const LaunchPermissionRequests& requests) {
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    try {
        // Takes the wanted entries out of the task's list before describe fills that same list.
        // Without this step the reported entries would mix with the wanted ones and the comparison
        // below would find no differences to send.
        ComputeWantedList<KorvanLaunchPermission> wanted(data->launchPermissions,
                                                         launch_permissions_clear);
        int rc = operation_request_result(task, requests.describe(task));
        if (rc != KorvanErrorNone)
            return rc;
        // The refusal was reported; a list not read is no empty list.
        if (compute_answer_refused(task))
            return KorvanErrorRemoteRequest;
        // Valid only from here on: before describe has succeeded, this list does not hold the
        // service's permissions.
        const std::vector<KorvanLaunchPermission>& current = data->launchPermissions;
        // With current {all, "A"} and wanted {"A", "B"}, removed is {all} and added is {"B"},
        // while "A" is in neither. Both results point into the two lists, so neither list may
        // change before the sends are done.
        auto removed = compute_missing_from(current, wanted.list(), launch_permissions_equal);
        auto added = compute_missing_from(wanted.list(), current, launch_permissions_equal);
        // Operation 1 takes permissions away, 0 adds them. A failed removal stops the additions; a
        // failed addition does not bring back what was already removed.
        rc = send_launch_change(task, requests, 1, removed);
        if (rc == KorvanErrorNone)
            rc = send_launch_change(task, requests, 0, added);
        return rc;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
}

namespace {

// ---- Requests --------------------------------------------------------------------------

int list_images_perform(KorvanTask* task) {
    // The three null and 0 pairs are empty lists, so the request names nothing to narrow the
    // listing by.
    return compute_send(task, KorvanEc2SlotImage, static_cast<Ec2ImageHandler>(upsert_image),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData&) {
                            return ec2_describe_images(&task->credentials, handlers, nullptr, 0,
                                                       nullptr, 0, nullptr, 0, task);
                        });
}

// The launch permissions into the task's list, by the two collectors.
int describe_launch_permissions(KorvanTask* task) {
    // Returns a request code, not a task error code, which is why its callers pass the result
    // through operation_request_result.
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanRequestErrorNoMemory;
    KorvanHandlerTable handlers;
    handler_table_init(&handlers, task);
    // An answer can hold both users and groups, so two slots are filled. This is why the table is
    // built by hand here, where compute_send is given a single slot.
    handler_set(&handlers, KorvanEc2SlotLaunchUser, static_cast<Ec2TextHandler>(collect_launch_user));
    handler_set(&handlers, KorvanEc2SlotLaunchGroup,
                static_cast<Ec2GroupHandler>(collect_launch_group));
    return ec2_describe_launch_permission(&task->credentials, &handlers,
                                          data->imageServiceId.c_str(), task);
}

int modify_launch_permissions(KorvanTask* task, int operation,
                              const std::vector<const char*>& userIds,
                              const std::vector<int>& groups) {
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanRequestErrorNoMemory;
    // No collector is set in this table, so a change adds nothing to the task's list, into which
    // the removed entries still point.
    KorvanHandlerTable handlers;
    handler_table_init(&handlers, task);
    return ec2_modify_launch_permission(&task->credentials, &handlers,
                                        data->imageServiceId.c_str(), operation, userIds.data(),
                                        userIds.size(), groups.data(), groups.size(), task);
}

int get_launch_permissions_perform(KorvanTask* task) {
    return operation_request_result(task, describe_launch_permissions(task));
}

int set_launch_permissions_perform(KorvanTask* task) {
    return sync_launch_permissions(task, {describe_launch_permissions, modify_launch_permissions});
}

int get_block_device_mappings_perform(KorvanTask* task) {
    return compute_send(task, KorvanEc2SlotBlockDeviceMapping,
                        static_cast<Ec2MappingHandler>(collect_block_device_mapping),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
                            return ec2_describe_block_device_mapping(
                                &task->credentials, handlers, data.imageServiceId.c_str(), task);
                        });
}

int register_image_perform(KorvanTask* task) {
    // No slot or handler is given, as nothing is collected from the answer. The location was built
    // by register_image_init.
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_register_image(&task->credentials, handlers, data.imageLocation.c_str(), task);
    });
}

int deregister_image_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_deregister_image(&task->credentials, handlers, data.imageServiceId.c_str(),
                                    task);
    });
}

} // namespace

// ---- Descriptor rows ----------------------------------------------------------------------

int register_image_operations() {
    // The usual list row, with a finish of its own that marks the compute service on the account.
    // It has to be set before the rows are registered.
    KorvanOperationDescriptor list = compute_list_row(KorvanTableImages, list_images_perform);
    list.finish = list_images_finish;

    KorvanOperationDescriptor registration =
        compute_change_row(KorvanTableImages, register_image_init, register_image_perform);
    // A registration is titled by its location, a deregistration by the service id that image_init
    // has resolved.
    registration.titleArgument = image_location;
    KorvanOperationDescriptor deregistration =
        compute_change_row(KorvanTableImages, image_init, deregister_image_perform);
    deregistration.titleArgument = compute_image_service_id;

    // Both permission operations share a title and differ in their finish: the read delivers its
    // list, while the set starts the read.
    const ComputeRow rows[] = {
        {KorvanOpListImages, list},
        {KorvanOpGetLaunchPermissions,
         compute_other_row(image_init, compute_image_service_id, get_launch_permissions_perform,
                           get_launch_permissions_finish)},
        {KorvanOpSetLaunchPermissions,
         compute_other_row(set_launch_permissions_init, compute_image_service_id,
                           set_launch_permissions_perform, set_launch_permissions_finish)},
        {KorvanOpGetBlockDeviceMappings,
         compute_other_row(image_init, compute_image_service_id,
                           get_block_device_mappings_perform, get_block_device_mappings_finish)},
        {KorvanOpRegisterImage, registration},
        {KorvanOpDeregisterImage, deregistration},
    };
    return compute_register_rows(rows);
}

// ---- Start functions ----------------------------------------------------------------------

extern "C" {

int korvan_get_launch_permissions(uint32_t imageId, void* userdata) {
    return public_start(KorvanOpGetLaunchPermissions, userdata, {&imageId});
}

int korvan_set_launch_permissions(const KorvanLaunchPermission* permissions, size_t count,
                                  uint32_t imageId, void* userdata) {
    // The order must match the indexes the init reads: list 0, count 1, image 2. count and imageId
    // are passed by address and end with this call, so the init stores what the task needs later.
    return public_start(KorvanOpSetLaunchPermissions, userdata, {permissions, &count, &imageId});
}

int korvan_get_block_device_mappings(uint32_t imageId, void* userdata) {
    return public_start(KorvanOpGetBlockDeviceMappings, userdata, {&imageId});
}

int korvan_register_image(const char* bucketName, const char* manifestPath, uint32_t accountId,
                          void* userdata) {
    return public_start(KorvanOpRegisterImage, userdata, {bucketName, manifestPath, &accountId});
}

int korvan_deregister_image(uint32_t imageId, void* userdata) {
    return public_start(KorvanOpDeregisterImage, userdata, {&imageId});
}

} // extern "C"
