/*
 * Writes a time as the HTTP date of request headers and passes time stamps on to the parser in
 * net/time_utc.h.
 */
#include "s3/times.h"

#include "net/time_utc.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

bool s3_format_http_date(korvan_time_t time, std::string& out) {
    std::tm parts{};
    // The range checks protect the indexing of the two name tables, which are used because
    // strftime would follow the locale.
    if (gmtime_copy(static_cast<std::time_t>(time), &parts) == nullptr || parts.tm_wday < 0 ||
        parts.tm_wday > 6 || parts.tm_mon < 0 || parts.tm_mon > 11)
        return false;
    // The format holds four-digit years (and tm_year + 1900 overflows an int
    // for the greatest times).
    const long long year = parts.tm_year + 1900LL;
    // A tm_year of 108 gives 2008, which fits the four digits.
    if (year < 0 || year > 9999)
        return false;
    char text[64];
    int length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                               kDayNames[parts.tm_wday], parts.tm_mday, kMonthNames[parts.tm_mon],
                               static_cast<int>(year), parts.tm_hour, parts.tm_min, parts.tm_sec);
    // snprintf returns the length it needed, so 64 or more means the text was cut. On failure out
    // keeps its old content.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text)
        return false;
    out.assign(text, static_cast<size_t>(length));
    return true;
}

bool s3_parse_time_stamp(std::string_view text, korvan_time_t* time) {
    return time_stamp_parse(text, time);
}
