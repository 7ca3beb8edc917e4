// The storage answer parser as data: the (state, element) transitions and,
// per state, whether it gathers text and what its start and end do.
#include "s3/parser.h"

#include "net/request.h"
#include "net/sax_stack.h"
#include "net/sax_table.h"
#include "s3/exchange.h"
#include "s3/parser_actions.h"

#include <libxml/parser.h>

#include <cstring>
#include <iterator>
#include <new>

namespace {

// The values are the row numbers of kStates, so a new state needs a row at the same position and a
// higher kStateCount. A state stands for an element below a certain parent: "ID" leads to
// kContentsOwnerId, kPolicyOwnerId or kGranteeId depending on where it is met. kUnread has no row
// of its own.
enum State : int {
    kUnread = KORVAN_SAX_STATE_UNREAD,
    // The state before the root element. Its six transitions are the document kinds; any other
    // root leads to kUnread, and no action runs for that document.
    kDocument = 0,
    kAllBuckets = 1,
    kBuckets = 2,
    kBucket = 3,
    kBucketName = 4,
    kCreationDate = 5,
    kListBucket = 6,
    kContents = 7,
    kCommonPrefixes = 8,
    kIsTruncated = 9,
    kKey = 10,
    kLastModified = 11,
    kETag = 12,
    kSize = 13,
    kContentsOwner = 14,
    kPrefix = 15,
    kContentsOwnerId = 16,
    kContentsOwnerName = 17,
    kLocation = 18,
    kPolicy = 19,
    kPolicyOwner = 20,
    kAccessControlList = 21,
    kPolicyOwnerId = 22,
    kPolicyOwnerName = 23,
    kGrant = 24,
    kGrantee = 25,
    kPermission = 26,
    kGranteeId = 27,
    kGranteeName = 28,
    kGranteeUri = 29,
    kLogging = 30,
    kLoggingEnabled = 31,
    kTargetBucket = 32,
    kTargetPrefix = 33,
    kError = 34,
    kErrorCode = 35,
    // The message is a known text element without an end action: its text is gathered and then not
    // used. Only the code decides what is reported.
    kErrorMessage = 36,
    kStateCount = 37
};


// A start element in a state and not listed here leads to kUnread.
constexpr SaxTransition kTransitions[] = {
    {kDocument, "ListAllMyBucketsResult", kAllBuckets},
    {kDocument, "ListBucketResult", kListBucket},
    {kDocument, "LocationConstraint", kLocation},
    {kDocument, "AccessControlPolicy", kPolicy},
    {kDocument, "BucketLoggingStatus", kLogging},
    {kDocument, "Error", kError},
    {kAllBuckets, "Buckets", kBuckets},
    {kBuckets, "Bucket", kBucket},
    {kBucket, "Name", kBucketName},
    {kBucket, "CreationDate", kCreationDate},
    {kListBucket, "Contents", kContents},
    {kListBucket, "CommonPrefixes", kCommonPrefixes},
    {kListBucket, "IsTruncated", kIsTruncated},
    {kContents, "Key", kKey},
    {kContents, "LastModified", kLastModified},
    {kContents, "ETag", kETag},
    {kContents, "Size", kSize},
    {kContents, "Owner", kContentsOwner},
    {kCommonPrefixes, "Prefix", kPrefix},
    {kContentsOwner, "ID", kContentsOwnerId},
    {kContentsOwner, "DisplayName", kContentsOwnerName},
    {kPolicy, "Owner", kPolicyOwner},
    {kPolicy, "AccessControlList", kAccessControlList},
    {kPolicyOwner, "ID", kPolicyOwnerId},
    {kPolicyOwner, "DisplayName", kPolicyOwnerName},
    {kAccessControlList, "Grant", kGrant},
    {kGrant, "Grantee", kGrantee},
    {kGrant, "Permission", kPermission},
    {kGrantee, "ID", kGranteeId},
    {kGrantee, "DisplayName", kGranteeName},
    {kGrantee, "URI", kGranteeUri},
    {kLogging, "LoggingEnabled", kLoggingEnabled},
    {kLoggingEnabled, "TargetBucket", kTargetBucket},
    {kLoggingEnabled, "TargetPrefix", kTargetPrefix},
    {kError, "Code", kErrorCode},
    {kError, "Message", kErrorMessage},
};

// Found in constant time; a table with two rows alike does not build.
constexpr SaxTransitionIndex kIndex(kTransitions);
// Evaluated by the compiler, so a transition added without a free slot stops the build.
static_assert(kIndex.complete(), "every transition has a slot of its own");

using Action = void (*)(KorvanRequest*, S3ParserState&);

// What the table functions need to know of a state; a null action means nothing is to be done. For
// an object listing the path is kDocument, kListBucket, kContents (startContents empties the
// record), kKey (its text is gathered, and endKey copies it into the record), and back at the end
// of Contents endContents hands the record out.
struct StateRow {
    int state;
    bool text; // gathers its character data; children are unread
    Action onStart;
    Action onEnd;
};

// Indexed by state.
constexpr StateRow kStates[] = {
    {kDocument, false, nullptr, nullptr},
    {kAllBuckets, false, nullptr, nullptr},
    {kBuckets, false, nullptr, nullptr},
    {kBucket, false, startBucket, endBucket},
    {kBucketName, true, nullptr, endBucketName},
    {kCreationDate, true, nullptr, endCreationDate},
    {kListBucket, false, nullptr, nullptr},
    {kContents, false, startContents, endContents},
    {kCommonPrefixes, false, nullptr, nullptr},
    {kIsTruncated, true, nullptr, endIsTruncated},
    {kKey, true, nullptr, endKey},
    {kLastModified, true, nullptr, endLastModified},
    {kETag, true, nullptr, endETag},
    {kSize, true, nullptr, endSize},
    {kContentsOwner, false, startContentsOwner, nullptr},
    {kPrefix, true, nullptr, endPrefix},
    {kContentsOwnerId, true, nullptr, endContentsOwnerId},
    {kContentsOwnerName, true, nullptr, endContentsOwnerName},
    {kLocation, true, nullptr, endLocation},
    {kPolicy, false, nullptr, nullptr},
    {kPolicyOwner, false, startPolicyOwner, endPolicyOwner},
    {kAccessControlList, false, nullptr, nullptr},
    {kPolicyOwnerId, true, nullptr, endPolicyOwnerId},
    {kPolicyOwnerName, true, nullptr, endPolicyOwnerName},
    {kGrant, false, startGrant, endGrant},
    {kGrantee, false, nullptr, nullptr},
    {kPermission, true, nullptr, endPermission},
    {kGranteeId, true, nullptr, endGranteeId},
    {kGranteeName, true, nullptr, endGranteeName},
    {kGranteeUri, true, nullptr, endGranteeUri},
    {kLogging, false, startLogging, endLogging},
    {kLoggingEnabled, false, startLoggingEnabled, nullptr},
    {kTargetBucket, true, nullptr, endTargetBucket},
    {kTargetPrefix, true, nullptr, endTargetPrefix},
    {kError, false, startError, endError},
    {kErrorCode, true, nullptr, endErrorCode},
    {kErrorMessage, true, nullptr, nullptr},
};

// Catches a state added without a row, or a row without a state.
static_assert(std::size(kStates) == kStateCount, "one row per state");

// The count alone would not notice two rows exchanged: with kKey's row at place 11, the end of
// LastModified would run endKey.
static_assert(sax_rows_in_order(kStates), "row i describes state i");

// Finds the parser state through the request's exchange, since libxml2 passes the callbacks only
// the one context pointer. It is null when the request has no exchange, and the callbacks hand
// that on as it is.
S3ParserState* parserOf(void* request) {
    S3Exchange* exchange = s3_exchange_of(static_cast<KorvanRequest*>(request));
    return exchange != nullptr ? &exchange->parser : nullptr;
}

} // namespace

// Attributes are not looked at, so the xsi:type of a Grantee plays no part; the kind of grantee
// follows from its ID and URI children. The SAX1 name includes any namespace prefix, so an element
// written "x:Key" does not match "Key".
void s3_start_element(void* request, const unsigned char* name, const unsigned char**) {
    sax_table_start(static_cast<KorvanRequest*>(request), parserOf(request), kStates, kIndex,
                    reinterpret_cast<const char*>(name));
}

// The name is not needed: which state is being left follows from what the start calls recorded, so
// neither a comparison nor kIndex is involved.
void s3_end_element(void* request, const unsigned char*) {
    sax_table_end(static_cast<KorvanRequest*>(request), parserOf(request), kStates);
}

// libxml2 does not end the text with a zero byte, so the length has to travel with it. One element
// may bring several calls.
void s3_characters(void* request, const unsigned char* text, int length) {
    sax_table_characters(static_cast<KorvanRequest*>(request), parserOf(request), kStates, text,
                         length);
}

// The function in the result captures nothing and goes through kIndex, so whoever uses it gets the
// very lookup that s3_start_element makes. The rows have static storage and stay valid for the
// whole run.
SaxTransitionTable s3_transitions() {
    return {kTransitions, std::size(kTransitions),
            [](int state, const char* element) { return kIndex.next(state, element); }};
}
