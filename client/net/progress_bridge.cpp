// Transfer progress into slot 35, which is also where a cancelled operation
// stops its transfer.
#include "net/request.h"
#include "net/transfer_callbacks.h"

int request_progress(void* context, int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal,
                     int64_t uploadNow) {
    auto* request = static_cast<KorvanRequest*>(context);
    if (request->handlers == nullptr || request->handlers->progress == nullptr)
        return 0;
    // With direction 0 both stay 0, and the handler is still called, so it can stop the transfer.
    int64_t total = 0;
    int64_t now = 0;
    if (request->direction == 1) {
        total = uploadTotal;
        now = uploadNow;
    } else if (request->direction == 2) {
        total = downloadTotal;
        now = downloadNow;
    }
    if (total < 0)
        total = 0;
    // libcurl gives a total of 0 while the size is unknown, so 500 bytes received then are passed
    // on as 0 of 0.
    if (now > total)
        now = total;
    if (now < 0)
        now = 0;
    return request->handlers->progress(total, now, request->task) != 0 ? 1 : 0;
}
