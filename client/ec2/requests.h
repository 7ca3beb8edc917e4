// The request builders of the compute service, one per Query action (API
// "2008-05-05", signature version 1). Each runs on the operation thread
// that calls it, takes the credentials and the caller's handler table
// first and the task last, sends one signed GET and returns 0 or a
// KorvanRequestError code, releasing everything it built. Records of the
// answer reach the handler slots of records.h while it runs; an error
// answer of the service reaches slot 36.
//
// Lists come as an array and a count (a null array with count 0 is fine)
// and become one parameter per entry, numbered from 1 ("InstanceId.1",
// "InstanceId.2", ...); an empty list adds nothing. Addresses are address
// values of the store: four octets in dotted order, then the prefix length.
// Texts that are always sent go out as "" when null.
#ifndef KORVAN_EC2_REQUESTS_H
#define KORVAN_EC2_REQUESTS_H

#include "ec2/records.h"
#include "engine/handlers.h"

#include <cstddef>

using Ec2Names = const char* const*;

// ---- Images ----
int ec2_register_image(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                       const char* manifestPath, KorvanTask* task);
// Adds "Owner.n", then "ExecutableBy.n", then "ImageId.n".
int ec2_describe_images(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        Ec2Names imageIds, size_t imageIdCount, Ec2Names owners, size_t ownerCount,
                        Ec2Names executableBy, size_t executableByCount, KorvanTask* task);
int ec2_deregister_image(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                         const char* imageId, KorvanTask* task);
// operation 0 adds, 1 removes (any other value sends no "OperationType").
// groups: "UserGroup.n" = "all" for each entry that is 0; an entry that is
// not 0 is skipped and keeps its number from the next entry.
int ec2_modify_launch_permission(const KorvanCredentials* credentials,
                                 KorvanHandlerTable* handlers, const char* imageId, int operation,
                                 Ec2Names userIds, size_t userIdCount, const int* groups,
                                 size_t groupCount, KorvanTask* task);
int ec2_modify_product_codes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                             const char* imageId, Ec2Names productCodes, size_t productCodeCount,
                             KorvanTask* task);
int ec2_describe_launch_permission(const KorvanCredentials* credentials,
                                   KorvanHandlerTable* handlers, const char* imageId,
                                   KorvanTask* task);
int ec2_describe_product_codes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                               const char* imageId, KorvanTask* task);
int ec2_describe_kernel(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const char* imageId, KorvanTask* task);
int ec2_describe_ramdisk(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                         const char* imageId, KorvanTask* task);
int ec2_describe_block_device_mapping(const KorvanCredentials* credentials,
                                      KorvanHandlerTable* handlers, const char* imageId,
                                      KorvanTask* task);
int ec2_reset_launch_permission(const KorvanCredentials* credentials,
                                KorvanHandlerTable* handlers, const char* imageId,
                                KorvanTask* task);

// ---- Instances ----
// Parameters in this order: "ImageId", "MinCount", "MaxCount", "KeyName",
// "SecurityGroup.n", "InstanceType" (left out for a type outside the
// table), "Placement.AvailabilityZone", "KernelId", "RamdiskId" (each left
// out when null), "BlockDeviceMapping.n.VirtualName" and ".DeviceName" per
// mapping, and last "UserData": the bytes (NUL bytes too) in Base64, empty
// without user data.
int ec2_run_instances(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* imageId, int minCount, int maxCount, const char* keyName,
                      Ec2Names securityGroups, size_t securityGroupCount, const void* userData,
                      size_t userDataLength, unsigned instanceType, const char* zone,
                      const char* kernelId, const char* ramdiskId, Ec2Names virtualNames,
                      Ec2Names deviceNames, size_t mappingCount, KorvanTask* task);
int ec2_reboot_instances(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                         Ec2Names instanceIds, size_t count, KorvanTask* task);
int ec2_describe_instances(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           Ec2Names instanceIds, size_t count, KorvanTask* task);
int ec2_terminate_instances(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                            Ec2Names instanceIds, size_t count, KorvanTask* task);
int ec2_confirm_product_instance(const KorvanCredentials* credentials,
                                 KorvanHandlerTable* handlers, const char* instanceId,
                                 const char* productCode, KorvanTask* task);
int ec2_get_console_output(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           const char* instanceId, KorvanTask* task);

// ---- Key pairs and security groups ----
int ec2_create_key_pair(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const char* keyName, KorvanTask* task);
int ec2_describe_key_pairs(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           Ec2Names keyNames, size_t count, KorvanTask* task);
int ec2_delete_key_pair(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const char* keyName, KorvanTask* task);
int ec2_create_security_group(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                              const char* groupName, const char* description, KorvanTask* task);
int ec2_describe_security_groups(const KorvanCredentials* credentials,
                                 KorvanHandlerTable* handlers, Ec2Names groupNames, size_t count,
                                 KorvanTask* task);
int ec2_delete_security_group(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                              const char* groupName, KorvanTask* task);
// operation 0 authorizes, 1 revokes; any other value is
// KorvanRequestErrorInvalidArgument, nothing sent.
int ec2_modify_group_ingress(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                             const char* groupName, int operation, const char* sourceOwnerId,
                             const char* sourceGroupName, KorvanTask* task);
// protocol: a KorvanIPProtocol; any other value sends no "IpProtocol". A
// range whose prefix length is above 32 is KorvanRequestErrorInvalidArgument.
int ec2_modify_cidr_ingress(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                            const char* groupName, int operation, int protocol, int fromPort,
                            int toPort, const unsigned char* range, KorvanTask* task);

// ---- Addresses and zones ----
int ec2_allocate_address(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                         KorvanTask* task);
int ec2_associate_address(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                          const char* instanceId, const unsigned char* address, KorvanTask* task);
// addresses: count address values, one after the other.
int ec2_describe_addresses(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           const unsigned char* addresses, size_t count, KorvanTask* task);
int ec2_disassociate_address(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                             const unsigned char* address, KorvanTask* task);
int ec2_release_address(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const unsigned char* address, KorvanTask* task);
int ec2_describe_availability_zones(const KorvanCredentials* credentials,
                                    KorvanHandlerTable* handlers, Ec2Names zoneNames,
                                    size_t count, KorvanTask* task);

// ---- Volumes and snapshots ----
// A size of 0 sends no "Size" (a volume made from a snapshot takes the
// snapshot's size); a null snapshot id sends no "SnapshotId".
int ec2_create_volume(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      unsigned long sizeGB, const char* snapshotId, const char* zone,
                      KorvanTask* task);
int ec2_describe_volumes(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                         Ec2Names volumeIds, size_t count, KorvanTask* task);
int ec2_attach_volume(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* volumeId, const char* instanceId, const char* device,
                      KorvanTask* task);
int ec2_detach_volume(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* volumeId, const char* instanceId, KorvanTask* task);
int ec2_delete_volume(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                      const char* volumeId, KorvanTask* task);
int ec2_create_snapshot(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const char* volumeId, KorvanTask* task);
int ec2_describe_snapshots(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                           Ec2Names snapshotIds, size_t count, KorvanTask* task);
int ec2_delete_snapshot(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                        const char* snapshotId, KorvanTask* task);

#endif
