// The two exchanges with the update service: the check (GET of the update
// endpoint + "/" + the application identifier, escaped as one path segment)
// and the installer download. Each reports a failed request itself, with the
// task's activity and userdata, and returns its KorvanRequestError code.
#ifndef KORVAN_UPDATE_REQUESTS_H
#define KORVAN_UPDATE_REQUESTS_H

#include "engine/handlers.h"
#include "net/request.h"

#include <cstdint>

int update_check_request(KorvanHandlerTable* handlers, KorvanTask* task);
// uri must be https (anything else is refused before a connection is made);
// redirects are followed to https only. A body below status 300 goes
// through slot 34 into the task's file; from 300 on it goes to the update
// parser, and one that is no error document of the service fails the
// request with KorvanRequestErrorHttpStatus.
int update_download_request(KorvanHandlerTable* handlers, const char* uri, KorvanTask* task);

// Whether uri may be downloaded from: an "https" URI (scheme case-insensitive).
bool update_download_uri_allowed(const char* uri);

// Request set-up with the update parser (request_init_xml, or
// request_init_file_transfer for the download) and its teardown.
int update_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task);
int update_exchange_init_file(KorvanRequest* request, KorvanHandlerTable* handlers, uint64_t size,
                              KorvanTask* task);
void update_exchange_finish(KorvanRequest* request);

#endif
