// What every answer parser's state table shares: the (state, element)
// transitions (net/sax_transitions.h), rows indexed by state, and a guard
// that keeps exceptions out of libxml2.
#ifndef KORVAN_NET_SAX_TABLE_H
#define KORVAN_NET_SAX_TABLE_H

#include "net/request.h"
#include "net/sax_stack.h"
#include "net/sax_transitions.h"

#include <libxml/parser.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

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

// The name of the document element, noted by a start-element callback
// before it pushes (the parser still in state 0 at depth 0).
inline void sax_note_document_element(KorvanRequest* request, std::string& out,
                                      const char* element) {
    if (request->depth == 0 && request->skippedDepth == 0 && request->state == 0)
        sax_guarded(request, [&] { out = element; });
}

// The callbacks of a table whose rows say whether their state gathers text
// (row.text) and name what its start and end do (row.onStart, row.onEnd,
// each called with the request and the parser's own state). Below a text
// element, an element nobody reads and an element the table does not list,
// the whole subtree is unread; a full stack skips the subtree as well.
template <typename Parser, typename Row, std::size_t R, std::size_t T>
void sax_table_start(KorvanRequest* request, Parser* parser, const Row (&rows)[R],
                     const SaxTransitionIndex<T>& transitions, const char* element) {
    if (parser == nullptr)
        return;
    const int parent = request->state;
    if (sax_state_push(request) != KorvanRequestErrorNone)
        return;
    request->state = transitions.next(parent, element);
    const Row* row = sax_row_of(rows, request->state);
    if (row == nullptr)
        return;
    sax_guarded(request, [&] {
        if (row->text)
            parser->text.clear();
        if (row->onStart != nullptr)
            row->onStart(request, *parser);
    });
}

template <typename Parser, typename Row, std::size_t R>
void sax_table_end(KorvanRequest* request, Parser* parser, const Row (&rows)[R]) {
    if (parser == nullptr)
        return;
    const Row* row = sax_row_of(rows, request->state);
    if (row != nullptr && row->onEnd != nullptr)
        sax_guarded(request, [&] { row->onEnd(request, *parser); });
    sax_state_pop(request);
}

// Text of a state that gathers it is appended to parser->text.
template <typename Parser, typename Row, std::size_t R>
void sax_table_characters(KorvanRequest* request, Parser* parser, const Row (&rows)[R],
                          const unsigned char* text, int length) {
    const Row* row = sax_row_of(rows, request->state);
    if (parser == nullptr || row == nullptr || !row->text || length <= 0)
        return;
    sax_guarded(request, [&] {
        parser->text.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    });
}

#endif
