// A UTC breakdown of a time that several threads may ask for at once.
#ifndef KORVAN_NET_TIME_UTC_H
#define KORVAN_NET_TIME_UTC_H

#include <ctime>

// Breaks time down as UTC into *out and returns out; null when the time
// cannot be broken down.
std::tm* gmtime_copy(std::time_t time, std::tm* out);

#endif
