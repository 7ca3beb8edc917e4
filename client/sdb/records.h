// The records of the database service (SimpleDB, API "2007-11-07") that
// cross between its request functions and their callers, and the handler
// slots that carry them. Nothing in the library calls this client yet.
//
// What the parser hands to a slot belongs to it and lives only for the
// call: a handler copies what it keeps. Texts are UTF-8 and never null (an
// element that was absent reads as "").
#ifndef KORVAN_SDB_RECORDS_H
#define KORVAN_SDB_RECORDS_H

#include "engine/task.h"

// One attribute of an item: given to PutAttributes and DeleteAttributes,
// read from a GetAttributes answer.
struct KorvanDbAttribute {
    char* name;
    char* value;
    bool replace; // PutAttributes only: replace the attribute's values
};

struct KorvanDbResponseMetadata {
    char* requestId;
    long double boxUsage; // machine hours the request used
};

// Response handler slots of the database service (KorvanHandlerTable::response).
enum KorvanSdbSlot {
    KorvanSdbSlotMetadata = 29,  // SdbMetadataHandler: ResponseMetadata, or an error's Response
    KorvanSdbSlotDomain = 30,    // SdbTextHandler: each DomainName of a listing
    KorvanSdbSlotAttribute = 31, // SdbAttributeHandler: each Attribute of an item
    KorvanSdbSlotItem = 32       // SdbTextHandler: each ItemName of a query
};

using SdbMetadataHandler = void (*)(const KorvanDbResponseMetadata* metadata, KorvanTask* task);
using SdbTextHandler = void (*)(const char* text, KorvanTask* task);
using SdbAttributeHandler = void (*)(const KorvanDbAttribute* attribute, KorvanTask* task);

#endif
