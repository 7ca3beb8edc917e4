// The database answer parser as data: the (state, element) transitions, and
// per state whether it gathers text and what its end does.
#include "sdb/parser.h"

#include "engine/messages.h"
#include "net/sax_stack.h"
#include "net/sax_table.h"
#include "sdb/exchange.h"
#include "sdb/records.h"

#include <libxml/parser.h>

#include <charconv>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// The values from kDocument on double as indices into kStates, so they run without gaps. A new
// state goes before kStateCount and needs its row at the same position there. kUnread has no row.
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
    kErrorResponseNewer = 27, // the error document of the newer Query services
    kStateCount = 28
};


// The same element name can lead to different states depending on its parent. Both error documents
// meet in kError: Response, Errors, Error, Code passes through 18, 19, 21, 22, while
// ErrorResponse, Error, Code passes through 27, 21, 22, so one set of error actions serves both.
constexpr SaxTransition kTransitions[] = {
    {kDocument, "CreateDomainResponse", kCreateDomain},
    {kDocument, "DeleteDomainResponse", kDeleteDomain},
    {kDocument, "ListDomainsResponse", kListDomains},
    {kDocument, "PutAttributesResponse", kPutAttributes},
    {kDocument, "DeleteAttributesResponse", kDeleteAttributes},
    {kDocument, "GetAttributesResponse", kGetAttributes},
    {kDocument, "QueryResponse", kQuery},
    {kDocument, "Response", kErrorResponse},
    {kDocument, "ErrorResponse", kErrorResponseNewer},
    {kErrorResponseNewer, "Error", kError},
    {kErrorResponseNewer, "RequestId", kErrorRequestId},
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

// Found in constant time; a table with two rows alike does not build.
constexpr SaxTransitionIndex kIndex(kTransitions);
static_assert(kIndex.complete(), "every transition has a slot of its own");

using Action = void (*)(KorvanRequest*, SdbParserState&);

// Fn must be the handler type that records.h names for the number; the compiler cannot check the
// pairing. A request without a handler table gives null, so callers have one test to make.
template <typename Fn> Fn slot(const KorvanRequest* request, int number) {
    return request->handlers != nullptr ? handler_get<Fn>(request->handlers, number) : nullptr;
}

// The number the text begins with; 0 when it begins with none.
long double leadingNumber(const std::string& text) {
    // std::from_chars does not skip white space, so it is done here; a text of nothing but blanks
    // counts as 0.
    size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string::npos)
        return 0;
    double value = 0;
    // Reads independently of the locale and stops at the first character that does not fit: " 0.25
    // h" gives 0.25. "abc", "+1" (a leading plus is not accepted) and a value out of range for
    // double all set an error and end as 0.
    auto [next, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    (void)next;
    return error == std::errc() ? value : 0;
}

// Also runs at the root of both error documents. Clearing here makes an absent RequestId or
// BoxUsage read as "" and 0 rather than as a leftover.
void startMetadata(KorvanRequest*, SdbParserState& s) {
    s.requestId.clear();
    s.boxUsage = 0;
}

// Runs when the enclosing element closes, so both fields have been read by then. In an error
// document that is the root, which means the handler hears of the metadata after the errors.
void endMetadata(KorvanRequest* request, SdbParserState& s) {
    if (auto handler = slot<SdbMetadataHandler>(request, KorvanSdbSlotMetadata)) {
        // data() because the record's fields are plain char*; it is null-terminated just as
        // c_str() is.
        KorvanDbResponseMetadata metadata{s.requestId.data(), s.boxUsage};
        handler(&metadata, request->task);
    }
}

// Copied out because text is the one buffer for all gathering states and the next such element
// reuses it.
void endRequestId(KorvanRequest*, SdbParserState& s) {
    s.requestId = s.text;
}

// In the older error document BoxUsage sits inside Error, yet it lands in the same field as that
// of ResponseMetadata. With several errors the last value read is the one reported.
void endBoxUsage(KorvanRequest*, SdbParserState& s) {
    s.boxUsage = leadingNumber(s.text);
}

// The count goes up even when no handler is set, since paged() subtracts it from what the caller
// still wants.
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

// Serves both listings. An empty NextToken leaves "", which ends the paging just as an absent one
// does.
void endNextToken(KorvanRequest* request, SdbParserState& s) {
    request->nextToken = s.text;
}

// Without this an Attribute lacking its Name or Value would be reported with the text of the one
// before it.
void startAttribute(KorvanRequest*, SdbParserState& s) {
    s.name.clear();
    s.value.clear();
}

void endAttribute(KorvanRequest* request, SdbParserState& s) {
    if (auto handler = slot<SdbAttributeHandler>(request, KorvanSdbSlotAttribute)) {
        // replace has a meaning only in requests, so an attribute read from an answer carries
        // false.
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

// Forgets the code of the preceding Error, so that one without a Code is not reported under its
// neighbour's.
void startError(KorvanRequest*, SdbParserState& s) {
    s.errorCode.reset();
}

// An Error without a Code, or with an empty one, is the unknown error.
void endError(KorvanRequest* request, SdbParserState& s) {
    // serviceError is a member of the table itself, not a numbered slot, hence the separate null
    // tests. It is called once per Error element, so a document with two errors makes two calls.
    if (request->handlers == nullptr || request->handlers->serviceError == nullptr)
        return;
    const char* code = s.errorCode && !s.errorCode->empty() ? s.errorCode->c_str() : nullptr;
    request->handlers->serviceError(service_error_entry(KorvanService::Database, code),
                                    request->task);
}

void endErrorCode(KorvanRequest*, SdbParserState& s) {
    s.errorCode = s.text;
}

// What the table-driven callbacks need to know about one state. A null action means the state has
// nothing to do at that point.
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
    {kErrorResponseNewer, false, startMetadata, endMetadata},
};

// Rows are found by position, so both checks are needed: this one catches a missing or extra row,
// the next one rows that are out of order.
static_assert(std::size(kStates) == kStateCount, "one row per state");

static_assert(sax_rows_in_order(kStates), "row i describes state i");

// Null when the request has no exchange attached; the callbacks hand that null on to the table
// functions.
SdbParserState* parserOf(void* request) {
    SdbExchange* exchange = sdb_exchange_of(static_cast<KorvanRequest*>(request));
    return exchange != nullptr ? &exchange->parser : nullptr;
}

} // namespace

void sdb_start_element(void* context, const unsigned char* name, const unsigned char**) {
    auto* request = static_cast<KorvanRequest*>(context);
    SdbParserState* parser = parserOf(context);
    const char* element = reinterpret_cast<const char*>(name);
    // Done apart from the table lookup, so a root element that has no transition is noted as well.
    if (parser != nullptr)
        sax_note_document_element(request, parser->documentElement, element);
    sax_table_start(request, parser, kStates, kIndex, element);
}

void sdb_end_element(void* request, const unsigned char*) {
    sax_table_end(static_cast<KorvanRequest*>(request), parserOf(request), kStates);
}

// libxml2 may deliver the text of one element in several pieces, none of them null-terminated.
// That is why length is passed along and values are read only in the end actions.
void sdb_characters(void* request, const unsigned char* text, int length) {
    sax_table_characters(static_cast<KorvanRequest*>(request), parserOf(request), kStates, text,
                         length);
}

SaxTransitionTable sdb_transitions() {
    // The lambda looks up in the same kIndex the parser uses, so a caller sees the parser's real
    // transitions. kTransitions has static storage, so the returned pointer stays valid.
    return {kTransitions, std::size(kTransitions),
            [](int state, const char* element) { return kIndex.next(state, element); }};
}
