/*
 * Ties the shared Query helpers to the database service by supplying its exchange type, three SAX
 * callbacks and service description. Init comes before signing or performing, finish last.
 */
#include "sdb/exchange.h"

#include "query/call.h"
#include "query/perform.h"
#include "query/signing.h"


SdbExchange* sdb_exchange_of(KorvanRequest* request) {
    // An unchecked cast: item must point to an SdbExchange or be null, which comes back as null.
    return static_cast<SdbExchange*>(request->item);
}

int sdb_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task) {
    return query_exchange_init<SdbExchange>(
        request, handlers, task, {sdb_start_element, sdb_end_element, sdb_characters});
}

void sdb_exchange_finish(KorvanRequest* request, std::string* documentElement) {
    query_exchange_finish<SdbExchange>(request, documentElement);
}

int sdb_sign_request(KorvanRequest* request, const KorvanCredentials* credentials,
                     KorvanParam** params) {
    return query_sign_request(request, credentials, params);
}

int sdb_perform_request(KorvanRequest* request, const KorvanCredentials* credentials, int method,
                        KorvanParam** params) {
    return query_perform_request(request, credentials, method, params, kDatabaseQueryService);
}
