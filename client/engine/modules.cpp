#include "engine/modules.h"

namespace {

// Each service module adds its registration function here.
constexpr KorvanModule kModules[] = {
    {"none", nullptr},
};

} // namespace

const KorvanModule* library_modules(size_t* count) {
    *count = sizeof kModules / sizeof kModules[0];
    return kModules;
}
