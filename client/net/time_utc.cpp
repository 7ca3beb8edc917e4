#include "net/time_utc.h"

#include <cctype>
#include <string>

namespace {

// What may follow the seconds: nothing, a fraction, a "Z", or both.
bool acceptableRest(std::string_view rest) {
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        if (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest.front())))
            return false;
        while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front())))
            rest.remove_prefix(1);
    }
    return rest.empty() || rest == "Z";
}

} // namespace

std::tm* gmtime_copy(std::time_t time, std::tm* out) {
    if (out == nullptr)
        return nullptr;
    return gmtime_r(&time, out);
}

bool time_stamp_parse(std::string_view text, korvan_time_t* time) {
    *time = 0;
    std::string copy(text);
    std::tm parts{};
    const char* rest = strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (rest == nullptr || !acceptableRest(rest))
        return false;
    *time = static_cast<korvan_time_t>(timegm(&parts));
    return true;
}
