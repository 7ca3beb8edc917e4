// The instance type names of the compute service, by KorvanInstanceType.
#ifndef KORVAN_EC2_INSTANCE_TYPES_H
#define KORVAN_EC2_INSTANCE_TYPES_H

#include <string_view>

constexpr int KORVAN_INSTANCE_TYPE_COUNT = 5;

// The name of a KorvanInstanceType; null for a value outside the table.
const char* ec2_instance_type_name(unsigned type);
// The KorvanInstanceType of a name; KorvanInstanceTypeUnknown for a name
// outside the table.
int ec2_instance_type_of(std::string_view name);

#endif
