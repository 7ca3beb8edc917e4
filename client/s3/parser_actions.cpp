// What the storage answer parser does when an element of interest starts
// or ends: records are built from the gathered text and handed to their
// slots when their element ends.
#include "s3/parser_actions.h"

#include "engine/handlers.h"
#include "engine/messages.h"
#include "net/request.h"
#include "s3/names.h"
#include "s3/records.h"
#include "s3/times.h"

#include <charconv>

namespace {

// Fn must be the handler type that belongs to the slot number; nothing here compares the two. Null
// means there is no one to call, and the callers test for it.
template <typename Fn> Fn slot(const KorvanRequest* request, int number) {
    return request->handlers != nullptr ? handler_get<Fn>(request->handlers, number) : nullptr;
}

// A listing entry: counted, and the greatest key so far is the next marker.
void noteEntry(KorvanRequest* request, const std::string& key) {
    // An empty key is counted but cannot become the marker. Keys and prefixes share one maximum,
    // so the order in which they arrive does not matter: "b" followed by "a/" leaves "b" and a
    // count of 2.
    ++request->entryCount;
    if (!key.empty() && (request->greatestKey.empty() || key > request->greatestKey))
        request->greatestKey = key;
}

// A user needs an ID, a group one of the known URIs; anything else (an
// e-mail grantee, another group) is a grantee the handlers skip.
int granteeTypeOf(const S3ParserState& s) {
    // A URI decides alone, even when an ID was seen too: an unknown URI beside an ID gives
    // KORVAN_GRANTEE_UNKNOWN, not a user.
    if (s.granteeUri)
        return s3_grantee_type_of_uri(*s.granteeUri);
    return s.granteeIdSeen ? KorvanGranteeUser : KORVAN_GRANTEE_UNKNOWN;
}

} // namespace

// ---- Bucket list ----

void startBucket(KorvanRequest*, S3ParserState& s) {
    // One state serves all buckets of the list. Without this a bucket lacking a CreationDate would
    // show the date of the one before.
    s.bucketName.clear();
    s.creationDate = 0;
}

void endBucket(KorvanRequest* request, S3ParserState& s) {
    if (auto handler = slot<KorvanS3BucketHandler>(request, KorvanS3SlotBucket)) {
        // The entry points into the parser's own strings, which the next bucket overwrites. A
        // handler must copy what it wants to keep.
        KorvanBucketEntry entry{s.bucketName.data(), s.creationDate};
        handler(&entry, request->task);
    }
}

void endBucketName(KorvanRequest*, S3ParserState& s) {
    s.bucketName = s.text;
}

void endCreationDate(KorvanRequest*, S3ParserState& s) {
    s3_parse_time_stamp(s.text, &s.creationDate);
}

// ---- Object listing ----

void startContents(KorvanRequest*, S3ParserState& s) {
    s.key.clear();
    s.etag.clear();
    s.lastModified = 0;
    s.size = 0;
    // Absent is different from empty: without an Owner element the handler gets a null owner, with
    // an empty one it gets two empty strings.
    s.objectOwner.reset();
}

void endContents(KorvanRequest* request, S3ParserState& s) {
    if (auto handler = slot<KorvanS3ObjectHandler>(request, KorvanS3SlotObject)) {
        // Declared outside the test below because the entry may point to it until the handler has
        // returned.
        KorvanACPOwner owner{};
        if (s.objectOwner)
            owner = {s.objectOwner->id.data(), s.objectOwner->displayName.data()};
        KorvanObjectEntry entry{s.key.data(), s.lastModified, s.etag.data(), s.size,
                                s.objectOwner ? &owner : nullptr};
        handler(&entry, request->task);
    }
    // Outside the handler test, so that count and marker are right even when no object handler is
    // set.
    noteEntry(request, s.key);
}

void endIsTruncated(KorvanRequest* request, S3ParserState& s) {
    // The comparison is exact: "True", "1" or "true" with a blank before it all give 0.
    request->truncated = s.text == "true" ? 1 : 0;
}

void endKey(KorvanRequest*, S3ParserState& s) {
    s.key = s.text;
}

void endLastModified(KorvanRequest*, S3ParserState& s) {
    s3_parse_time_stamp(s.text, &s.lastModified);
}

void endETag(KorvanRequest*, S3ParserState& s) {
    s.etag = s.text;
}

// The decimal digits the text begins with; 0 when there are none or too many.
void endSize(KorvanRequest*, S3ParserState& s) {
    uint64_t size = 0;
    const char* end = s.text.data() + s.text.size();
    // from_chars skips no blanks and takes no sign for an unsigned number. "12ab" gives 12, " 12"
    // and "-5" give 0, and so does 18446744073709551616, which is one more than fits.
    auto [next, error] = std::from_chars(s.text.data(), end, size);
    (void)next;
    s.size = error == std::errc() ? size : 0;
}

// A later Owner of the same entry replaces the earlier one.
void startContentsOwner(KorvanRequest*, S3ParserState& s) {
    s.objectOwner.emplace();
}

void endContentsOwnerId(KorvanRequest*, S3ParserState& s) {
    // Used without a test because this state is reached only below the Owner of a Contents, whose
    // start action has just created the value.
    s.objectOwner->id = s.text;
}

void endContentsOwnerName(KorvanRequest*, S3ParserState& s) {
    s.objectOwner->displayName = s.text;
}

void endPrefix(KorvanRequest* request, S3ParserState& s) {
    // A prefix needs no record: its text is handed over directly and is valid only during the
    // call, as the next text element reuses the buffer.
    if (auto handler = slot<KorvanS3PrefixHandler>(request, KorvanS3SlotPrefix))
        handler(s.text.c_str(), request->task);
    noteEntry(request, s.text);
}

// ---- Location ----

void endLocation(KorvanRequest* request, S3ParserState& s) {
    // Any other text gives 0, an empty constraint included.
    if (auto handler = slot<KorvanS3LocationHandler>(request, KorvanS3SlotLocation))
        handler(s.text == "EU" ? 1 : 0, request->task);
}

// ---- Access control policy ----

void startPolicyOwner(KorvanRequest*, S3ParserState& s) {
    s.policyOwner = S3Owner{};
}

void endPolicyOwner(KorvanRequest* request, S3ParserState& s) {
    if (auto handler = slot<KorvanS3OwnerHandler>(request, KorvanS3SlotOwner)) {
        KorvanACPOwner owner{s.policyOwner.id.data(), s.policyOwner.displayName.data()};
        handler(&owner, request->task);
    }
}

void endPolicyOwnerId(KorvanRequest*, S3ParserState& s) {
    s.policyOwner.id = s.text;
}

void endPolicyOwnerName(KorvanRequest*, S3ParserState& s) {
    s.policyOwner.displayName = s.text;
}

void startGrant(KorvanRequest*, S3ParserState& s) {
    s.granteeIdSeen = false;
    s.granteeUri.reset();
    s.grantee = S3Owner{};
    // A grant without a Permission element is thus reported with the same value as one with an
    // unknown word.
    s.permission = KorvanGrantUnknown;
}

void endGrant(KorvanRequest* request, S3ParserState& s) {
    if (auto handler = slot<KorvanS3GrantHandler>(request, KorvanS3SlotGrant)) {
        KorvanACPOwner grantee{s.grantee.id.data(), s.grantee.displayName.data()};
        const int type = granteeTypeOf(s);
        // Only a user comes with ID and name; for groups and unknown grantees the pointer is null.
        // The grant is handed over even when its type or permission is unknown, so handlers must
        // check both.
        KorvanGrant grant{type == KorvanGranteeUser ? &grantee : nullptr, type, s.permission};
        handler(&grant, request->task);
    }
}

void endPermission(KorvanRequest*, S3ParserState& s) {
    s.permission = s3_permission_of_word(s.text);
}

void endGranteeId(KorvanRequest*, S3ParserState& s) {
    s.grantee.id = s.text;
    // Kept apart from the string so that an empty ID element still makes the grantee a user.
    s.granteeIdSeen = true;
}

void endGranteeName(KorvanRequest*, S3ParserState& s) {
    s.grantee.displayName = s.text;
}

void endGranteeUri(KorvanRequest*, S3ParserState& s) {
    s.granteeUri = s.text;
}

// ---- Logging status ----

void startLogging(KorvanRequest*, S3ParserState& s) {
    s.loggingTarget.reset();
}

void endLogging(KorvanRequest* request, S3ParserState& s) {
    auto handler = slot<KorvanS3LoggingHandler>(request, KorvanS3SlotLogging);
    if (handler == nullptr)
        return;
    if (!s.loggingTarget) {
        // Null tells the handler that logging is off: the status document had no LoggingEnabled
        // element. The handler is called in both cases.
        handler(nullptr, request->task);
        return;
    }
    KorvanLoggingTarget target{s.loggingTarget->bucket.data(), s.loggingTarget->prefix.data()};
    handler(&target, request->task);
}

void startLoggingEnabled(KorvanRequest*, S3ParserState& s) {
    // The mere presence of the element counts as logging being on, even if bucket and prefix stay
    // empty. It also creates the value that the two target actions write to.
    s.loggingTarget.emplace();
}

void endTargetBucket(KorvanRequest*, S3ParserState& s) {
    s.loggingTarget->bucket = s.text;
}

void endTargetPrefix(KorvanRequest*, S3ParserState& s) {
    s.loggingTarget->prefix = s.text;
}

// ---- Error ----

void startError(KorvanRequest*, S3ParserState& s) {
    s.errorCode.reset();
}

void endError(KorvanRequest* request, S3ParserState& s) {
    // The error handler is a member of the table and is not fetched through slot(), so the missing
    // table has to be tested here.
    if (request->handlers == nullptr || request->handlers->serviceError == nullptr)
        return;
    // An error document without a Code passes null, while an empty Code passes an empty string.
    const char* code = s.errorCode ? s.errorCode->c_str() : nullptr;
    request->handlers->serviceError(service_error_entry(KorvanService::Storage, code),
                                    request->task);
}

void endErrorCode(KorvanRequest*, S3ParserState& s) {
    s.errorCode = s.text;
}
