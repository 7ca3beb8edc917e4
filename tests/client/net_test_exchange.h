// Test helpers of the transport suites: a small answer parser that follows
// the parse-state protocol, and one request with its handler table, task and
// file, whose handlers record what they receive.
#ifndef KORVAN_TESTS_CLIENT_NET_TEST_EXCHANGE_H
#define KORVAN_TESTS_CLIENT_NET_TEST_EXCHANGE_H

#include "engine/handlers.h"
#include "engine/messages.h"
#include "engine/operation.h"
#include "net/request.h"
#include "net/sax_stack.h"
#include "net/transfer_callbacks.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace korvan::test {

// What the test parser saw: "<name a=v>", "text:...", "</name>" in order
// (text coalesced between tags), the <Code> of every <Error> (also delivered
// through slot 36) and the <v> values directly under <r>.
struct ParsedAnswer {
    // Character data reaches testCharacters in pieces of any length and becomes one "text:" event
    // at the next tag, so the list does not depend on how the body was cut.
    std::vector<std::string> events;
    std::vector<std::string> codes;
    std::vector<std::string> values;
    // Character data since the last tag. Both tag callbacks clear it once they have used it.
    std::string text;
};

enum TestParseState {
    kStart = 0,
    kError = 1,
    kCode = 2, // text only
    kRoot = 3,
    kValue = 4, // text only
    kChain = 5,
};

struct TestTransition {
    int from;
    const char* element;
    int to;
};

// No row leaves kChain except into itself, so a <v> inside <a> becomes unread and its text is not
// collected in values: <r><a><v>1</v></a><v>2</v></r> gives just "2".
constexpr TestTransition kTestTransitions[] = {
    {kStart, "Error", kError}, {kError, "Code", kCode}, {kStart, "r", kRoot},
    {kRoot, "v", kValue},      {kRoot, "a", kChain},    {kChain, "a", kChain},
};

// An unread state is kept for the whole subtree, since no row may match below an unknown element.
// The text states also keep themselves, so a child of <v> is still in kValue and its end tag adds
// its own entry to values.
inline int testNextState(int state, const char* element) {
    if (state == KORVAN_SAX_STATE_UNREAD || state == kCode || state == kValue)
        return state;
    for (const TestTransition& t : kTestTransitions) {
        if (t.from == state && std::strcmp(t.element, element) == 0)
            return t.to;
    }
    return KORVAN_SAX_STATE_UNREAD;
}

// Valid once item points to a ParsedAnswer, which the TestExchange constructor arranges before the
// first piece is fed.
inline ParsedAnswer* parsedOf(void* request) {
    return static_cast<ParsedAnswer*>(static_cast<KorvanRequest*>(request)->item);
}

// Leaves text in place on purpose: testEndElement still needs it for codes and values after the
// event is written, so the callers clear it themselves.
inline void flushText(ParsedAnswer* parsed) {
    if (!parsed->text.empty())
        parsed->events.push_back("text:" + parsed->text);
}

inline void testStartElement(void* context, const unsigned char* name,
                             const unsigned char** attributes) {
    auto* request = static_cast<KorvanRequest*>(context);
    ParsedAnswer* parsed = parsedOf(context);
    flushText(parsed);
    parsed->text.clear();
    std::string event = std::string("<") + reinterpret_cast<const char*>(name);
    // The array holds name and value pairs and ends with a null name. The pointer itself may be
    // null for an element without attributes.
    for (int i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2) {
        event += std::string(" ") + reinterpret_cast<const char*>(attributes[i]) + "=" +
                 reinterpret_cast<const char*>(attributes[i + 1]);
    }
    parsed->events.push_back(event + ">");
    // The push must come before the state changes, because it saves the parent's state for the
    // matching pop. On a full stack the push sets the state to unread, and testNextState then
    // keeps it that way.
    sax_state_push(request);
    request->state = testNextState(request->state, reinterpret_cast<const char*>(name));
}

inline void testEndElement(void* context, const unsigned char* name) {
    auto* request = static_cast<KorvanRequest*>(context);
    ParsedAnswer* parsed = parsedOf(context);
    flushText(parsed);
    parsed->events.push_back(std::string("</") + reinterpret_cast<const char*>(name) + ">");
    // The state is still that of the element being closed, because the pop comes last. Popping
    // earlier would test the parent's state and lose the value.
    if (request->state == kCode) {
        parsed->codes.push_back(parsed->text);
        if (request->handlers->serviceError != nullptr)
            request->handlers->serviceError(
                service_error_entry(KorvanService::Storage, parsed->text.c_str()), request->task);
    } else if (request->state == kValue) {
        parsed->values.push_back(parsed->text);
    }
    parsed->text.clear();
    sax_state_pop(request);
}

// The text is not NUL-terminated, so length decides where it ends.
inline void testCharacters(void* context, const unsigned char* text, int length) {
    parsedOf(context)->text.append(reinterpret_cast<const char*>(text),
                                   static_cast<size_t>(length));
}

enum class BodyKind {
    Xml,    // request_init_xml: every body is parsed
    Memory, // request_init_upload_memory
    File,   // request_init_file_transfer through the task's file
};

// The request, its task and the parser callbacks hold pointers to members of this object, and
// userdata points to the object itself. It must therefore stay at one address, which is why
// copying is deleted.
class TestExchange {
  public:
    // uploadBody is the memory body, or the content of the task's file for a
    // file transfer (declared with its size unless declaredSize is given).
    explicit TestExchange(BodyKind kind, std::string uploadBody = "",
                          uint64_t declaredSize = UINT64_MAX)
        : upload(std::move(uploadBody)) {
        // Handlers not assigned below stay null, and testEndElement checks serviceError for null
        // before calling it.
        std::memset(&handlers, 0, sizeof handlers);
        handlers.readFile = operation_read_file;
        handlers.writeFile = countedWrite;
        handlers.progress = recordProgress;
        handlers.serviceError = recordServiceError;
        handlers.xmlError = recordXmlError;
        task.userdata = this;
        task.file = std::tmpfile();
        if (kind == BodyKind::File && !upload.empty()) {
            std::fwrite(upload.data(), 1, upload.size(), task.file);
            // Writing leaves the position at the end of the file; without the rewind an upload
            // would start reading there and find nothing.
            std::rewind(task.file);
        }
        // UINT64_MAX means "not given". A body of "hello" declares 5 bytes; passing 10 declares 10
        // while the content stays at 5.
        const uint64_t size = declaredSize != UINT64_MAX ? declaredSize : upload.size();
        switch (kind) {
        case BodyKind::Xml:
            initResult = request_init_xml(&request, &handlers, &task);
            break;
        case BodyKind::Memory:
            // The pointer is taken from the member upload, which lives as long as the exchange,
            // and not from the moved-from argument. An empty body is passed as null.
            initResult = request_init_upload_memory(
                &request, &handlers, upload.empty() ? nullptr : upload.data(), size, &task);
            break;
        case BodyKind::File:
            initResult = request_init_file_transfer(&request, &handlers, size, &task);
            break;
        }
        // Set after the init call, so these callbacks and this item are in force whatever that
        // call leaves in the request.
        request.sax = {testStartElement, testEndElement, testCharacters};
        request.item = &parsed;
    }
    ~TestExchange() {
        // The request is torn down while the task's file is still open; the file is closed
        // afterwards.
        finish();
        if (task.file != nullptr)
            std::fclose(task.file);
        task.file = nullptr;
    }
    TestExchange(const TestExchange&) = delete;
    TestExchange& operator=(const TestExchange&) = delete;

    // http_perform, then teardown (the parse ends there).
    int perform(int method, const std::string& url) {
        int rc = http_perform(&request, method, url.c_str());
        // Read before finish(), because the teardown comes next and the pointer is not to be
        // relied on after it.
        parserCreated = request.parser != nullptr;
        finish();
        return rc;
    }
    // Tests, perform() and the destructor all call this; the flag lets request_finish_xml run a
    // single time.
    void finish() {
        if (!finished)
            request_finish_xml(&request);
        finished = true;
    }
    // Feeds a body straight into the parser in pieces of the given size.
    void feed(const std::string& body, size_t piece) {
        // A 13-byte body in pieces of 5 goes in as 5, 5 and 3 bytes. The piece size must not be 0,
        // or the loop would not advance. The result of each call is ignored, so feeding goes on
        // after a parser error.
        for (size_t at = 0; at < body.size(); at += piece) {
            std::string chunk = body.substr(at, piece);
            request_feed_parser(chunk.data(), 1, chunk.size(), &request);
        }
    }
    std::string fileContent() const {
        std::string content;
        // A stream that was just written needs a flush or a reposition before it may be read. The
        // read leaves the position at the end of the file.
        std::fflush(task.file);
        std::rewind(task.file);
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, task.file)) > 0)
            content.append(buffer, got);
        return content;
    }

    KorvanHandlerTable handlers;
    KorvanTask task;
    KorvanRequest request;
    ParsedAnswer parsed;
    std::string upload;
    // The constructor does not assert on this; a test that cares about the init result checks it.
    int initResult = -1;
    bool parserCreated = false;
    bool finished = false;

    std::vector<std::pair<int64_t, int64_t>> progress;
    int abortAtProgressCall = -1; // 1-based; -1 never
    int serviceErrors = 0;
    std::vector<int> xmlErrorKinds;
    // Counts calls of the write handler, not bytes.
    size_t fileWrites = 0;

  private:
    // Handlers are plain function pointers without an object, so they find their exchange through
    // the userdata set in the constructor.
    static TestExchange* of(KorvanTask* task) { return static_cast<TestExchange*>(task->userdata); }
    static size_t countedWrite(const char* data, size_t length, KorvanTask* task) {
        ++of(task)->fileWrites;
        return operation_write_file(data, length, task);
    }
    static int recordProgress(int64_t total, int64_t done, KorvanTask* task) {
        TestExchange* self = of(task);
        self->progress.emplace_back(total, done);
        // The pair is already stored, so size() is the number of this call: with
        // abortAtProgressCall at 2, the first call returns 0 and the second returns 1.
        return static_cast<int>(self->progress.size()) == self->abortAtProgressCall ? 1 : 0;
    }
    static void recordServiceError(int, KorvanTask* task) { ++of(task)->serviceErrors; }
    static void recordXmlError(int kind, KorvanTask* task) {
        of(task)->xmlErrorKinds.push_back(kind);
    }
};

} // namespace korvan::test

#endif
