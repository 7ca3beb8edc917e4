// The compute resource families: each registers its descriptor rows, and
// holds its start functions, requests and answer handlers. Declared here
// for the module and for the tests that drive the handlers directly.
#ifndef KORVAN_EC2OPS_OPERATIONS_H
#define KORVAN_EC2OPS_OPERATIONS_H

#include "ec2/records.h"
#include "ec2ops/compute.h"

// Schema rows of tables 5 to 12, then every family's rows.
int register_compute_operations();

int register_image_operations();
int register_group_operations();
int register_address_operations();
int register_key_pair_operations();
int register_zone_operations();
int register_instance_operations();
int register_volume_operations();
int register_snapshot_operations();

// The init of the kinds that name one volume (deleting it, a snapshot of it).
int volume_init(KorvanTask* task, const KorvanStartArgs& args);

// ---- Answer handlers (item owned by the parser, task of the operation) --------------

void upsert_image(const KorvanImageInfo* image, KorvanTask* task);
void collect_launch_user(const char* userId, KorvanTask* task);
void collect_launch_group(int group, KorvanTask* task);
void collect_block_device_mapping(const KorvanBlockDeviceMapping* mapping, KorvanTask* task);
void upsert_group(const KorvanSecurityGroupInfo* group, KorvanTask* task);
void collect_ip_permissions(const KorvanSecurityGroupInfo* group, KorvanTask* task);
void upsert_address(const KorvanAddressInfo* address, KorvanTask* task);
void upsert_key_pair(const KorvanKeyPair* keyPair, KorvanTask* task);
// The new key pair as result 8; its private key is wiped once the callback
// returned.
void deliver_key_pair(const KorvanKeyPair* keyPair, KorvanTask* task);
void upsert_zone(const KorvanZoneInfo* zone, KorvanTask* task);
void upsert_reservation(const KorvanReservationInfo* reservation, KorvanTask* task);
void deliver_console_output(const KorvanConsoleOutput* output, KorvanTask* task);
void upsert_volume(const KorvanVolumeInfo* volume, KorvanTask* task);
void upsert_snapshot(const KorvanSnapshotInfo* snapshot, KorvanTask* task);

// ---- Synchronising a permission list ---------------------------------------------

// The requests a launch-permission set sends, as KorvanRequestError codes:
// the read of the current list (its answer collected into the task's
// launchPermissions) and one modification (operation 0 add, 1 remove) of
// user ids and groups (0: "all").
struct LaunchPermissionRequests {
    int (*describe)(KorvanTask* task);
    int (*modify)(KorvanTask* task, int operation, const std::vector<const char*>& userIds,
                  const std::vector<int>& groups);
};
// Reads the current list, removes what is not wanted, adds what is
// missing. A current list that could not be read (failed request or error
// answer) changes nothing and fails. The wanted list is back in the task
// on every return.
int sync_launch_permissions(KorvanTask* task, const LaunchPermissionRequests& requests);

// The requests an ingress-rule set sends: the read of the group (its rules
// collected into the task's ipPermissions) and one authorize (0) or
// revoke (1) of a source group or of an address range.
struct IngressRuleRequests {
    int (*describe)(KorvanTask* task);
    int (*modifyGroup)(KorvanTask* task, int operation, const char* userId, const char* groupName);
    int (*modifyCidr)(KorvanTask* task, int operation, int protocol, int fromPort, int toPort,
                      const unsigned char* range);
};
// Reads the current rules, revokes each unwanted one, then authorizes each
// missing one; a refused rule does not stop the others. A current list
// that could not be read changes nothing and fails.
int sync_ip_permissions(KorvanTask* task, const IngressRuleRequests& requests);

bool launch_permissions_equal(const KorvanLaunchPermission& a, const KorvanLaunchPermission& b);
bool ip_permissions_equal(const KorvanIPPermission& a, const KorvanIPPermission& b);

#endif
