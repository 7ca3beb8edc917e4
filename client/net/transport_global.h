// Process-wide set-up of the transfer and XML libraries, once before any
// operation thread exists.
#ifndef KORVAN_NET_TRANSPORT_GLOBAL_H
#define KORVAN_NET_TRANSPORT_GLOBAL_H

#include <string>

// Starts libcurl with all of its features and libxml2 with external
// entities refused, and keeps a copy of the User-Agent of every request.
// KorvanRequestErrorStartFailed when libcurl cannot be started.
int transport_global_init(const char* userAgent);
// libcurl clean-up, then the User-Agent copy is dropped.
void transport_global_cleanup();
const std::string& transport_user_agent();

// How long a transfer may take to connect, and how long it may go without
// a single byte moving, before it ends with KorvanRequestErrorTimedOut.
struct KorvanTransportTimeouts {
    long connectSeconds;
    long stallSeconds;
};
KorvanTransportTimeouts transport_timeouts();
// Internal: tests shorten the time-outs; read by every later request_init.
void transport_set_timeouts(KorvanTransportTimeouts timeouts);

#endif
