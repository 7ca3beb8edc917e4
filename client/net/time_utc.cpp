#include "net/time_utc.h"

std::tm* gmtime_copy(std::time_t time, std::tm* out) {
    if (out == nullptr)
        return nullptr;
    return gmtime_r(&time, out);
}
