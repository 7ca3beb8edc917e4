// The libcurl and libxml2 callbacks of a request, each given the request as
// its data. Internal to the transport; tests call them directly.
#ifndef KORVAN_NET_TRANSFER_CALLBACKS_H
#define KORVAN_NET_TRANSFER_CALLBACKS_H

#include <cstddef>
#include <cstdint>

struct KorvanRequest;

// Body routing (libcurl hands over size * count bytes at a time).
// Every chunk into the push parser; the whole chunk counts as taken (0 when
// the parser cannot be created, which stops the transfer).
size_t request_feed_parser(char* data, size_t size, size_t count, void* request);
// Drops the body below status 300, parses it from 300 on.
size_t request_write_discard(char* data, size_t size, size_t count, void* request);
// Slot 34 below status 300, the parser from 300 on.
size_t request_write_file(char* data, size_t size, size_t count, void* request);
// The next bytes of the memory body; 0 at its end.
size_t request_read_memory(char* buffer, size_t size, size_t count, void* request);
// What slot 33 gives.
size_t request_read_file(char* buffer, size_t size, size_t count, void* request);
// Rewinds the request body (a redirected or retried upload); CURL_SEEKFUNC_*.
int request_seek(void* request, int64_t offset, int origin);

// Progress bridge: the counters of the request's direction, the done count
// clamped to the total, into slot 35; 1 stops the transfer.
int request_progress(void* request, int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                     int64_t uploadNow);

// libxml2 error callbacks: slot 37 once per request, with 1 for a fatal
// error (libxml2 reports fatal errors through the error callback too).
void request_xml_error(void* request, const char* message, ...);
void request_xml_fatal_error(void* request, const char* message, ...);
// What xmlParseChunk returned: a parser that gave up (some of libxml2's
// errors, encoding errors among them, reach only its global error channel)
// is a fatal XML error of the request, and the parse goes no further.
void request_parse_result(KorvanRequest* request, int result);

#endif
