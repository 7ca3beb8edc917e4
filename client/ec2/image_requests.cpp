// Builders of the image actions: registration, listing, attributes.
#include "ec2/call.h"
#include "ec2/requests.h"

namespace {

// Common body of the five describe builders below, which differ only in the attribute name. One
// request reads one attribute of one image, and its download counts as progress.
int describeAttribute(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* imageId, const char* attribute, KorvanTask* task) {
    return ec2_call_with(credentials, handlers, task, "DescribeImageAttribute",
                         {{"Attribute", attribute}, {"ImageId", imageId}}, KORVAN_EC2_DOWNLOAD);
}

} // namespace

int ec2_register_image(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                       const char* manifestPath, KorvanTask* task) {
    // The manifest path is sent as the image location; no file is opened here.
    return ec2_call_with(credentials, handlers, task, "RegisterImage",
                         {{"ImageLocation", manifestPath}});
}

// The three filters are independent lists, each numbered under its own prefix. They are sent as
// owners, executable-by and image ids, which is not the order of the arguments.
int ec2_describe_images(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        Ec2Names imageIds, size_t imageIdCount, Ec2Names owners, size_t ownerCount,
                        Ec2Names executableBy, size_t executableByCount, KorvanTask* task) {
    QueryParams params("DescribeImages");
    params.addList("Owner.", owners, ownerCount);
    params.addList("ExecutableBy.", executableBy, executableByCount);
    params.addList("ImageId.", imageIds, imageIdCount);
    return ec2_call(credentials, handlers, task, params, KORVAN_EC2_DOWNLOAD);
}

int ec2_deregister_image(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                         const char* imageId, KorvanTask* task) {
    return ec2_call_with(credentials, handlers, task, "DeregisterImage", {{"ImageId", imageId}});
}

// Adds or removes launch permission for users and groups in one request. Both lists go under the
// same operation, so granting to some and revoking from others takes two calls.
int ec2_modify_launch_permission(const KorvanCredentials* credentials,
                                 KorvanHandlerTable* handlers, const char* imageId, int operation,
                                 Ec2Names userIds, size_t userIdCount, const int* groups,
                                 size_t groupCount, KorvanTask* task) {
    QueryParams params("ModifyImageAttribute");
    params.add("Attribute", "launchPermission");
    params.add("ImageId", imageId);
    // 0 adds and 1 removes. Other values are not refused as they are in ingressAction: the request
    // is sent without an OperationType.
    if (operation == 0)
        params.add("OperationType", "add");
    else if (operation == 1)
        params.add("OperationType", "remove");
    params.addList("UserId.", userIds, userIdCount);
    // The null test lets a caller without groups pass a null pointer whatever the count.
    for (size_t i = 0; groups != nullptr && i < groupCount; ++i) {
        // Group value 0 is the only one with a name here, "all"; other values add no parameter.
        // For groups = {0} the list gets one entry, named from index 0.
        if (groups[i] == 0)
            params.add(query_list_name("UserGroup.", i), "all");
    }
    return ec2_call(credentials, handlers, task, params, KORVAN_EC2_NO_PROGRESS);
}

// Uses the same action as ec2_modify_launch_permission but a different attribute, and sends no
// OperationType because there is no choice between adding and removing.
int ec2_modify_product_codes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                             const char* imageId, Ec2Names productCodes, size_t productCodeCount,
                             KorvanTask* task) {
    QueryParams params("ModifyImageAttribute");
    params.add("Attribute", "productCodes");
    params.add("ImageId", imageId);
    // The codes are sent in array order, numbered under this prefix.
    params.addList("ProductCode.", productCodes, productCodeCount);
    return ec2_call(credentials, handlers, task, params, KORVAN_EC2_NO_PROGRESS);
}

int ec2_describe_launch_permission(const KorvanCredentials* credentials,
                                   KorvanHandlerTable* handlers, const char* imageId,
                                   KorvanTask* task) {
    // Reads back what ec2_modify_launch_permission changes, so the attribute name must be spelled
    // the same in both.
    return describeAttribute(credentials, handlers, imageId, "launchPermission", task);
}

int ec2_describe_product_codes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                               const char* imageId, KorvanTask* task) {
    // The counterpart of ec2_modify_product_codes, again tied to it by the attribute name.
    return describeAttribute(credentials, handlers, imageId, "productCodes", task);
}

int ec2_describe_kernel(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const char* imageId, KorvanTask* task) {
    // The kernel and ramdisk attributes are only read in this file; no builder here modifies them.
    return describeAttribute(credentials, handlers, imageId, "kernel", task);
}

int ec2_describe_ramdisk(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                         const char* imageId, KorvanTask* task) {
    return describeAttribute(credentials, handlers, imageId, "ramdisk", task);
}

int ec2_describe_block_device_mapping(const KorvanCredentials* credentials,
                                      KorvanHandlerTable* handlers, const char* imageId,
                                      KorvanTask* task) {
    // The attribute name is case-sensitive text sent as it stands.
    return describeAttribute(credentials, handlers, imageId, "blockDeviceMapping", task);
}

int ec2_reset_launch_permission(const KorvanCredentials* credentials,
                                KorvanHandlerTable* handlers, const char* imageId,
                                KorvanTask* task) {
    // The attribute is fixed, so this builder can reset launch permission and nothing else. It
    // takes no users or groups: the reset applies to the image's whole permission list. Like the
    // modify builders, it counts no progress.
    return ec2_call_with(credentials, handlers, task, "ResetImageAttribute",
                         {{"Attribute", "launchPermission"}, {"ImageId", imageId}});
}
