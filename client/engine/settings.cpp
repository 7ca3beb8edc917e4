/*
 * Keeps one process-wide array of strings, indexed by KorvanSetting, that starts from built-in
 * defaults. The host writes by name: korvan_set_setting finds the row for the name and stores at
 * the index of that row's enum value. Library code reads by enum through library_setting. Reads,
 * writes and resets take the same mutex, and readers get copies, so a later write cannot change a
 * string already handed out.
 */
#include "engine/settings.h"

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace {

struct SettingRow {
    KorvanSetting setting;
    const char* name;
    const char* defaultValue;
};

// Rows are in the order of KorvanSetting.
constexpr SettingRow kSettings[] = {
    {KorvanSetting::S3Endpoint, "S3Endpoint", "s3.amazonaws.com"},
    {KorvanSetting::EC2Endpoint, "EC2Endpoint", "ec2.amazonaws.com"},
    {KorvanSetting::SimpleDBEndpoint, "SimpleDBEndpoint", "sdb.amazonaws.com"},
    {KorvanSetting::UpdateEndpoint, "UpdateEndpoint", ""},
    {KorvanSetting::CABundle, "CABundle", "/etc/ssl/certs/ca-certificates.crt"},
    {KorvanSetting::CustomerServiceEmail, "CustomerServiceEmail", "aws@amazon.com"},
    {KorvanSetting::SignUpAddress, "SignUpAddress", "http://aws.amazon.com/s3"},
};

// An enumerator added without a row at the same position would read another row's value or, past
// the end, an empty string.
constexpr std::size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

struct SettingValues {
    std::mutex mutex;
    std::array<std::string, kSettingCount> values;

    SettingValues() { reset(); }

    // Does not lock: the constructor runs before the object is shared, and reset_library_settings
    // already holds the mutex, which is not recursive.
    void reset() {
        for (std::size_t i = 0; i < kSettingCount; ++i) {
            values[i] = kSettings[i].defaultValue;
        }
    }
};

SettingValues& settingValues() {
    static SettingValues instance;
    return instance;
}

const SettingRow* findSetting(const char* name) {
    for (const SettingRow& row : kSettings) {
        if (std::strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

std::string library_setting(KorvanSetting which) {
    // A negative value wraps to a huge index here, so the one comparison below covers both ends of
    // the range.
    auto index = static_cast<std::size_t>(which);
    if (index >= kSettingCount) {
        return std::string();
    }
    SettingValues& settings = settingValues();
    std::lock_guard<std::mutex> lock(settings.mutex);
    return settings.values[index];
}

void reset_library_settings() {
    SettingValues& settings = settingValues();
    std::lock_guard<std::mutex> lock(settings.mutex);
    settings.reset();
}

extern "C" int korvan_set_setting(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
        return KorvanErrorInvalidArgument;
    }
    const SettingRow* row = findSetting(name);
    if (row == nullptr) {
        return KorvanErrorInvalidArgument;
    }
    // An empty bundle location would leave peers unverified; fall back instead.
    const char* stored = value;
    if (row->setting == KorvanSetting::CABundle && *value == '\0') {
        stored = row->defaultValue;
    }
    SettingValues& settings = settingValues();
    try {
        // The copy is made before the lock is taken, so a failed allocation leaves the old value
        // in place and the lock covers only a move.
        std::string copy(stored);
        std::lock_guard<std::mutex> lock(settings.mutex);
        settings.values[static_cast<std::size_t>(row->setting)] = std::move(copy);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}
