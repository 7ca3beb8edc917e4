#include "sdb/exchange.h"

#include "query/perform.h"
#include "query/signing.h"

#include <new>

SdbExchange* sdb_exchange_of(KorvanRequest* request) {
    return static_cast<SdbExchange*>(request->item);
}

int sdb_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task) {
    int rc = request_init_xml(request, handlers, task);
    if (rc != KorvanRequestErrorNone)
        return rc;
    auto* exchange = new (std::nothrow) SdbExchange;
    if (exchange == nullptr) {
        request_finish_xml(request);
        return KorvanRequestErrorNoMemory;
    }
    request->sax.startElement = sdb_start_element;
    request->sax.endElement = sdb_end_element;
    request->sax.characters = sdb_characters;
    request->item = exchange;
    return KorvanRequestErrorNone;
}

void sdb_exchange_finish(KorvanRequest* request, std::string* documentElement) {
    request_finish_xml(request);
    SdbExchange* exchange = sdb_exchange_of(request);
    if (documentElement != nullptr && exchange != nullptr)
        documentElement->swap(exchange->parser.documentElement);
    delete exchange;
    request->item = nullptr;
}

int sdb_sign_request(KorvanRequest* request, const KorvanCredentials* credentials,
                     KorvanParam** params) {
    return query_sign_request(request, credentials, params);
}

int sdb_perform_request(KorvanRequest* request, const KorvanCredentials* credentials, int method,
                        KorvanParam** params) {
    return query_perform_request(request, credentials, method, params, kDatabaseQueryService);
}
