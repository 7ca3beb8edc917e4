// Process-wide set-up of the transfer and XML libraries, once before any
// operation thread exists.
#ifndef KORVAN_NET_TRANSPORT_GLOBAL_H
#define KORVAN_NET_TRANSPORT_GLOBAL_H

#include <string>

// Keeps a copy of the User-Agent of every request. KorvanRequestErrorStartFailed
// when libcurl cannot be started.
int transport_global_init(const char* userAgent);
void transport_global_cleanup();
const std::string& transport_user_agent();

#endif
