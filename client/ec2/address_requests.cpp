// Builders of the elastic address actions and of the zone list.
#include "ec2/call.h"
#include "ec2/requests.h"

#include <new>

// The action takes no parameters, so the pair list is empty and the default direction counts no
// progress.
int ec2_allocate_address(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                         KorvanTask* task) {
    return ec2_call_with(credentials, handlers, task, "AllocateAddress", {});
}

int ec2_associate_address(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                          const char* instanceId, const unsigned char* address, KorvanTask* task) {
    // ec2_dotted_address reads four bytes without a check, so null has to be refused first.
    if (address == nullptr)
        return KorvanRequestErrorInvalidArgument;
    // The temporary string behind c_str() lives until the end of the full expression, which
    // includes the whole request.
    return ec2_call_with(credentials, handlers, task, "AssociateAddress",
                         {{"InstanceId", instanceId},
                          {"PublicIp", ec2_dotted_address(address).c_str()}});
}

int ec2_describe_addresses(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           const unsigned char* addresses, size_t count, KorvanTask* task) {
    // With a null array or a count of 0 the loop adds nothing and the request carries the action
    // alone.
    QueryParams params("DescribeAddresses");
    try {
        // Addresses lie back to back, KORVAN_ADDRESS_SIZE bytes apart, so entry 2 starts at byte 2
        // * KORVAN_ADDRESS_SIZE.
        for (size_t i = 0; addresses != nullptr && i < count; ++i)
            params.add(query_list_name("PublicIp.", i),
                       ec2_dotted_address(addresses + i * KORVAN_ADDRESS_SIZE));
    } catch (const std::bad_alloc&) {
        // Building the name and address strings can throw; the exception becomes an error code,
        // and nothing has been sent by then.
        return KorvanRequestErrorNoMemory;
    }
    return ec2_call(credentials, handlers, task, params, KORVAN_EC2_DOWNLOAD);
}

int ec2_disassociate_address(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                             const unsigned char* address, KorvanTask* task) {
    // Refused before formatting, as in ec2_associate_address.
    if (address == nullptr)
        return KorvanRequestErrorInvalidArgument;
    return ec2_call_with(credentials, handlers, task, "DisassociateAddress",
                         {{"PublicIp", ec2_dotted_address(address).c_str()}});
}

int ec2_release_address(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const unsigned char* address, KorvanTask* task) {
    if (address == nullptr)
        return KorvanRequestErrorInvalidArgument;
    // Here too the formatted address stays alive until the call returns.
    return ec2_call_with(credentials, handlers, task, "ReleaseAddress",
                         {{"PublicIp", ec2_dotted_address(address).c_str()}});
}

int ec2_describe_availability_zones(const KorvanCredentials* credentials,
                                    KorvanHandlerTable* handlers, Ec2Names zoneNames,
                                    size_t count, KorvanTask* task) {
    QueryParams params("DescribeAvailabilityZones");
    // The names go out as a numbered list under this prefix, and the answer's download is counted
    // as progress.
    params.addList("ZoneName.", zoneNames, count);
    return ec2_call(credentials, handlers, task, params, KORVAN_EC2_DOWNLOAD);
}
