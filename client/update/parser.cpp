/*
 * Reads the service's XML answer as a state machine driven by SAX callbacks. Each start element
 * pushes the current state and looks up the next one; each end element runs the action of the
 * state being left and pops back to the parent's. Text collects in one shared buffer and moves
 * into the answer or the error code when its element ends. The end of Update or Error hands the
 * result to the handler table of the request, so one document can trigger a handler more than
 * once.
 */
#include "update/parser.h"

#include "engine/handlers.h"
#include "engine/messages.h"
#include "net/sax_stack.h"
#include "net/sax_transitions.h"

#include <cstring>
#include <iterator>
#include <new>

namespace {

// A state stands for the element being read. The element name alone is not enough: "Message" leads
// from Update to Message, but from Error to ErrorMessage.
enum UpdateState {
    Document = 0,
    Update = 1,
    Uri = 2,
    Message = 3,
    Policy = 4,
    Error = 5,
    ErrorCode = 6,
    ErrorMessage = 7,
};

// clang-format off
constexpr SaxTransition kTransitions[] = {
    {Document, "Update",       Update},
    {Document, "Error",        Error},
    {Update,   "URI",          Uri},
    {Update,   "Message",      Message},
    {Update,   "UpdatePolicy", Policy},
    {Error,    "Code",         ErrorCode},
    {Error,    "Message",      ErrorMessage},
};
// clang-format on

// Found in constant time; a table with two rows alike does not build.
constexpr SaxTransitionIndex kIndex(kTransitions);
static_assert(kIndex.complete(), "every transition has a slot of its own");

// What the parser builds, in request->item.
struct UpdateParse {
    // Engaged from the start of an Update until its handler has returned.
    std::optional<KorvanUpdateAnswer> answer; // the Update being read
    std::optional<std::string> code;          // the Code of the Error being read
    std::string text;                         // text of the element being read
};

KorvanRequest* asRequest(void* request) {
    return static_cast<KorvanRequest*>(request);
}

UpdateParse* parseOf(KorvanRequest* request) {
    return static_cast<UpdateParse*>(request->item);
}

// States in which child elements are not looked up. ErrorMessage belongs here although its text is
// not kept.
bool holdsOnlyText(int state) {
    return state == Uri || state == Message || state == Policy || state == ErrorCode ||
           state == ErrorMessage;
}

int nextState(int state, const unsigned char* name) {
    return kIndex.next(state, reinterpret_cast<const char*>(name));
}

// A new Update or Error starts from nothing, so no value of an earlier one can leak into it.
void enter(UpdateParse* parse, int state) {
    if (state == Update)
        parse->answer.emplace();
    else if (state == Error)
        parse->code.reset();
    // The buffer is shared: without this, a Message "New" after a URI ending in "/a" would be read
    // with the whole URI in front of it.
    if (holdsOnlyText(state))
        parse->text.clear();
}

// Without a handler in slot 0, as in a download's table, the answer is simply dropped.
void deliverAnswer(KorvanRequest* request, UpdateParse* parse) {
    auto handler = handler_get<KorvanUpdateAnswerHandler>(request->handlers, kUpdateAnswerSlot);
    if (handler && parse->answer)
        handler(&*parse->answer, request->task);
    parse->answer.reset();
}

// The entry is looked up before the code is reset, since the lookup reads the code's own
// characters. An Error without a Code passes null.
void deliverError(KorvanRequest* request, UpdateParse* parse) {
    int entry =
        service_error_entry(KorvanService::Update, parse->code ? parse->code->c_str() : nullptr);
    parse->code.reset();
    if (request->handlers->serviceError)
        request->handlers->serviceError(entry, request->task);
}

// The action of the element whose end was read.
void leave(KorvanRequest* request, UpdateParse* parse) {
    KorvanUpdateAnswer* answer = parse->answer ? &*parse->answer : nullptr;
    switch (request->state) {
    case Uri:
        if (answer)
            answer->uri = parse->text;
        break;
    case Message:
        if (answer)
            answer->message = parse->text;
        break;
    case Policy:
        // The match is exact: "automatic" gives 1, while "Automatic" or a value with surrounding
        // spaces gives 0 and so ends as an offer to the host.
        if (answer)
            answer->automatic = parse->text == "automatic" ? 1 : 0;
        break;
    case ErrorCode:
        parse->code = parse->text;
        break;
    case Update:
        deliverAnswer(request, parse);
        break;
    case Error:
        deliverError(request, parse);
        break;
    default:
        break;
    }
}

} // namespace

int update_parser_install(KorvanRequest* request) {
    // The callbacks are set only once the state exists, because they use request->item without
    // checking it.
    request->item = new (std::nothrow) UpdateParse;
    if (!request->item)
        return KorvanRequestErrorNoMemory;
    request->sax.startElement = update_start_element;
    request->sax.endElement = update_end_element;
    request->sax.characters = update_characters;
    return KorvanRequestErrorNone;
}

// Clearing item makes a second release harmless, since deleting null does nothing.
void update_parser_release(KorvanRequest* request) {
    delete parseOf(request);
    request->item = nullptr;
}

void update_start_element(void* context, const unsigned char* name, const unsigned char**) {
    KorvanRequest* request = asRequest(context);
    // A full stack has set the unread state itself.
    if (sax_state_push(request) != KorvanRequestErrorNone)
        return;
    // The push has already happened, so the matching end element still pops correctly. Inside a
    // text element the state stays as it is and the child's text joins the parent's: "ab<i>c</i>d"
    // in URI is stored as "abc" at the inner end, then overwritten with "abcd" at the outer one.
    if (request->state == KORVAN_SAX_STATE_UNREAD || holdsOnlyText(request->state))
        return;
    request->state = nextState(request->state, name);
    enter(parseOf(request), request->state);
}

void update_end_element(void* context, const unsigned char*) {
    KorvanRequest* request = asRequest(context);
    try {
        leave(request, parseOf(request));
    } catch (const std::bad_alloc&) {
        // The element's text is lost; the parse goes on in step.
    }
    // Popping comes after leave, which needs the state of the ended element, and runs even when
    // leave ran out of memory.
    sax_state_pop(request);
}

// May be called several times for one element, so chunks are appended: "auto" and "matic" together
// make "automatic". The length, not a terminator, bounds each chunk.
void update_characters(void* context, const unsigned char* text, int length) {
    KorvanRequest* request = asRequest(context);
    if (!holdsOnlyText(request->state) || request->state == ErrorMessage)
        return;
    try {
        parseOf(request)->text.append(reinterpret_cast<const char*>(text),
                                      static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
    }
}

// Exposes the same rows and index that the callbacks use, so the table and the lookup cannot drift
// apart.
SaxTransitionTable update_transitions() {
    return {kTransitions, std::size(kTransitions),
            [](int state, const char* element) { return kIndex.next(state, element); }};
}
