#include "ec2/exchange.h"

#include <new>

Ec2Exchange* ec2_exchange_of(KorvanRequest* request) {
    return static_cast<Ec2Exchange*>(request->item);
}

int ec2_exchange_init(KorvanRequest* request, KorvanHandlerTable* handlers, KorvanTask* task) {
    int rc = request_init_xml(request, handlers, task);
    if (rc != KorvanRequestErrorNone)
        return rc;
    auto* exchange = new (std::nothrow) Ec2Exchange;
    if (exchange == nullptr) {
        request_finish_xml(request);
        return KorvanRequestErrorNoMemory;
    }
    request->sax.startElement = ec2_start_element;
    request->sax.endElement = ec2_end_element;
    request->sax.characters = ec2_characters;
    request->item = exchange;
    return KorvanRequestErrorNone;
}

void ec2_exchange_finish(KorvanRequest* request, std::string* documentElement) {
    // The final parse step may still call handlers, which read the exchange.
    request_finish_xml(request);
    Ec2Exchange* exchange = ec2_exchange_of(request);
    if (documentElement != nullptr && exchange != nullptr)
        documentElement->swap(exchange->parser.documentElement);
    delete exchange;
    request->item = nullptr;
}
