// The parse-state stack every answer parser of the library follows:
//  - a start-element callback first pushes (saving the parent's state),
//    then moves to the child's state;
//  - an end-element callback first acts on the state it leaves, then pops
//    (restoring the parent's state);
//  - state -1 is an element nobody reads: a start element in state -1 (or in
//    a state whose element holds only text) leaves the state unchanged, so a
//    whole unread subtree is skipped.
// A document nested deeper than the stack holds does not get out of step: the push
// that finds the stack full sets state -1, the subtree below it is skipped,
// its end restores the parent's state, and "SAX stack full" is reported
// once per request.
#ifndef KORVAN_NET_SAX_STACK_H
#define KORVAN_NET_SAX_STACK_H

#include "net/request.h"

constexpr int KORVAN_SAX_STATE_UNREAD = -1;

// 0, or KorvanRequestErrorSaxStackFull when 31 states are saved already.
int sax_state_push(KorvanRequest* request);
// 0, or KorvanRequestErrorSaxStackEmpty when no state is saved.
int sax_state_pop(KorvanRequest* request);

#endif
