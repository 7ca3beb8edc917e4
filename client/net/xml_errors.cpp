// Parser errors reach slot 37 once per request: a broken body raises one
// message, not one per libxml2 error.
#include "net/request.h"
#include "net/transfer_callbacks.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace {

void deliverXmlError(void* context, int kind) {
    auto* request = static_cast<KorvanRequest*>(context);
    if (request == nullptr || request->xmlErrorReported)
        return;
    request->xmlErrorReported = true;
    request->xmlErrorKind = kind;
    if (request->handlers != nullptr && request->handlers->xmlError != nullptr)
        request->handlers->xmlError(kind, request->task);
}

// libxml2 sends fatal errors through the error callback as well; the level
// of the error it has just recorded tells them apart.
int kindOfLastError(const KorvanRequest* request) {
    if (request == nullptr || request->parser == nullptr)
        return 0;
    const xmlError* error = xmlCtxtGetLastError(request->parser);
    return error != nullptr && error->level == XML_ERR_FATAL ? 1 : 0;
}

} // namespace

void request_xml_error(void* context, const char*, ...) {
    deliverXmlError(context, kindOfLastError(static_cast<KorvanRequest*>(context)));
}

void request_xml_fatal_error(void* context, const char*, ...) {
    deliverXmlError(context, 1);
}

void request_parse_result(KorvanRequest* request, int result) {
    // Recoverable errors (an undeclared entity) leave the parser going.
    if (result == XML_ERR_OK && (request->parser == nullptr || !request->parser->disableSAX))
        return;
    request->parseFailed = true;
    // The answer is cut off here: nothing after the error reaches a handler.
    if (request->parser != nullptr)
        xmlStopParser(request->parser);
    deliverXmlError(request, 1);
}
