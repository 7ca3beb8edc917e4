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

// The digits at text[at], count of them; -1 when one is not a digit.
int digits(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
        if (digit > 9)
            return -1;
        value = value * 10 + static_cast<int>(digit);
    }
    return value;
}

// Days from 1970-01-01 to the date, the month and day counted on past their
// ends as timegm does.
long long days_from_civil(long long year, int month, int day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The service's own form, "YYYY-MM-DDTHH:MM:SS" with two digits to every
// field within the ranges strptime takes, read without strptime (a listing
// reads one per object); false for any other text, which strptime reads.
bool fixed_form(std::string_view text, korvan_time_t* time) {
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || !acceptableRest(text.substr(19)))
        return false;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 61)
        return false;
    *time = static_cast<korvan_time_t>(days_from_civil(year, month, day) * 86400 + hour * 3600 +
                                       minute * 60 + second);
    return true;
}

} // namespace

std::tm* gmtime_copy(std::time_t time, std::tm* out) {
    if (out == nullptr)
        return nullptr;
    return gmtime_r(&time, out);
}

bool time_stamp_parse(std::string_view text, korvan_time_t* time) {
    *time = 0;
    if (fixed_form(text, time))
        return true;
    std::string copy(text);
    std::tm parts{};
    const char* rest = strptime(copy.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (rest == nullptr || !acceptableRest(rest))
        return false;
    *time = static_cast<korvan_time_t>(timegm(&parts));
    return true;
}
