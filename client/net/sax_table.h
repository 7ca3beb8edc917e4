// What every answer parser's state table shares: the (state, element)
// transitions, rows indexed by state, and a guard that keeps exceptions out
// of libxml2.
#ifndef KORVAN_NET_SAX_TABLE_H
#define KORVAN_NET_SAX_TABLE_H

#include "net/request.h"
#include "net/sax_stack.h"

#include <libxml/parser.h>

#include <cstddef>
#include <cstring>
#include <new>

struct SaxTransition {
    int state;
    const char* element;
    int next;
};

// The state an element leads to from state; KORVAN_SAX_STATE_UNREAD when the
// table does not list it.
template <std::size_t N>
int sax_next_state(const SaxTransition (&transitions)[N], int state, const char* element) {
    for (const SaxTransition& t : transitions) {
        if (t.state == state && std::strcmp(t.element, element) == 0)
            return t.next;
    }
    return KORVAN_SAX_STATE_UNREAD;
}

// Row i of a state table must describe state i.
template <typename Row, std::size_t N> constexpr bool sax_rows_in_order(const Row (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (rows[i].state != static_cast<int>(i))
            return false;
    }
    return true;
}

// The row of a state; null for the unread state.
template <typename Row, std::size_t N> const Row* sax_row_of(const Row (&rows)[N], int state) {
    return state >= 0 && static_cast<std::size_t>(state) < N ? &rows[state] : nullptr;
}

// The callbacks run inside libxml2: nothing may be thrown through it. Out
// of memory stops the parse.
template <typename Body> void sax_guarded(KorvanRequest* request, Body body) {
    try {
        body();
    } catch (const std::bad_alloc&) {
        if (request->parser != nullptr)
            xmlStopParser(request->parser);
    }
}

#endif
