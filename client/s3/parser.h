// The storage answer parser: one SAX state machine for the six kinds of
// storage documents (bucket list, object listing, location, access control
// policy, logging status, error), installed on every storage exchange. It
// builds one small record per element of interest while the body streams in
// and hands each to its slot of the request's handler table (records.h);
// an error document becomes one message number through slot 36.
//
// The text of an element is gathered whole and read when the element ends,
// so a text split by the parser (chunk borders, entity references) is
// evaluated exactly as if it had come in one piece. Fixed words ("true",
// "EU", permission words, group URIs) are compared exactly.
//
// For listings the parser leaves in the request: truncated (IsTruncated was
// exactly "true"), entryCount (Contents and CommonPrefixes/Prefix elements)
// and greatestKey (the greatest non-empty key or prefix, in byte order).
//
// Elements below a text element, elements no state knows, and known
// elements outside their parents are skipped with their whole subtree.
#ifndef KORVAN_S3_PARSER_H
#define KORVAN_S3_PARSER_H

#include "korvan.h"

#include <cstdint>
#include <optional>
#include <string>

struct S3Owner {
    std::string id;
    std::string displayName;
};

struct S3LoggingTarget {
    std::string bucket;
    std::string prefix;
};

// The element under construction and the text being gathered.
struct S3ParserState {
    std::string text;

    std::string bucketName;
    korvan_time_t creationDate = 0;

    std::string key;
    std::string etag;
    korvan_time_t lastModified = 0;
    uint64_t size = 0;
    std::optional<S3Owner> objectOwner; // the last Owner of the Contents

    S3Owner policyOwner;

    bool granteeIdSeen = false;
    std::optional<std::string> granteeUri;
    S3Owner grantee;
    int permission = -1;

    std::optional<S3LoggingTarget> loggingTarget;

    std::optional<std::string> errorCode;
};

// The libxml2 SAX1 callbacks; ctx is the KorvanRequest, whose item is the
// exchange (s3_exchange_init and its variants set it up).
void s3_start_element(void* request, const unsigned char* name, const unsigned char** attributes);
void s3_end_element(void* request, const unsigned char* name);
void s3_characters(void* request, const unsigned char* text, int length);

struct SaxTransitionTable;
// The (state, element) transitions of the parser and the lookup it makes
// with them (net/sax_transitions.h).
SaxTransitionTable s3_transitions();

#endif
