/*
 * Funnels compute requests into the shared query call: ec2_call_with turns name and value pairs
 * into parameters and passes them to ec2_call, which supplies the compute exchange's set-up and
 * teardown functions and a request on its own stack.
 */
#include "ec2/call.h"

#include "ec2/exchange.h"
#include "query/call.h"

#include <cstdio>

int ec2_call(const KorvanCredentials* credentials, KorvanHandlerTable* handlers, KorvanTask* task,
             QueryParams& params, int direction) {
    static const KorvanQueryClient kClient = {ec2_exchange_init, ec2_exchange_finish,
                                              &kComputeQueryService};
    KorvanRequest request;
    return query_call(kClient, &request, credentials, handlers, task, params, direction);
}

int ec2_call_with(const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
                  KorvanTask* task, const char* action, std::initializer_list<Ec2Pair> pairs,
                  int direction) {
    QueryParams params(action);
    for (const Ec2Pair& pair : pairs)
        params.add(pair.name, pair.value);
    return ec2_call(credentials, handlers, task, params, direction);
}

std::string ec2_dotted_address(const unsigned char* address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2],
                  address[3]);
    return text;
}
