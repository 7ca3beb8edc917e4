/*
 * Binds the shared query exchange to the compute parser, whose state hangs on the request's item
 * pointer and is fed by three callbacks for elements and text.
 */
#include "ec2/exchange.h"

#include "query/call.h"

Ec2Exchange* ec2_exchange_of(KorvanRequest* request) {
    return static_cast<Ec2Exchange*>(request->item);
}

int ec2_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task) {
    return query_exchange_init<Ec2Exchange>(
        request, handlers, task, {ec2_start_element, ec2_end_element, ec2_characters});
}

void ec2_exchange_finish(KorvanRequest* request, std::string* documentElement) {
    query_exchange_finish<Ec2Exchange>(request, documentElement);
}
