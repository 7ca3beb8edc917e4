// The database answer parser: one SAX state machine over the seven answers
// of the database service and its error documents ("Response" / "Errors" /
// "Error", and the newer "ErrorResponse" / "Error"). The text of an element
// is gathered whole and read when the element ends. For the paging request
// functions it leaves in the request: nextToken (the last NextToken, "" when
// none) and entryCount (DomainName and ItemName elements).
#ifndef KORVAN_SDB_PARSER_H
#define KORVAN_SDB_PARSER_H

#include <optional>
#include <string>

struct SdbParserState {
    std::string text;
    std::string documentElement;
    std::string requestId;
    long double boxUsage = 0;
    std::string name, value;          // of an Attribute
    std::optional<std::string> errorCode;
};

void sdb_start_element(void* request, const unsigned char* name, const unsigned char** attributes);
void sdb_end_element(void* request, const unsigned char* name);
void sdb_characters(void* request, const unsigned char* text, int length);

struct SaxTransitionTable;
// The (state, element) transitions of the parser and the lookup it makes
// with them (net/sax_transitions.h).
SaxTransitionTable sdb_transitions();

#endif
