// The start and end actions of the storage answer parser's states
// (parser.cpp holds the table that names them). Each gets the request and
// the parser's state; end actions of text states read state.text.
#ifndef KORVAN_S3_PARSER_ACTIONS_H
#define KORVAN_S3_PARSER_ACTIONS_H

#include "net/request.h"
#include "s3/parser.h"

// The pattern for all records: the start action empties the fields, the end actions of the
// children fill them, and the end action of the record hands them over. A new field has to be
// reset at the start as well, or it leaks into the next record.
void startBucket(KorvanRequest* request, S3ParserState& state);
void endBucket(KorvanRequest* request, S3ParserState& state);
void endBucketName(KorvanRequest* request, S3ParserState& state);
void endCreationDate(KorvanRequest* request, S3ParserState& state);
void startContents(KorvanRequest* request, S3ParserState& state);
void endContents(KorvanRequest* request, S3ParserState& state);
void endIsTruncated(KorvanRequest* request, S3ParserState& state);
void endKey(KorvanRequest* request, S3ParserState& state);
void endLastModified(KorvanRequest* request, S3ParserState& state);
void endETag(KorvanRequest* request, S3ParserState& state);
void endSize(KorvanRequest* request, S3ParserState& state);
// Must run before the two owner actions below it, which write into the value it creates.
void startContentsOwner(KorvanRequest* request, S3ParserState& state);
void endContentsOwnerId(KorvanRequest* request, S3ParserState& state);
void endContentsOwnerName(KorvanRequest* request, S3ParserState& state);
// Complete in itself: it reads the gathered text and needs no start action.
void endPrefix(KorvanRequest* request, S3ParserState& state);
void endLocation(KorvanRequest* request, S3ParserState& state);
void startPolicyOwner(KorvanRequest* request, S3ParserState& state);
void endPolicyOwner(KorvanRequest* request, S3ParserState& state);
void endPolicyOwnerId(KorvanRequest* request, S3ParserState& state);
void endPolicyOwnerName(KorvanRequest* request, S3ParserState& state);
// Resets everything endGrant reads, so the order of Grantee and Permission within a grant does not
// matter.
void startGrant(KorvanRequest* request, S3ParserState& state);
void endGrant(KorvanRequest* request, S3ParserState& state);
void endPermission(KorvanRequest* request, S3ParserState& state);
void endGranteeId(KorvanRequest* request, S3ParserState& state);
void endGranteeName(KorvanRequest* request, S3ParserState& state);
void endGranteeUri(KorvanRequest* request, S3ParserState& state);
void startLogging(KorvanRequest* request, S3ParserState& state);
void endLogging(KorvanRequest* request, S3ParserState& state);
// Runs between startLogging, which removes the target, and the two target actions, which need one.
void startLoggingEnabled(KorvanRequest* request, S3ParserState& state);
void endTargetBucket(KorvanRequest* request, S3ParserState& state);
void endTargetPrefix(KorvanRequest* request, S3ParserState& state);
void startError(KorvanRequest* request, S3ParserState& state);
void endError(KorvanRequest* request, S3ParserState& state);
// Only stores the code; endError does the reporting once the whole element has been read.
void endErrorCode(KorvanRequest* request, S3ParserState& state);

#endif
