/*
 * Maps instance types to names and back through one table in which a type is its index: 1 gives
 * "m1.large" and "m1.large" gives 1.
 */
#include "ec2/instance_types.h"

#include "korvan.h"

#include <iterator>

namespace {

// By KorvanInstanceType.
constexpr const char* kInstanceTypeNames[] = {
    "m1.small", "m1.large", "m1.xlarge", "c1.medium", "c1.large",
};

static_assert(std::size(kInstanceTypeNames) == KORVAN_INSTANCE_TYPE_COUNT, "one name per type");

} // namespace

const char* ec2_instance_type_name(unsigned type) {
    // As type is unsigned, a negative value converted to it becomes huge and gives null too.
    return type < std::size(kInstanceTypeNames) ? kInstanceTypeNames[type] : nullptr;
}

int ec2_instance_type_of(std::string_view name) {
    for (int type = 0; type < KORVAN_INSTANCE_TYPE_COUNT; ++type) {
        if (name == kInstanceTypeNames[type])
            return type;
    }
    return KorvanInstanceTypeUnknown;
}
