// One Query request from set-up to teardown, as the compute and database
// clients both run it: their own exchange (parser) and service, the rest
// shared.
#ifndef KORVAN_QUERY_CALL_H
#define KORVAN_QUERY_CALL_H

#include "engine/handlers.h"
#include "net/request.h"
#include "query/params.h"
#include "query/perform.h"

#include <new>
#include <string>

struct KorvanQueryClient {
    // Sets up a request whose answers go to the client's parser.
    int (*init)(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task);
    // Tears it down, handing back the answer's document element.
    void (*finish)(KorvanRequest* request, std::string* documentElement);
    const KorvanQueryService* service;
};

// Sets up the exchange in *request, performs the GET of the parameters (a
// failed add is returned without sending), tears the exchange down and
// checks the answer's document element against the action. What the parser
// left in the request (nextToken, entryCount) can be read afterwards.
int query_call(const KorvanQueryClient& client, KorvanRequest* request,
               const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
               KorvanTask* task, QueryParams& params, int direction);

// The set-up and teardown of a client whose exchange type holds its parser
// state as `parser`, with the document element in parser.documentElement.
template <typename Exchange>
int query_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task,
                        const KorvanSaxCallbacks& callbacks) {
    int rc = request_init_xml(request, handlers, task);
    if (rc != KorvanRequestErrorNone)
        return rc;
    auto* exchange = new (std::nothrow) Exchange;
    if (exchange == nullptr) {
        request_finish_xml(request);
        return KorvanRequestErrorNoMemory;
    }
    request->sax = callbacks;
    request->item = exchange;
    return KorvanRequestErrorNone;
}

template <typename Exchange>
void query_exchange_finish(KorvanRequest* request, std::string* documentElement) {
    // The final parse step may still call handlers, which read the exchange.
    request_finish_xml(request);
    auto* exchange = static_cast<Exchange*>(request->item);
    if (documentElement != nullptr && exchange != nullptr)
        documentElement->swap(exchange->parser.documentElement);
    delete exchange;
    request->item = nullptr;
}

#endif
