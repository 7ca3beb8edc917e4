#include "ec2/call.h"

#include "ec2/exchange.h"
#include "net/http_method.h"
#include "query/perform.h"

#include <cstdio>

int ec2_call(const KorvanCredentials* credentials, KorvanHandlerTable* handlers, KorvanTask* task,
             QueryParams& params, int direction) {
    KorvanRequest request;
    int rc = ec2_exchange_init(&request, handlers, task);
    if (rc != KorvanRequestErrorNone)
        return rc;
    request_set_direction(&request, direction);
    rc = params.result();
    if (rc == KorvanRequestErrorNone)
        rc = query_perform_request(&request, credentials, KorvanHttpGet, params.head(),
                                   kComputeQueryService);
    std::string documentElement;
    ec2_exchange_finish(&request, &documentElement);
    return query_check_answer(rc, &request, params.action(), documentElement);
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
