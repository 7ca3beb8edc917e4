/*
 * Holds the fixed table of built-in modules and one optional extra module, handing out pointers
 * without calling any registration function itself.
 */
#include "engine/modules.h"

#include "ec2ops/operations.h"
#include "s3ops/storage.h"
#include "update/operations.h"

namespace {

// Each service module adds its registration function here.
constexpr KorvanModule kModules[] = {
    {"update", register_update_operations},
    {"storage", register_storage_operations},
    {"compute", register_compute_operations},
    {"none", nullptr},
};

// Not owned: the pointer is kept as given, so the module must outlive its use here.
const KorvanModule* extraModule = nullptr;

} // namespace

void library_set_extra_module(const KorvanModule* module) {
    extraModule = module;
}

const KorvanModule* library_extra_module() {
    return extraModule;
}

// The count is 4, as it includes the last row, whose registerOperations is null.
const KorvanModule* library_modules(size_t* count) {
    *count = sizeof kModules / sizeof kModules[0];
    return kModules;
}
