// Set-up and teardown of compute exchanges: every answer, whatever its
// status, goes to the compute answer parser.
//
//   KorvanRequest request;
//   ec2_exchange_init(&request, handlers, task)
//   query_perform_request(&request, credentials, KorvanHttpGet, &params,
//                         kComputeQueryService)                  (once)
//   ec2_exchange_finish(&request)                                (always)
#ifndef KORVAN_EC2_EXCHANGE_H
#define KORVAN_EC2_EXCHANGE_H

#include "ec2/parser.h"
#include "engine/handlers.h"
#include "net/request.h"

#include <string>

struct Ec2Exchange {
    Ec2ParserState parser;
};

Ec2Exchange* ec2_exchange_of(KorvanRequest* request);

// 0, KorvanRequestErrorInitFailed or KorvanRequestErrorNoMemory; on failure
// nothing is left to tear down.
int ec2_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task);
// Ends the parse (a document cut short is reported through slot 37 here;
// handlers may still be called), then frees the parser's state, private key
// text wiped. documentElement, when given, receives the name of the
// answer's document element ("" when there was none).
void ec2_exchange_finish(KorvanRequest* request, std::string* documentElement = nullptr);

#endif
