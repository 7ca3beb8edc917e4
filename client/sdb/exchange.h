// Set-up, performing and teardown of database exchanges. Every answer,
// whatever its status, goes to the database answer parser.
#ifndef KORVAN_SDB_EXCHANGE_H
#define KORVAN_SDB_EXCHANGE_H

#include "engine/handlers.h"
#include "net/params.h"
#include "net/request.h"
#include "sdb/parser.h"

#include <string>

struct SdbExchange {
    SdbParserState parser;
};

SdbExchange* sdb_exchange_of(KorvanRequest* request);

// 0, KorvanRequestErrorInitFailed or KorvanRequestErrorNoMemory; on failure
// nothing is left to tear down.
int sdb_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task);
// Ends the parse (handlers may still be called) and frees the parser's
// state; documentElement, when given, receives the answer's document
// element ("" when there was none).
void sdb_exchange_finish(KorvanRequest* request, std::string* documentElement = nullptr);

// Signature version 1, exactly as the compute service signs (query/signing.h).
int sdb_sign_request(KorvanRequest* request, const KorvanCredentials* credentials,
                     KorvanParam** params);
// Adds "Version" = "2007-11-07", signs, builds the URL on the
// "SimpleDBEndpoint" setting and performs the request.
int sdb_perform_request(KorvanRequest* request, const KorvanCredentials* credentials, int method,
                        KorvanParam** params);

#endif
