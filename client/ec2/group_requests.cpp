// Builders of the key pair and security group actions, ingress rules
// included.
#include "ec2/call.h"
#include "ec2/requests.h"

#include <cstdio>

namespace {

// Shared by the two describe actions of this file that filter by name. The results of adding need
// no check here, because ec2_call returns a failed add without sending.
int nameList(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
             const char* action, const char* prefix, Ec2Names names, size_t count,
             KorvanTask* task) {
    QueryParams params(action);
    params.addList(prefix, names, count);
    return ec2_call(credentials, handlers, task, params, KORVAN_EC2_DOWNLOAD);
}

// Maps 0 to authorizing and 1 to revoking. Any other value yields null, which both ingress
// builders turn into an invalid argument error before building a request.
const char* ingressAction(int operation) {
    switch (operation) {
    case 0:
        return "AuthorizeSecurityGroupIngress";
    case 1:
        return "RevokeSecurityGroupIngress";
    default:
        return nullptr;
    }
}

} // namespace

int ec2_create_key_pair(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const char* keyName, KorvanTask* task) {
    // Uses the default direction, so no progress is counted although the answer carries data.
    return ec2_call_with(credentials, handlers, task, "CreateKeyPair", {{"KeyName", keyName}});
}

int ec2_describe_key_pairs(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           Ec2Names keyNames, size_t count, KorvanTask* task) {
    // The prefix, trailing dot included, is what the list entries' names are built from.
    return nameList(credentials, handlers, "DescribeKeyPairs", "KeyName.", keyNames, count, task);
}

int ec2_delete_key_pair(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const char* keyName, KorvanTask* task) {
    return ec2_call_with(credentials, handlers, task, "DeleteKeyPair", {{"KeyName", keyName}});
}

int ec2_create_security_group(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                              const char* groupName, const char* description, KorvanTask* task) {
    // Pairs are added in the order written, after the action.
    return ec2_call_with(credentials, handlers, task, "CreateSecurityGroup",
                         {{"GroupName", groupName}, {"GroupDescription", description}});
}

int ec2_describe_security_groups(const KorvanCredentials* credentials,
                                 KorvanHandlerTable* handlers, Ec2Names groupNames, size_t count,
                                 KorvanTask* task) {
    return nameList(credentials, handlers, "DescribeSecurityGroups", "GroupName.", groupNames,
                    count, task);
}

int ec2_delete_security_group(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                              const char* groupName, KorvanTask* task) {
    return ec2_call_with(credentials, handlers, task, "DeleteSecurityGroup",
                         {{"GroupName", groupName}});
}

// Changes a rule whose source is another security group, named by its owner and group name;
// ec2_modify_cidr_ingress handles rules by address range. No protocol or ports are sent in this
// form.
int ec2_modify_group_ingress(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                             const char* groupName, int operation, const char* sourceOwnerId,
                             const char* sourceGroupName, KorvanTask* task) {
    const char* action = ingressAction(operation);
    if (action == nullptr)
        return KorvanRequestErrorInvalidArgument;
    return ec2_call_with(credentials, handlers, task, action,
                         {{"GroupName", groupName},
                          {"SourceSecurityGroupOwnerId", sourceOwnerId},
                          {"SourceSecurityGroupName", sourceGroupName}});
}

int ec2_modify_cidr_ingress(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                            const char* groupName, int operation, int protocol, int fromPort,
                            int toPort, const unsigned char* range, KorvanTask* task) {
    // Indexed directly by the protocol value, so the order must follow the KorvanIPProtocol
    // constants.
    static const char* const kProtocolNames[] = {"tcp", "udp", "icmp"};
    const char* action = ingressAction(operation);
    // The null test must come before range[4] is read. A prefix length of 0 is accepted and covers
    // every IPv4 address; 33 and above are refused.
    if (action == nullptr || range == nullptr || range[4] > 32)
        return KorvanRequestErrorInvalidArgument;
    QueryParams params(action);
    params.add("GroupName", groupName);
    // The bounds keep the index inside the table. A protocol outside them is not refused: the
    // request goes out without IpProtocol.
    if (protocol >= KorvanIPProtocolTcp && protocol <= KorvanIPProtocolIcmp)
        params.add("IpProtocol", kProtocolNames[protocol]);
    // Ports are passed on as given, with no range check here.
    params.addNumber("FromPort", fromPort);
    params.addNumber("ToPort", toPort);
    char cidr[24];
    std::snprintf(cidr, sizeof cidr, "%s/%u", ec2_dotted_address(range).c_str(), range[4]);
    params.add("CidrIp", cidr);
    return ec2_call(credentials, handlers, task, params, KORVAN_EC2_NO_PROGRESS);
}
