// The two time texts of the storage protocol: HTTP dates in request headers
// and the ISO 8601 time stamps of answers. Both are UTC.
#ifndef KORVAN_S3_TIMES_H
#define KORVAN_S3_TIMES_H

#include "korvan.h"

#include <string>
#include <string_view>

// "Tue, 06 May 2008 14:07:03 GMT", English names whatever the locale.
// False when the time cannot be broken down.
bool s3_format_http_date(korvan_time_t time, std::string& out);

// "2008-05-06T14:07:03.000Z", with or without the fraction and the "Z";
// the fraction is dropped. False, with *time 0, for any other text.
bool s3_parse_time_stamp(std::string_view text, korvan_time_t* time);

#endif
