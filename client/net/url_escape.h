// Percent-escaping for query names and values: every byte but an ASCII
// letter or digit becomes "%XX" (upper-case hex), so "-", ".", "_" and "~"
// are escaped too. libcurl's own escaping leaves those four alone.
#ifndef KORVAN_NET_URL_ESCAPE_H
#define KORVAN_NET_URL_ESCAPE_H

#include <string>
#include <string_view>

// Writes a new malloc'ed text to *out, released with url_escape_free.
// Returns 0, or KorvanRequestErrorUrlEncode with *out null when memory runs
// out (or text is null).
int url_escape(char** out, const char* text);
void url_escape_free(char* text);

// The same escaping appended to a string (throws std::bad_alloc).
void url_escape_append(std::string& out, std::string_view text);

#endif
