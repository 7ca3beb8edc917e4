/*
 * Runs one request between the client's init and finish, then judges the answer from what finish
 * handed back.
 */
#include "query/call.h"

#include "net/http_method.h"

int query_call(const KorvanQueryClient& client, KorvanRequest* request,
               const KorvanCredentials* credentials, KorvanHandlerTable* handlers,
               KorvanTask* task, QueryParams& params, int direction) {
    int rc = client.init(request, handlers, task);
    if (rc != KorvanRequestErrorNone)
        return rc;
    request_set_direction(request, direction);
    rc = params.result();
    if (rc == KorvanRequestErrorNone)
        rc = query_perform_request(request, credentials, KorvanHttpGet, params.head(),
                                   *client.service);
    std::string documentElement;
    // Reached even when an add failed and nothing was sent, so whatever init set up is torn down
    // on every path after it.
    client.finish(request, &documentElement);
    return query_check_answer(rc, request, params.action(), documentElement);
}
