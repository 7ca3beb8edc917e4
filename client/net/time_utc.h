// UTC times that several threads may ask for at once, and the ISO 8601 time
// stamps of the services' answers.
#ifndef KORVAN_NET_TIME_UTC_H
#define KORVAN_NET_TIME_UTC_H

#include "korvan.h"

#include <ctime>
#include <string_view>

// Breaks time down as UTC into *out and returns out; null when the time
// cannot be broken down.
std::tm* gmtime_copy(std::time_t time, std::tm* out);

// "2008-05-06T14:07:03.000Z", with or without the fraction and the "Z", read
// as UTC; the fraction is dropped. False, with *time 0, for any other text.
bool time_stamp_parse(std::string_view text, korvan_time_t* time);

#endif
