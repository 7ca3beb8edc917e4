// The database answer parser as data: the (state, element) transitions, and
// per state whether it gathers text and what its end does.
#include "sdb/parser.h"

#include "engine/messages.h"
#include "net/sax_stack.h"
#include "sdb/exchange.h"
#include "sdb/records.h"

#include <libxml/parser.h>

#include <charconv>
#include <cstring>
#include <iterator>
#include <new>

namespace {

enum State : int {
    kUnread = KORVAN_SAX_STATE_UNREAD,
    kDocument = 0,
    kCreateDomain = 1,
    kDeleteDomain = 2,
    kListDomains = 3,
    kListDomainsResult = 4,
    kDomainName = 5,
    kDomainsNextToken = 6,
    kPutAttributes = 7,
    kDeleteAttributes = 8,
    kGetAttributes = 9,
    kGetAttributesResult = 10,
    kAttribute = 11,
    kAttributeName = 12,
    kAttributeValue = 13,
    kQuery = 14,
    kQueryResult = 15,
    kItemName = 16,
    kItemsNextToken = 17,
    kErrorResponse = 18,
    kErrors = 19,
    kErrorRequestId = 20,
    kError = 21,
    kErrorCode = 22,
    kErrorBoxUsage = 23,
    kMetadata = 24,
    kRequestId = 25,
    kBoxUsage = 26,
    kStateCount = 27
};

struct Transition {
    int state;
    const char* element;
    int next;
};

constexpr Transition kTransitions[] = {
    {kDocument, "CreateDomainResponse", kCreateDomain},
    {kDocument, "DeleteDomainResponse", kDeleteDomain},
    {kDocument, "ListDomainsResponse", kListDomains},
    {kDocument, "PutAttributesResponse", kPutAttributes},
    {kDocument, "DeleteAttributesResponse", kDeleteAttributes},
    {kDocument, "GetAttributesResponse", kGetAttributes},
    {kDocument, "QueryResponse", kQuery},
    {kDocument, "Response", kErrorResponse},
    {kCreateDomain, "ResponseMetadata", kMetadata},
    {kDeleteDomain, "ResponseMetadata", kMetadata},
    {kPutAttributes, "ResponseMetadata", kMetadata},
    {kDeleteAttributes, "ResponseMetadata", kMetadata},
    {kListDomains, "ListDomainsResult", kListDomainsResult},
    {kListDomains, "ResponseMetadata", kMetadata},
    {kListDomainsResult, "DomainName", kDomainName},
    {kListDomainsResult, "NextToken", kDomainsNextToken},
    {kGetAttributes, "GetAttributesResult", kGetAttributesResult},
    {kGetAttributes, "ResponseMetadata", kMetadata},
    {kGetAttributesResult, "Attribute", kAttribute},
    {kAttribute, "Name", kAttributeName},
    {kAttribute, "Value", kAttributeValue},
    {kQuery, "QueryResult", kQueryResult},
    {kQuery, "ResponseMetadata", kMetadata},
    {kQueryResult, "ItemName", kItemName},
    {kQueryResult, "NextToken", kItemsNextToken},
    {kErrorResponse, "Errors", kErrors},
    {kErrorResponse, "RequestID", kErrorRequestId},
    {kErrors, "Error", kError},
    {kError, "Code", kErrorCode},
    {kError, "BoxUsage", kErrorBoxUsage},
    {kMetadata, "RequestId", kRequestId},
    {kMetadata, "BoxUsage", kBoxUsage},
};

using Action = void (*)(KorvanRequest*, SdbParserState&);

template <typename Fn> Fn slot(const KorvanRequest* request, int number) {
    return request->handlers != nullptr ? handler_get<Fn>(request->handlers, number) : nullptr;
}

// The number the text begins with; 0 when it begins with none.
long double leadingNumber(const std::string& text) {
    size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string::npos)
        return 0;
    double value = 0;
    auto [next, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    (void)next;
    return error == std::errc() ? value : 0;
}

void startMetadata(KorvanRequest*, SdbParserState& s) {
    s.requestId.clear();
    s.boxUsage = 0;
}

void endMetadata(KorvanRequest* request, SdbParserState& s) {
    if (auto handler = slot<SdbMetadataHandler>(request, KorvanSdbSlotMetadata)) {
        KorvanDbResponseMetadata metadata{s.requestId.data(), s.boxUsage};
        handler(&metadata, request->task);
    }
}

void endRequestId(KorvanRequest*, SdbParserState& s) {
    s.requestId = s.text;
}

void endBoxUsage(KorvanRequest*, SdbParserState& s) {
    s.boxUsage = leadingNumber(s.text);
}

void endDomainName(KorvanRequest* request, SdbParserState& s) {
    ++request->entryCount;
    if (auto handler = slot<SdbTextHandler>(request, KorvanSdbSlotDomain))
        handler(s.text.c_str(), request->task);
}

void endItemName(KorvanRequest* request, SdbParserState& s) {
    ++request->entryCount;
    if (auto handler = slot<SdbTextHandler>(request, KorvanSdbSlotItem))
        handler(s.text.c_str(), request->task);
}

void endNextToken(KorvanRequest* request, SdbParserState& s) {
    request->nextToken = s.text;
}

void startAttribute(KorvanRequest*, SdbParserState& s) {
    s.name.clear();
    s.value.clear();
}

void endAttribute(KorvanRequest* request, SdbParserState& s) {
    if (auto handler = slot<SdbAttributeHandler>(request, KorvanSdbSlotAttribute)) {
        KorvanDbAttribute attribute{s.name.data(), s.value.data(), false};
        handler(&attribute, request->task);
    }
}

void endAttributeName(KorvanRequest*, SdbParserState& s) {
    s.name = s.text;
}

void endAttributeValue(KorvanRequest*, SdbParserState& s) {
    s.value = s.text;
}

void startError(KorvanRequest*, SdbParserState& s) {
    s.errorCode.reset();
}

// An Error without a Code, or with an empty one, is the unknown error.
void endError(KorvanRequest* request, SdbParserState& s) {
    if (request->handlers == nullptr || request->handlers->serviceError == nullptr)
        return;
    const char* code = s.errorCode && !s.errorCode->empty() ? s.errorCode->c_str() : nullptr;
    request->handlers->serviceError(service_error_entry(KorvanService::Database, code),
                                    request->task);
}

void endErrorCode(KorvanRequest*, SdbParserState& s) {
    s.errorCode = s.text;
}

struct StateRow {
    int state;
    bool text; // gathers its character data; children are unread
    Action onStart;
    Action onEnd;
};

// Indexed by state.
constexpr StateRow kStates[] = {
    {kDocument, false, nullptr, nullptr},
    {kCreateDomain, false, nullptr, nullptr},
    {kDeleteDomain, false, nullptr, nullptr},
    {kListDomains, false, nullptr, nullptr},
    {kListDomainsResult, false, nullptr, nullptr},
    {kDomainName, true, nullptr, endDomainName},
    {kDomainsNextToken, true, nullptr, endNextToken},
    {kPutAttributes, false, nullptr, nullptr},
    {kDeleteAttributes, false, nullptr, nullptr},
    {kGetAttributes, false, nullptr, nullptr},
    {kGetAttributesResult, false, nullptr, nullptr},
    {kAttribute, false, startAttribute, endAttribute},
    {kAttributeName, true, nullptr, endAttributeName},
    {kAttributeValue, true, nullptr, endAttributeValue},
    {kQuery, false, nullptr, nullptr},
    {kQueryResult, false, nullptr, nullptr},
    {kItemName, true, nullptr, endItemName},
    {kItemsNextToken, true, nullptr, endNextToken},
    {kErrorResponse, false, startMetadata, endMetadata},
    {kErrors, false, nullptr, nullptr},
    {kErrorRequestId, true, nullptr, endRequestId},
    {kError, false, startError, endError},
    {kErrorCode, true, nullptr, endErrorCode},
    {kErrorBoxUsage, true, nullptr, endBoxUsage},
    {kMetadata, false, startMetadata, endMetadata},
    {kRequestId, true, nullptr, endRequestId},
    {kBoxUsage, true, nullptr, endBoxUsage},
};

static_assert(std::size(kStates) == kStateCount, "one row per state");

constexpr bool rowsInStateOrder() {
    for (int i = 0; i < kStateCount; ++i) {
        if (kStates[i].state != i)
            return false;
    }
    return true;
}
static_assert(rowsInStateOrder(), "row i describes state i");

const StateRow* rowOf(int state) {
    return state >= 0 && state < kStateCount ? &kStates[state] : nullptr;
}

int nextState(int state, const char* element) {
    for (const Transition& t : kTransitions) {
        if (t.state == state && std::strcmp(t.element, element) == 0)
            return t.next;
    }
    return kUnread;
}

template <typename Body> void guarded(KorvanRequest* request, Body body) {
    try {
        body();
    } catch (const std::bad_alloc&) {
        if (request->parser != nullptr)
            xmlStopParser(request->parser);
    }
}

} // namespace

void sdb_start_element(void* context, const unsigned char* name, const unsigned char**) {
    auto* request = static_cast<KorvanRequest*>(context);
    SdbExchange* exchange = sdb_exchange_of(request);
    if (exchange == nullptr)
        return;
    SdbParserState& s = exchange->parser;
    const int parent = request->state;
    const bool atDocument = request->depth == 0 && request->skippedDepth == 0;
    if (sax_state_push(request) != KorvanRequestErrorNone)
        return;
    const char* element = reinterpret_cast<const char*>(name);
    if (atDocument && parent == kDocument)
        guarded(request, [&] { s.documentElement = element; });
    const StateRow* parentRow = rowOf(parent);
    // Below a text element, and below an unread one, everything is unread.
    request->state = parentRow == nullptr || parentRow->text ? kUnread : nextState(parent, element);
    const StateRow* row = rowOf(request->state);
    if (row == nullptr)
        return;
    guarded(request, [&] {
        if (row->text)
            s.text.clear();
        if (row->onStart != nullptr)
            row->onStart(request, s);
    });
}

void sdb_end_element(void* context, const unsigned char*) {
    auto* request = static_cast<KorvanRequest*>(context);
    SdbExchange* exchange = sdb_exchange_of(request);
    if (exchange == nullptr)
        return;
    const StateRow* row = rowOf(request->state);
    if (row != nullptr && row->onEnd != nullptr)
        guarded(request, [&] { row->onEnd(request, exchange->parser); });
    sax_state_pop(request);
}

void sdb_characters(void* context, const unsigned char* text, int length) {
    auto* request = static_cast<KorvanRequest*>(context);
    SdbExchange* exchange = sdb_exchange_of(request);
    const StateRow* row = rowOf(request->state);
    if (exchange == nullptr || row == nullptr || !row->text || length <= 0)
        return;
    guarded(request, [&] {
        exchange->parser.text.append(reinterpret_cast<const char*>(text),
                                     static_cast<size_t>(length));
    });
}
