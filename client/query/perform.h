// Performing one Query request of the compute or database service: the
// service's "Version", signature version 1 (signing.h), the URL and the
// exchange. The two services differ only in their endpoint and version.
#ifndef KORVAN_QUERY_PERFORM_H
#define KORVAN_QUERY_PERFORM_H

#include "engine/settings.h"
#include "engine/task.h"
#include "net/params.h"
#include "net/request.h"

#include <cstddef>
#include <string>

struct KorvanQueryService {
    KorvanSetting endpoint; // host[:port]
    const char* version;    // the API version, sent as "Version"
};

extern const KorvanQueryService kComputeQueryService;  // "2008-05-05"
extern const KorvanQueryService kDatabaseQueryService; // "2007-11-07"

// Query URLs carry every parameter, the Base64 user data of an instance
// launch included: 4096 bytes of user data are 5464 Base64 characters, and
// escaping can triple each, so these URLs get room for 32 KiB (with the NUL).
constexpr std::size_t KORVAN_QUERY_URL_MAX = 32768;

// scheme "://" endpoint "/?" then every parameter in list order as escaped
// name "=" escaped value, joined by "&" (every byte but an ASCII letter or
// digit is escaped). 0, KorvanRequestErrorUrlEncode, or
// KorvanRequestErrorTooLong when it does not fit KORVAN_QUERY_URL_MAX.
int query_request_url(std::string& out, const KorvanCredentials* credentials,
                      const std::string& endpoint, const KorvanParam* params);

// Adds "Version", signs, builds the URL and performs it with http_perform,
// which sends an action that is no read on a connection of its own, once.
// The request's own parser reports error answers through slot 36.
int query_perform_request(KorvanRequest* request, const KorvanCredentials* credentials,
                          int method, KorvanParam** params, const KorvanQueryService& service);

// After an answer below status 300 that the XML parser accepted: the
// document element must be the action's own response element (action +
// "Response"), or an error document ("Response" or the newer
// "ErrorResponse") whose error slot 36 has reported; anything else is
// KorvanRequestErrorUnexpectedAnswer. rc is the
// exchange's result so far and comes back unchanged when it is not 0.
int query_check_answer(int rc, const KorvanRequest* request, const char* action,
                       const std::string& documentElement);

#endif
