// Security groups: the group list (kind 32), ingress rules read and set
// (33, 34), creating and deleting groups (35, 36).
#include "ec2ops/operations.h"

#include "ec2/requests.h"
#include "engine/callbacks.h"
#include "engine/public_start.h"
#include "store/store_access.h"
#include "store/strings.h"

#include <cstring>
#include <new>

namespace {

// The pointer reaches into the task's own field, so it lasts only while groupName is unchanged.
// Both as a title argument and as a detail it needs the init to have filled the name first.
const char* group_name(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    return data ? data->groupName.c_str() : nullptr;
}

// ---- Inits ----------------------------------------------------------------------------

int resolve_group(KorvanTask* task, const KorvanStartArgs& args, size_t index) {
    // Keeps the id in groupRecordId, which the finish of a set needs again, and puts the record's
    // name in groupName, which is what the requests send. The index differs by kind: 0 where the
    // group is the only argument, 2 where a rule list and its count come first.
    return compute_resolve_one(task, args, index, &ComputeTaskData::groupRecordId,
                               KorvanTableGroups, KorvanAttrName, &ComputeTaskData::groupName);
}

int group_init(KorvanTask* task, const KorvanStartArgs& args) {
    return resolve_group(task, args, 0);
}

// A rule the requests can say: a known protocol, and a source group with
// its owner and name or an address range of at most 32 bits.
bool valid_rule(const KorvanIPPermission& rule) {
    // The check goes by enumerator order, so a protocol is accepted only if its value lies from
    // Tcp to Icmp.
    if (rule.protocol < KorvanIPProtocolTcp || rule.protocol > KorvanIPProtocolIcmp)
        return false;
    if (rule.sourceKind == KorvanIPSourceGroup)
        return rule.userId && *rule.userId && rule.groupName && *rule.groupName;
    // A prefix length of 0 passes and covers every address, while 32 names a single one. Any
    // source kind other than the two is refused here, which send_rule_changes relies on, since it
    // sends nothing for such a rule.
    return rule.sourceKind == KorvanIPSourceCidr && rule.prefixLength <= 32;
}

// (rules, count, groupId)
int set_ip_permissions_init(KorvanTask* task, const KorvanStartArgs& args) {
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // One bad rule refuses the whole list before any is copied. A count of 0 is valid, even with a
    // null list: the wanted list is then empty, and the sync revokes every rule it reads for the
    // group.
    int rc = compute_copy_wanted(args, data->ipPermissions, valid_rule, ip_permissions_copy);
    return rc == KorvanErrorNone ? resolve_group(task, args, 2) : rc;
}

int create_group_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* name = compute_argument<char>(args, 0);
    auto* description = compute_argument<char>(args, 1);
    auto* accountId = compute_argument<uint32_t>(args, 2);
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // The name must have text because it identifies the group in the request; the description may
    // be empty but not null.
    if (!name || !*name || !description || !accountId)
        return KorvanErrorInvalidArgument;
    int rc = compute_copy_text(data->groupName, name);
    if (rc == KorvanErrorNone)
        rc = compute_copy_text(data->groupDescription, description);
    if (rc != KorvanErrorNone)
        return rc;
    // No group record exists yet to supply the account, so the caller names it. It must be set
    // before compute_load_account, which fetches that account's name and credentials.
    task->accountId = *accountId;
    return compute_load_account(task);
}

// ---- Finishes --------------------------------------------------------------------------

// A refusal, or an answer without the group, gives no result.
int get_ip_permissions_finish(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    // An empty list alone is ambiguous. For a group without rules the flag is true and a list of 0
    // entries is delivered; when no matching group came the flag is false and the callback gets
    // nothing.
    return data->ipPermissionsRead
               ? compute_deliver_list(task, KorvanResultIPPermissions, data->ipPermissions)
               : KorvanErrorNone;
}

int set_ip_permissions_finish(KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    // By now ipPermissions holds the wanted list again, not what the service has, so it is not
    // delivered. The follow-up reads the rules afresh, starting from the record id.
    return data ? compute_start_follow_up(task, KorvanOpGetIPPermissions, data->groupRecordId)
                : KorvanErrorNoMemory;
}

// ---- Collecting the rules of one group ------------------------------------------------

int copy_rule(std::vector<KorvanIPPermission>& rules, const KorvanIPPermission& rule) {
    return ip_permissions_copy(rules, &rule, 1);
}

// Flattens the answer to one rule per source. A tcp entry for port 22 with one group and two
// ranges gives three rules; a udp entry with the same sources gives only the two ranges. On
// failure the rules copied so far stay in the list, which is freed with the task.
int collect_rules(std::vector<KorvanIPPermission>& rules, const KorvanSecurityGroupInfo* group) {
    for (const KorvanIPPermissionInfo& info : group->permissions) {
        // A source group is granted every protocol at once; it is shown
        // once, from its tcp entry.
        if (info.protocol == KorvanIPProtocolTcp) {
            for (const KorvanUserGroupPair& pair : info.groups) {
                // Value-initialised, so the address and prefix length of a group rule are zero,
                // and the texts of a range rule further down are null.
                KorvanIPPermission rule{};
                rule.protocol = KorvanIPProtocolTcp;
                rule.fromPort = info.fromPort;
                rule.toPort = info.toPort;
                rule.sourceKind = KorvanIPSourceGroup;
                // Borrowed from the answer, not owned: copy_rule makes the deep copy that stays in
                // the list. This local rule must therefore never go to ip_permission_free.
                rule.userId = const_cast<char*>(pair.userId.c_str());
                rule.groupName = const_cast<char*>(pair.groupName.c_str());
                int rc = copy_rule(rules, rule);
                if (rc != KorvanErrorNone)
                    return rc;
            }
        }
        // A rule of every protocol ("-1") cannot be said by this API.
        if (info.protocol == KorvanIPProtocolUnknown)
            continue;
        for (const Ec2Address& range : info.ranges) {
            KorvanIPPermission rule{};
            rule.protocol = info.protocol;
            rule.fromPort = info.fromPort;
            rule.toPort = info.toPort;
            rule.sourceKind = KorvanIPSourceCidr;
            // A range is five bytes, four of address and then the prefix length, so a /8 range has
            // 8 in byte 4. send_rule_changes packs it back the same way.
            std::memcpy(rule.address, range.data(), 4);
            rule.prefixLength = range[4];
            int rc = copy_rule(rules, rule);
            if (rc != KorvanErrorNone)
                return rc;
        }
    }
    return KorvanErrorNone;
}

} // namespace

// ---- Answer handlers --------------------------------------------------------------------

void upsert_group(const KorvanSecurityGroupInfo* group, KorvanTask* task) {
    // Only a new group is written. For one already on record the refresh does nothing, and
    // compute_upsert just marks it seen.
    compute_handled(task,
                    compute_upsert_by_text(
                        task, KorvanTableGroups, KorvanAttrName, group->groupName,
                        [&](ComputeListed* r) {
                            // The account and the name are already set when this runs. The texts
                            // belong to the answer's item, which outlives the insert because that
                            // happens within this call.
                            int rc = record_set_string(r, KorvanAttrGroupOwnerId, group->ownerId.c_str());
                            if (rc == KorvanErrorNone)
                                rc = record_set_string(r, KorvanAttrDescription,
                                                       group->groupDescription.c_str());
                            return rc;
                        },
                        [](uint32_t) { return KorvanErrorNone; }));
}

// Only the item of the task's group counts: a service that answers with
// more groups than the one asked for must not give another group's rules.
// A second item of that name replaces the first one's rules.
void collect_ip_permissions(const KorvanSecurityGroupInfo* group, KorvanTask* task) {
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return operation_handler_failed(task, KorvanErrorNoMemory);
    // The names must match exactly: when "web" was asked for, an item named "web2" is passed over
    // and leaves the flag as it was.
    if (data->groupName != group->groupName)
        return;
    ip_permissions_clear(data->ipPermissions);
    // Set even if the group has no permissions, since that is a real answer and the sync must be
    // able to tell it from a missing group.
    data->ipPermissionsRead = true;
    compute_handled(task, collect_rules(data->ipPermissions, group));
}

// ---- Synchronising ingress rules --------------------------------------------------------

bool ip_permissions_equal(const KorvanIPPermission& a, const KorvanIPPermission& b) {
    // Ports count for group rules too, although the request that changes such a rule does not
    // carry them.
    if (a.protocol != b.protocol || a.fromPort != b.fromPort || a.toPort != b.toPort ||
        a.sourceKind != b.sourceKind)
        return false;
    if (a.sourceKind == KorvanIPSourceGroup)
        return a.userId && b.userId && a.groupName && b.groupName &&
               std::strcmp(a.userId, b.userId) == 0 && std::strcmp(a.groupName, b.groupName) == 0;
    // The address bytes are compared as they are, without masking by the prefix length, so two
    // spellings of the same network count as different rules.
    if (a.sourceKind == KorvanIPSourceCidr)
        return std::memcmp(a.address, b.address, 4) == 0 && a.prefixLength == b.prefixLength;
    return true;
}

namespace {

// One request per rule. A refusal is reported by the answer's handler and
// the next rule is still sent; a failed request ends the set.
int send_rule_changes(KorvanTask* task, const IngressRuleRequests& requests, int operation,
                      const std::vector<const KorvanIPPermission*>& rules) {
    // Nothing is rolled back: when a request fails, the changes sent before it stay in force, and
    // the next set starts from whatever the service then reports.
    for (const KorvanIPPermission* rule : rules) {
        int code = KorvanRequestErrorNone;
        if (rule->sourceKind == KorvanIPSourceGroup) {
            code = requests.modifyGroup(task, operation, rule->userId, rule->groupName);
        } else if (rule->sourceKind == KorvanIPSourceCidr) {
            unsigned char range[KORVAN_ADDRESS_SIZE];
            std::memcpy(range, rule->address, 4);
            range[4] = rule->prefixLength;
            code = requests.modifyCidr(task, operation, rule->protocol, rule->fromPort,
                                       rule->toPort, range);
        }
        int rc = operation_request_result(task, code);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

} // namespace

// Brings the service's rules to the wanted list by sending only the differences. With A and B in
// force and B and C wanted, A is revoked, C is authorized and B is left alone.
int sync_ip_permissions(KorvanTask* task, const IngressRuleRequests& requests) {
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    try {
        // Must come before the describe: the swap empties the field, so the collector fills it
        // with the current rules. On every way out the destructor clears those and puts the wanted
        // list back.
        ComputeWantedList<KorvanIPPermission> wanted(data->ipPermissions, ip_permissions_clear);
        data->ipPermissionsRead = false;
        int rc = operation_request_result(task, requests.describe(task));
        if (rc != KorvanErrorNone)
            return rc;
        // A refusal was reported; an answer without the group has no rules
        // to compare with either: neither is an empty list.
        if (compute_answer_refused(task))
            return KorvanErrorRemoteRequest;
        // Going on with the empty list would revoke nothing and authorize every wanted rule.
        if (!data->ipPermissionsRead)
            return KorvanErrorKeyNotFound;
        const std::vector<KorvanIPPermission>& current = data->ipPermissions;
        // Both results point into the two lists, so neither list may change until the sending is
        // over. Both are built before the first change goes out, so running out of memory here
        // leaves the service untouched.
        auto revoked = compute_missing_from(current, wanted.list(), ip_permissions_equal);
        auto authorized = compute_missing_from(wanted.list(), current, ip_permissions_equal);
        // Revoking must come first. Group requests name only the user and group, so two group
        // rules that differ just in ports address the same grant; authorizing first would let the
        // later revoke take it away again.
        rc = send_rule_changes(task, requests, 1, revoked);
        if (rc == KorvanErrorNone)
            rc = send_rule_changes(task, requests, 0, authorized);
        return rc;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
}

namespace {

// ---- Requests --------------------------------------------------------------------------

int list_groups_perform(KorvanTask* task) {
    // No names are passed, so the request is not narrowed to particular groups, and upsert_group
    // runs for each item that comes.
    return compute_send(task, KorvanEc2SlotGroup, static_cast<Ec2GroupInfoHandler>(upsert_group),
                        [task](KorvanHandlerTable* handlers, ComputeTaskData&) {
                            return ec2_describe_security_groups(&task->credentials, handlers,
                                                                nullptr, 0, task);
                        });
}

// The group's rules into the task's list.
int describe_rules(KorvanTask* task) {
    // Returns a KorvanRequestError, not a KorvanError, because its callers pass the code through
    // operation_request_result. Going through compute_send would translate and report it twice.
    ComputeTaskData* data = compute_data(task);
    if (!data)
        return KorvanRequestErrorNoMemory;
    KorvanHandlerTable handlers;
    handler_table_init(&handlers, task);
    handler_set(&handlers, KorvanEc2SlotGroup,
                static_cast<Ec2GroupInfoHandler>(collect_ip_permissions));
    const char* names[] = {data->groupName.c_str()};
    return ec2_describe_security_groups(&task->credentials, &handlers, names, 1, task);
}

// An operation of 0 authorizes and 1 revokes, as sync_ip_permissions passes them. The fresh table
// has no group handler, so an answer to a change cannot alter the list being walked. The task's
// fields exist already, since the sync obtained them.
int modify_group_rule(KorvanTask* task, int operation, const char* userId,
                      const char* groupName) {
    KorvanHandlerTable handlers;
    handler_table_init(&handlers, task);
    return ec2_modify_group_ingress(&task->credentials, &handlers,
                                    compute_data(task)->groupName.c_str(), operation, userId,
                                    groupName, task);
}

int modify_cidr_rule(KorvanTask* task, int operation, int protocol, int fromPort, int toPort,
                     const unsigned char* range) {
    KorvanHandlerTable handlers;
    handler_table_init(&handlers, task);
    return ec2_modify_cidr_ingress(&task->credentials, &handlers,
                                   compute_data(task)->groupName.c_str(), operation, protocol,
                                   fromPort, toPort, range, task);
}

// Only fills the task's list; the finish decides whether it is delivered.
int get_ip_permissions_perform(KorvanTask* task) {
    return operation_request_result(task, describe_rules(task));
}

int set_ip_permissions_perform(KorvanTask* task) {
    // The braces fill the struct by position, so the three functions must stay in the order of its
    // members.
    return sync_ip_permissions(task, {describe_rules, modify_group_rule, modify_cidr_rule});
}

int create_group_perform(KorvanTask* task) {
    // Only the shared slots are installed: the new group's record is not made here but comes from
    // the listing that follows a change of the table.
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_create_security_group(&task->credentials, handlers, data.groupName.c_str(),
                                         data.groupDescription.c_str(), task);
    });
}

// The group is named by the text its record held at init. The local record is not touched here;
// the table is listed again afterwards.
int delete_group_perform(KorvanTask* task) {
    return compute_send(task, [task](KorvanHandlerTable* handlers, ComputeTaskData& data) {
        return ec2_delete_security_group(&task->credentials, handlers, data.groupName.c_str(),
                                         task);
    });
}

} // namespace

// ---- Descriptor rows ----------------------------------------------------------------------

int register_group_operations() {
    KorvanOperationDescriptor creation =
        compute_change_row(KorvanTableGroups, create_group_init, create_group_perform);
    // compute_change_row takes no title argument, so it is set before the descriptor is copied
    // into the row.
    creation.titleArgument = group_name;
    KorvanOperationDescriptor deletion = compute_change_row(KorvanTableGroups, group_init, delete_group_perform);
    deletion.titleArgument = group_name;

    const ComputeRow rows[] = {
        {KorvanOpListGroups, compute_list_row(KorvanTableGroups, list_groups_perform)},
        {KorvanOpGetIPPermissions, compute_other_row(group_init, group_name,
                                                     get_ip_permissions_perform,
                                                     get_ip_permissions_finish)},
        {KorvanOpSetIPPermissions,
         compute_other_row(set_ip_permissions_init, group_name, set_ip_permissions_perform,
                           set_ip_permissions_finish)},
        {KorvanOpCreateGroup, creation},
        {KorvanOpDeleteGroup, deletion},
    };
    // The array's size is deduced, so a row added above is registered without a count to update. A
    // failure leaves the earlier rows registered.
    return compute_register_rows(rows);
}

// ---- Start functions ----------------------------------------------------------------------

extern "C" {

// Arguments travel as pointers, here to this function's own parameter, so they must be used before
// it returns. The init reads them by position.
int korvan_get_ip_permissions(uint32_t groupId, void* userdata) {
    return public_start(KorvanOpGetIPPermissions, userdata, {&groupId});
}

int korvan_set_ip_permissions(const KorvanIPPermission* permissions, size_t count,
                              uint32_t groupId, void* userdata) {
    // The list and its count must stay first, where compute_copy_wanted reads them, and the group
    // id third, at the index 2 that set_ip_permissions_init uses.
    return public_start(KorvanOpSetIPPermissions, userdata, {permissions, &count, &groupId});
}

int korvan_create_group(const char* name, const char* description, uint32_t accountId,
                        void* userdata) {
    // The texts are already pointers and go as they are, while the account id goes by address;
    // create_group_init casts each position accordingly.
    return public_start(KorvanOpCreateGroup, userdata, {name, description, &accountId});
}

int korvan_delete_group(uint32_t groupId, void* userdata) {
    return public_start(KorvanOpDeleteGroup, userdata, {&groupId});
}

} // extern "C"
