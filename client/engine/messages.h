// The library's message tables: store and engine errors (KorvanError),
// request-layer errors (KorvanRequestError), XML parser errors and the error
// codes of the update, storage and compute services. Every lookup takes the
// table index with the language index already added; only language 0 exists.
// An index outside a table yields a safe text, never a read out of bounds.
#ifndef KORVAN_ENGINE_MESSAGES_H
#define KORVAN_ENGINE_MESSAGES_H

#include "korvan.h"

#include <cstdarg>
#include <cstddef>
#include <string>

// A delivered message holds at most this many bytes (plus the NUL).
constexpr std::size_t KORVAN_MESSAGE_MAX_BYTES = 1023;

constexpr int KORVAN_STORE_MESSAGE_COUNT = 29;   // KorvanError 0 to 28
constexpr int KORVAN_REQUEST_MESSAGE_COUNT = 22; // KorvanRequestError 0 to 21
constexpr int KORVAN_XML_MESSAGE_COUNT = 2;      // 0 error, 1 fatal error

// The service table: one block per service, each opened by the service's
// unknown-error entry; code name position i of a block is entry start + 1 + i.
// The database block is the exception: its codes are entries 119 to 155 and
// its unknown-error entry is 156 (entry 118 repeats that text).
enum class KorvanService { Update, Storage, Compute, Database };
constexpr int KORVAN_UPDATE_BLOCK_START = 0;
constexpr int KORVAN_STORAGE_BLOCK_START = 10;
constexpr int KORVAN_COMPUTE_BLOCK_START = 74;
constexpr int KORVAN_DATABASE_BLOCK_START = 118;
constexpr int KORVAN_DATABASE_UNKNOWN_ENTRY = 156;
constexpr int KORVAN_SERVICE_MESSAGE_COUNT = 157;

const char* store_error_message(int index);
const char* request_error_message(int index);
const char* xml_error_message(int index);

// The service message at index, cut to KORVAN_MESSAGE_MAX_BYTES. Two storage
// messages end with a library setting (the customer service address, the
// sign-up page), which is joined in as plain text, never as a format.
std::string service_error_message(int index);

// The entry of a service's error code name from an error answer: an exact,
// case-sensitive match in table order, or the block's unknown-error entry
// when the name is not listed (or null).
int service_error_entry(KorvanService service, const char* codeName);

// The store or request message at index, formatted with the further printf
// arguments and cut to KORVAN_MESSAGE_MAX_BYTES at a character boundary. Only
// the tables' own texts are used as formats; pass strings through
// text_or_empty() so that no null reaches a %s.
std::string format_store_message(int index, ...);
std::string format_request_message(int index, ...);
std::string vformat_store_message(int index, va_list arguments);
std::string vformat_request_message(int index, va_list arguments);

inline const char* text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

#endif
