/*
 * Saves and restores parse states in two modes: through the array while it has room, and by
 * counting open elements in skippedDepth below a full stack, so pushes and pops stay paired.
 */
#include "net/sax_stack.h"

#include "engine/report.h"

namespace {

void reportStackFull(KorvanRequest* request) {
    if (request->stackFullReported || request->task == nullptr)
        return;
    request->stackFullReported = true;
    request->task->reported = 1;
    report_request_error(KorvanRequestErrorSaxStackFull, request->task->activityId,
                         request->task->userdata);
}

} // namespace

int sax_state_push(KorvanRequest* request) {
    if (request->skippedDepth > 0) {
        ++request->skippedDepth;
        return KorvanRequestErrorSaxStackFull;
    }
    // With 31 states saved, the next element starts a skip at skippedDepth 1; its child makes it
    // 2, and two pops bring it to 0 and restore skippedState.
    if (request->depth >= KORVAN_SAX_STACK_USED) {
        request->skippedDepth = 1;
        request->skippedState = request->state;
        request->state = KORVAN_SAX_STATE_UNREAD;
        reportStackFull(request);
        return KorvanRequestErrorSaxStackFull;
    }
    request->stack[request->depth++] = request->state;
    return KorvanRequestErrorNone;
}

int sax_state_pop(KorvanRequest* request) {
    if (request->skippedDepth > 0) {
        if (--request->skippedDepth == 0)
            request->state = request->skippedState;
        return KorvanRequestErrorNone;
    }
    // An unmatched pop leaves the state unchanged.
    if (request->depth < 1)
        return KorvanRequestErrorSaxStackEmpty;
    request->state = request->stack[--request->depth];
    return KorvanRequestErrorNone;
}
