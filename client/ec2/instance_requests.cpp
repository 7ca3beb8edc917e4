// Builders of the instance actions: run, reboot, list, terminate, product
// confirmation, console output.
#include "ec2/call.h"
#include "ec2/instance_types.h"
#include "ec2/requests.h"
#include "net/base64.h"

#include <new>
#include <string>

// Builds the whole query first and calls ec2_call last, so an error in the try block returns
// before any request is handed on. The result is that error or whatever ec2_call returns.
int ec2_run_instances(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* imageId, int minCount, int maxCount, const char* keyName,
                      Ec2Names securityGroups, size_t securityGroupCount, const void* userData,
                      size_t userDataLength, unsigned instanceType, const char* zone,
                      const char* kernelId, const char* ramdiskId, Ec2Names virtualNames,
                      Ec2Names deviceNames, size_t mappingCount, KorvanTask* task) {
    QueryParams params("RunInstances");
    params.add("ImageId", imageId);
    params.addNumber("MinCount", minCount);
    params.addNumber("MaxCount", maxCount);
    params.add("KeyName", keyName);
    params.addList("SecurityGroup.", securityGroups, securityGroupCount);
    // A type outside the name table yields null, and the parameter is then left out of the query.
    if (const char* typeName = ec2_instance_type_name(instanceType))
        params.add("InstanceType", typeName);
    if (zone != nullptr)
        params.add("Placement.AvailabilityZone", zone);
    if (kernelId != nullptr)
        params.add("KernelId", kernelId);
    if (ramdiskId != nullptr)
        params.add("RamdiskId", ramdiskId);
    try {
        for (size_t i = 0; i < mappingCount; ++i) {
            // Both parameters go out for each index even if one array is null, with an empty
            // string in its place, so the two names stay paired by i.
            params.add(query_list_name("BlockDeviceMapping.", i, ".VirtualName"),
                       virtualNames != nullptr ? virtualNames[i] : "");
            params.add(query_list_name("BlockDeviceMapping.", i, ".DeviceName"),
                       deviceNames != nullptr ? deviceNames[i] : "");
        }
        // A null userData overrides the caller's length, so the encoder is not told to read bytes
        // from null. UserData is still added, from an encoding of zero bytes.
        const size_t length = userData != nullptr ? userDataLength : 0;
        // Zero-filled, so that the C string passed on below ends where the encoder stopped
        // writing: 3 bytes of user data give 4 Base64 characters.
        std::string encoded(base64_encoded_size(length), '\0');
        int rc = base64_encode(encoded.data(), static_cast<const unsigned char*>(userData), length);
        if (rc != KorvanRequestErrorNone)
            return rc;
        params.add("UserData", encoded.c_str());
    } catch (const std::bad_alloc&) {
        return KorvanRequestErrorNoMemory;
    }
    return ec2_call(credentials, handlers, task, params, KORVAN_EC2_NO_PROGRESS);
}

namespace {

// Shared by the actions whose sole parameters are a list of instance ids; they differ in the
// action name and in the progress direction passed on to ec2_call.
int instanceList(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                 const char* action, Ec2Names instanceIds, size_t count, int direction,
                 KorvanTask* task) {
    QueryParams params(action);
    params.addList("InstanceId.", instanceIds, count);
    return ec2_call(credentials, handlers, task, params, direction);
}

} // namespace

int ec2_reboot_instances(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                         Ec2Names instanceIds, size_t count, KorvanTask* task) {
    // The parser has no transition for a RebootInstancesResponse, so the body of a successful
    // answer yields no records.
    return instanceList(credentials, handlers, "RebootInstances", instanceIds, count,
                        KORVAN_EC2_NO_PROGRESS, task);
}

int ec2_describe_instances(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           Ec2Names instanceIds, size_t count, KorvanTask* task) {
    return instanceList(credentials, handlers, "DescribeInstances", instanceIds, count,
                        KORVAN_EC2_DOWNLOAD, task);
}

int ec2_terminate_instances(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                            Ec2Names instanceIds, size_t count, KorvanTask* task) {
    // The answer is read item by item, with the shutdown and previous state names of each
    // instance.
    return instanceList(credentials, handlers, "TerminateInstances", instanceIds, count,
                        KORVAN_EC2_NO_PROGRESS, task);
}

int ec2_confirm_product_instance(const KorvanCredentials* credentials,
                                 KorvanHandlerTable* handlers, const char* instanceId,
                                 const char* productCode, KorvanTask* task) {
    return ec2_call_with(credentials, handlers, task, "ConfirmProductInstance",
                         {{"InstanceId", instanceId}, {"ProductCode", productCode}});
}

int ec2_get_console_output(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           const char* instanceId, KorvanTask* task) {
    // Asks for download progress, as the console text comes back in the answer's body.
    return ec2_call_with(credentials, handlers, task, "GetConsoleOutput",
                         {{"InstanceId", instanceId}}, KORVAN_EC2_DOWNLOAD);
}
