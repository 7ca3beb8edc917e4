// The update service's answer: an Update (where the installer is, a text for
// the user, the update policy) or an Error naming its code. Text of an
// element is gathered over every chunk and evaluated at the element's end.
#ifndef KORVAN_UPDATE_PARSER_H
#define KORVAN_UPDATE_PARSER_H

#include "engine/task.h"
#include "net/request.h"

#include <optional>
#include <string>

struct KorvanUpdateAnswer {
    std::optional<std::string> uri; // absent when the Update had no URI element
    std::optional<std::string> message;
    int automatic = 0; // 1 when the update policy is "automatic"
};

// Handler slot 0: an Update element ended. The answer belongs to the parser
// and is freed when the handler returns.
constexpr int kUpdateAnswerSlot = 0;
using KorvanUpdateAnswerHandler = void (*)(KorvanUpdateAnswer* answer, KorvanTask* task);

// Installs the parser on a request just set up (request_init_xml or a
// variant); its state lives in request->item until update_parser_release.
// 0 or KorvanRequestErrorNoMemory.
int update_parser_install(KorvanRequest* request);
void update_parser_release(KorvanRequest* request);

// The SAX callbacks; each is given the request.
void update_start_element(void* request, const unsigned char* name,
                          const unsigned char** attributes);
void update_end_element(void* request, const unsigned char* name);
void update_characters(void* request, const unsigned char* text, int length);

struct SaxTransitionTable;
// The (state, element) transitions of the parser and the lookup it makes
// with them (net/sax_transitions.h).
SaxTransitionTable update_transitions();

#endif
