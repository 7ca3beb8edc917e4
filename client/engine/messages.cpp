/*
 * Turns error numbers and service code names into the texts shown for them. Four constant tables
 * hold the messages, and in each the position of a row is the error number, so the order of rows
 * is part of the interface. A service's code name is first mapped to an entry by
 * service_error_entry, which searches that service's block alone; service_error_message then
 * builds the text for the entry, joining a library setting to two storage messages. Store and
 * request messages can also serve as printf formats, through the format and vformat functions.
 * Nothing here changes shared state, and an index outside a table yields a fallback text.
 */
#include "engine/messages.h"

#include "engine/settings.h"
#include "store/utf8.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Store and engine errors, by KorvanError.
constexpr const char* kStoreMessages[] = {
    "Success",
    "Failed to allocate memory.",
    "Failed to create new thread.",
    "Failed to initialize mutex.",
    "Failed to lock mutex.",
    "Failed to unlock mutex.",
    "Failed to initialize condition variable.",
    "Failed to wait on condition variable.",
    "Key already present.",
    "Key not found.",
    "Operation specified is not a main operation.",
    "Parent is not a main operation.",
    "Name already present.",
    "Access key already present.",
    "Operation has been cancelled.",
    "A root object was tried to be modified.",
    "Invalid operation type.",
    "Remote request error.",
    "Item not found.",
    "Too many grants.",
    "File/directory path too long.",
    "Failed to open file.",
    "Stat failed.",
    "Failed to open directory.",
    "Values don't match.",
    "Type mismatch.",
    "Failed to get system time.",
    "Invalid argument.",
    "Library not initialized.",
};

// Request-layer errors, by KorvanRequestError.
constexpr const char* kRequestMessages[] = {
    "Success (rarIRA)",
    "Failed to allocate memory. (rarIRA)",
    "Failed to format time string. (rarIRA)",
    "SAX stack full. (rarIRA)",
    "SAX stack empty. (rarIRA)",
    "Failed to URL encode string. (rarIRA)",
    "Failed to start request. (rarIRA)",
    "Failed to initialize request. (rarIRA)",
    "Failed to perform request. (rarIRA)",
    "Abort request. (rarIRA)",
    "Failed to get request response code. (rarIRA)",
    "Request too long. (rarIRA)",
    "The service answered with HTTP status %ld and no message. (rarIRA)",
    "Request timed out: no connection or no data for too long. (rarIRA)",
    "Failed to verify the server's certificate. (rarIRA)",
    "Redirect refused: too many, or from HTTPS to HTTP. (rarIRA)",
    "Header line with a line break or NUL refused. (rarIRA)",
    "A text with control characters or invalid UTF-8 cannot be sent. (rarIRA)",
    "The service answered with a document this request does not expect. (rarIRA)",
    "The service kept sending further pages; the listing was stopped. (rarIRA)",
    "A request argument is out of its range. (rarIRA)",
    "The answer to a change was lost: the change may have been made. (rarIRA)",
};

// Entry 0 is also the fallback that xml_error_message returns for an index out of range, so the
// general text has to stay first.
constexpr const char* kXmlMessages[] = {
    "XML error. (rarIRA)",
    "Fatal XML error. (rarIRA)",
};

// Returned for an index outside the store table. The format functions use it as a format string
// too, so it must hold no percent sign.
constexpr const char* kUnknownStoreMessage = "Unknown error.";
// Carries the same suffix as the rows of the request table, so that a fallback still shows which
// layer it came from. It is used as a format string as well and must stay free of conversions.
constexpr const char* kUnknownRequestMessage = "Unknown error. (rarIRA)";
// Covers only an index outside the whole service table. A code name that a service's block does
// not list gets that block's own unknown-error entry instead.
constexpr const char* kUnknownServiceMessage = "Unknown error.";

// One row of the service table. The row's position is the entry number that service_error_entry
// returns and service_error_message takes.
struct ServiceMessage {
    // Compared byte for byte with the name passed in. It need be unique only within its block:
    // AuthFailure, for example, stands in both the compute and the database block.
    const char* codeName; // null for a block's unknown-error entry and unused entries
    // Must not be null, also in rows without a code name, because service_error_message builds a
    // std::string from it. It is copied as plain text and never used as a format.
    const char* message;
};

// The no-break space U+00A0 in UTF-8, which keeps the words on both sides of it on one line. It
// has to remain a string literal of its own: a hexadecimal escape takes in every hex digit that
// follows, so writing the A0 escape directly before "EBS" would swallow the E and the B. Escapes
// are resolved before adjacent literals are joined, so the split prevents that.
#define NBSP "\xC2\xA0"

// All services share this one table, divided into consecutive blocks whose borders are the
// KORVAN_..._BLOCK_START constants. Adding or removing a row shifts the entries of all later
// blocks, so the constants, the total count and the entry numbers in the comments below have to
// change with it. The first row of a block is never matched by name, so a real code must not be
// put there.
constexpr ServiceMessage kServiceMessages[] = {
    // Update service, entries 0 to 9. Positions 3 to 6 name no code; their
    // entries repeat the unknown-error text so that no index reads as empty.
    {nullptr, "Unknown software management error."},
    {"NoSuchApplication", "Unknown application. Please download the latest version."},
    {"VersionNotAllowed", "Version not allowed. Please try another version."},
    {"VersionTooOld", "Version too old. Please download the latest version."},
    {nullptr, "Unknown software management error."},
    {nullptr, "Unknown software management error."},
    {nullptr, "Unknown software management error."},
    {nullptr, "Unknown software management error."},
    {"CommunicationError", "Communication error. Please try again."},
    {"InternalServerError", "Internal server error. Please try again later."},

    // Storage service, entries 10 to 73.
    {nullptr, "Unknown Amazon S3 error."},
    {"AccessDenied", "Access Denied"},
    {"AccountProblem", "There is a problem with your AWS account that prevents the operation "
                       "from completing successfully."},
    {"AmbiguousGrantByEmailAddress",
     "The e-mail address you provided is associated with more than one account."},
    {"BadDigest", "The Content-MD5 you specified did not match what we received."},
    {"BucketAlreadyExists", "The requested bucket name is not available."},
    {"BucketAlreadyOwnedByYou",
     "Your previous request to create the named bucket succeeded and you already own it."},
    {"BucketNotEmpty", "The bucket you tried to delete is not empty."},
    {"CredentialsNotSupported", "This request does not support credentials."},
    {"CrossLocationLoggingProhibitted",
     "Cross location logging not allowed. Buckets in one geographic location cannot log "
     "information to a bucket in another location."},
    {"EntityTooSmall", "Your proposed upload is smaller than the minimum allowed object size."},
    {"EntityTooLarge", "Your proposed upload exceeds the maximum allowed object size."},
    {"ExpiredToken", "The provided token has expired."},
    {"IncompleteBody",
     "You did not provide the number of bytes specified by the Content-Length HTTP header."},
    {"IncorrectNumberOfFilesInPostRequest", "POST requires exactly one file upload per request."},
    {"InlineDataTooLarge", "Inline data exceeds the maximum allowed size."},
    {"InternalError", "We encountered an internal error; please try again."},
    {"InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist in our records."},
    {"InvalidAddressingHeader", "You must specify the Anonymous role."},
    {"InvalidArgument", "An argument of the request is not valid."},
    {"InvalidBucketName", "The specified bucket name is not valid."},
    {"InvalidDigest", "The Content-MD5 you specified was an invalid."},
    {"InvalidLocationConstraint", "The specified location constraint is not valid."},
    {"InvalidPayer", "All access to this object has been disabled."},
    {"InvalidPolicyDocument",
     "The content of the form does not meet the conditions specified in the policy document."},
    {"InvalidRange", "The requested range cannot be satisfied."},
    {"InvalidSecurity", "The provided security credentials are not valid."},
    {"InvalidSOAPRequest", "The SOAP request body is invalid."},
    {"InvalidStorageClass", "The storage class you specified is not valid."},
    {"InvalidTargetBucketForLogging",
     "The target bucket for logging does not exist, is not owned by you, or does not have the "
     "appropriate grants for the log-delivery group."},
    {"InvalidToken", "The provided token is malformed or otherwise invalid."},
    {"InvalidURI", "Couldn't parse the specified URI."},
    {"KeyTooLong", "Your key is too long."},
    {"MalformedACLError", "The XML you provided was not well-formed or did not validate against "
                          "our published schema."},
    {"MalformedXML", "The XML you provided was not well-formed or did not validate against our "
                     "published schema."},
    {"MaxMessageLengthExceeded", "Your request was too big."},
    {"MaxPostPreDataLengthExceededError",
     "Your POST request fields preceeding the upload file were too large."},
    {"MetadataTooLarge", "Your metadata headers exceed the maximum allowed metadata size."},
    {"MethodNotAllowed", "The specified method is not allowed against this resource."},
    {"MissingAttachment", "A SOAP attachment was expected, but none were found."},
    {"MissingContentLength", "You must provide the Content-Length HTTP header."},
    {"MissingSecurityElement", "The SOAP 1.1 request is missing a security element."},
    {"MissingSecurityHeader", "Your request was missing a required header."},
    {"NoLoggingStatusForKey", "There is no such thing as a logging status sub-resource for a key."},
    {"NoSuchBucket", "The specified bucket does not exist."},
    {"NoSuchKey", "The specified key does not exist."},
    {"NotImplemented", "A header you provided implies functionality that is not implemented."},
    {"NotSignedUp", "Your account is not signed up for the Amazon S3 service. You must sign up "
                    "before you can use Amazon S3."},
    {"OperationAborted", "A conflicting conditional operation is currently in progress against "
                         "this resource; please try again."},
    {"PermanentRedirect", "The bucket you are attempting to access must be addressed using the "
                          "specified endpoint."},
    {"PreconditionFailed", "At least one of the preconditions you specified did not hold."},
    {"Redirect", "Temporary redirect."},
    {"RequestIsNotMultiPartContent",
     "Bucket POST must be of the enclosure-type multipart/form-data."},
    {"RequestTimeout", "Your socket connection to the server was not read from or written to "
                       "within the timeout period."},
    {"RequestTimeTooSkewed",
     "The difference between the request time and the server's time is too large."},
    {"RequestTorrentOfBucketError", "Requesting the torrent file of a bucket is not permitted."},
    {"SignatureDoesNotMatch",
     "The request signature we calculated does not match the signature you provided. Check your "
     "AWS Secret Access Key and signing method. For more information, see Authenticating REST "
     "Requests and Authenticating SOAP Requests for details."},
    {"SlowDown", "Please reduce your request rate."},
    {"TemporaryRedirect", "You are being redirected to the bucket while DNS updates."},
    {"TokenRefreshRequired", "The provided token must be refreshed."},
    {"TooManyBuckets", "You have attempted to create more buckets than allowed."},
    {"UnexpectedContent", "This request does not support content."},
    {"UnresolvableGrantByEmailAddress",
     "The e-mail address you provided does not match any account on record."},
    {"UserKeyMustBeSpecified", "The bucket POST must contain the specified field name."},

    // Compute service, entries 74 to 117.
    {nullptr, "Unknown Amazon EC2 error."},
    {"AddressLimitExceeded", "The limit on the number of elastic IP addresses has been exceeded."},
    {"AttachmentLimitExceeded", "The limit on the number of Amazon" NBSP
                                "EBS volumes attached to one instance has been exceeded."},
    {"AuthFailure", "User not authorized."},
    {"IncorrectState", "Volume is in incorrect state"},
    {"InstanceLimitExceeded", "The limit on the number of running instances has been exceeded."},
    {"InvalidAMIAttributeItemValue", "The value of an image attribute item is not valid."},
    {"InvalidAMIID.Malformed", "The specified image ID is malformed."},
    {"InvalidAMIID.NotFound", "The specified image ID does not exist."},
    {"InvalidAMIID.Unavailable", "The specified image ID is no longer available."},
    {"InvalidAttachment.NotFound", "The volume is not attached to the specified instance."},
    {"InvalidDevice.InUse", "The specified device is already in use on the instance."},
    {"InvalidInstanceID.Malformed", "The specified instance ID is malformed."},
    {"InvalidInstanceID.NotFound", "The specified instance ID does not exist."},
    {"InvalidKeyPair.NotFound", "The specified key pair does not exist."},
    {"InvalidKeyPair.Duplicate", "A key pair with the specified name already exists."},
    {"InvalidGroup.NotFound", "The specified security group does not exist."},
    {"InvalidGroup.Duplicate", "A security group with the specified name already exists."},
    {"InvalidGroup.InUse", "The specified security group is in use by an instance or group."},
    {"InvalidGroup.Reserved", "The specified security group name is reserved."},
    {"InvalidManifest", "The specified image manifest is not valid."},
    {"InvalidParameterValue", "A parameter of the request has a value that is not valid."},
    {"InvalidPermission.Duplicate", "The specified permission already exists."},
    {"InvalidPermission.Malformed", "The specified permission is malformed."},
    {"InvalidReservationID.Malformed", "The specified reservation ID is malformed."},
    {"InvalidReservationID.NotFound", "The specified reservation ID does not exist."},
    {"InvalidParameterCombination",
     "RunInstances was called with minCount and maxCount set to 0 or minCount > maxCount."},
    {"InvalidSnapshotID.Malformed", "The specified snapshot ID is malformed."},
    {"InvalidSnapshotID.NotFound", "The specified snapshot ID does not exist."},
    {"InvalidUserID.Malformed", "The specified user ID is malformed."},
    {"InvalidVolumeID.Malformed", "The specified volume ID is malformed."},
    {"InvalidVolumeID.NotFound", "The specified volume ID does not exist."},
    {"InvalidVolumeID.Duplicate", "The specified volume already exists."},
    {"InvalidVolumeID.ZoneMismatch",
     "The specified volume and instance are in different availability zones."},
    {"InvalidZone.NotFound", "The specified availability zone does not exist."},
    {"NonEBSInstance", "The specified instance does not support Amazon" NBSP "EBS volumes."},
    {"PendingSnapshotLimitExceeded", "The limit on the number of Amazon" NBSP
                                     "EBS snapshots in the pending state has been exceeded."},
    {"SnapshotLimitExceeded",
     "The limit on the number of Amazon" NBSP "EBS snapshots has been exceeded."},
    {"UnknownParameter", "An unknown or unrecognized parameter was supplied."},
    {"VolumeLimitExceeded",
     "The limit on the number of Amazon" NBSP "EBS volumes has been exceeded."},
    {"InternalError", "Internal Error."},
    {"InsufficientAddressCapacity",
     "Not enough addresses are available to satisfy your minimum request."},
    {"InsufficientInstanceCapacity",
     "There is not enough capacity to fulfill your instance request."},
    {"Unavailable", "The server is overloaded and cannot handle the request."},

    // Database service, entries 118 to 156: 118 is not used, the codes are
    // entries 119 to 155 and 156 is the unknown-error entry.
    {nullptr, "Unknown Amazon SimpleDB error."},
    {"AccessFailure", "Access to the resource is denied."},
    {"AuthFailure", "AWS was not able to validate the provided access credentials."},
    {"AuthMissingFailure", "AWS was not able to authenticate the request: access credentials are missing."},
    {"FeatureDeprecated", "The requested feature is deprecated."},
    {"InternalError", "The service encountered an internal error. Please try again."},
    {"InvalidAction", "The action or operation requested is not valid."},
    {"InvalidHTTPAuthHeader", "The HTTP authorization header is bad."},
    {"InvalidHttpRequest", "The HTTP request is not valid."},
    {"InvalidParameterValue", "A parameter of the request has a value that is not valid."},
    {"InvalidNextToken", "The specified next token is not valid."},
    {"InvalidNumberPredicates", "Too many predicates in the query expression."},
    {"InvalidNumberValueTests", "Too many value tests in a predicate of the query expression."},
    {"InvalidParameterCombination", "The parameters of the request cannot be used together."},
    {"InvalidQueryExpression", "The specified query expression is not valid."},
    {"InvalidResponseGroups", "The specified response groups are not valid."},
    {"InvalidService", "The requested service is not valid."},
    {"InvalidSOAPRequest", "The SOAP request is not valid."},
    {"InvalidURI", "The URI of the request is not valid."},
    {"InvalidWSAddressingProperty", "A WS-Addressing parameter of the request is not valid."},
    {"MalformedSOAPSignature", "The SOAP signature is malformed."},
    {"MissingAction", "The request has no action."},
    {"MissingParameter", "A required parameter of the request is missing."},
    {"MissingWSAddressingProperty", "A required WS-Addressing parameter is missing."},
    {"NoSuchDomain", "The specified domain does not exist."},
    {"NoSuchVersion", "The requested version does not exist."},
    {"NotYetImplemented", "The requested feature is not yet implemented."},
    {"NumberDomainsExceeded", "The domain limit was exceeded."},
    {"NumberDomainAttributesExceeded", "Too many attributes in this domain."},
    {"NumberDomainBytesExceeded", "Too many bytes in this domain."},
    {"NumberItemAttributesExceeded", "Too many attributes in this item."},
    {"RequestExpired", "The request has expired: its time stamp is too old."},
    {"RequestTimeout", "A timeout occurred while the request was processed."},
    {"RequestThrottled", "Too many requests are being sent at once. Please try again later."},
    {"ServiceOverload", "The service is overloaded. Please try again later."},
    {"ServiceUnavailable", "The service is currently unavailable. Please try again later."},
    {"UnsupportedHttpVerb", "The HTTP verb of the request is not supported."},
    {"URITooLong", "The URI of the request is too long."},
    {nullptr, "Unknown Amazon SimpleDB error."},
};

#undef NBSP

// A missing or extra row would shift every message after it.
static_assert(std::size(kStoreMessages) == KORVAN_STORE_MESSAGE_COUNT, "store table size");
// The table size equals the constant that request_error_message checks against, so its range check
// is also the bounds check of the array.
static_assert(std::size(kRequestMessages) == KORVAN_REQUEST_MESSAGE_COUNT, "request table size");
// Also guarantees that the fallback kXmlMessages[0] exists as long as the count is above zero.
static_assert(std::size(kXmlMessages) == KORVAN_XML_MESSAGE_COUNT, "XML table size");
// Checks the total only. Two swapped rows, or a row moved from one block to another, leave the
// total unchanged, so the order and the block borders have to be kept by hand.
static_assert(std::size(kServiceMessages) == KORVAN_SERVICE_MESSAGE_COUNT, "service table size");

// Storage messages that end with a setting: before + value + after.
struct JoinedSetting {
    // Has to be spelled exactly as in the storage block of kServiceMessages, since joinedSetting
    // finds the row by comparing the two names.
    const char* codeName;
    // Starts with a space because it is appended directly after the full stop of the table's
    // message.
    const char* before;
    // Only the setting's identifier is kept; its value is fetched when the message is built, which
    // is why the complete text cannot be a constant in the table.
    KorvanSetting setting;
    // Closes the sentence after the value. For AccountProblem the pieces give: table message, "
    // Please contact ... at ", the setting, then a full stop.
    const char* after;
};

// Keyed by code name and not by entry number, so these rows stay right when entries of the service
// table move.
constexpr JoinedSetting kJoinedSettings[] = {
    {"AccountProblem", " Please contact Amazon Web Services customer service at ",
     KorvanSetting::CustomerServiceEmail, "."},
    {"NotSignedUp", " You can sign up at the following address: ", KorvanSetting::SignUpAddress,
     ""},
};

// The part of kServiceMessages that belongs to one service. The search runs from start + 1 up to
// but not including end, because the entry at start is an unknown-error or unused row.
struct Block {
    int start;
    int end;     // one past the last entry
    int unknown; // the entry of a code name that is not listed
};

// Gives the range to search and the fallback entry for a service. With the entry numbers noted in
// the table, Storage gives start 10, end 74 and unknown 10, so the names at 11 to 73 are searched.
Block serviceBlock(KorvanService service) {
    switch (service) {
    case KorvanService::Update:
        // The unknown-error entry of this block is its first one, and the block ends where the
        // storage block starts.
        return {KORVAN_UPDATE_BLOCK_START, KORVAN_STORAGE_BLOCK_START, KORVAN_UPDATE_BLOCK_START};
    case KorvanService::Storage:
        return {KORVAN_STORAGE_BLOCK_START, KORVAN_COMPUTE_BLOCK_START,
                KORVAN_STORAGE_BLOCK_START};
    case KorvanService::Compute:
        return {KORVAN_COMPUTE_BLOCK_START, KORVAN_DATABASE_BLOCK_START,
                KORVAN_COMPUTE_BLOCK_START};
    case KorvanService::Database:
        // This block differs from the others in that its unknown-error entry comes last. That
        // entry therefore serves both as the end and as the fallback: 119 to 155 are searched and
        // 156 is returned when nothing matches. Entry 118 at the start is skipped.
        return {KORVAN_DATABASE_BLOCK_START, KORVAN_DATABASE_UNKNOWN_ENTRY,
                KORVAN_DATABASE_UNKNOWN_ENTRY};
    }
    // Reached only by a value that is none of the enumerators, which the enum type can still hold
    // after a cast. It is treated as the update service. As the switch has no default, compilers
    // that check switches can warn when a new service is added without a case.
    return {KORVAN_UPDATE_BLOCK_START, KORVAN_STORAGE_BLOCK_START, KORVAN_UPDATE_BLOCK_START};
}

// Finds the setting that belongs to a service entry, or returns null when the message is complete
// as it stands. The returned pointer refers to the constant table, so it stays valid and must not
// be freed.
const JoinedSetting* joinedSetting(int index) {
    // Limits the joining to the storage block, so a code of the same name in another service's
    // block would not pick up the storage text. It also keeps the array access below within bounds
    // for a negative or too large index.
    if (index < KORVAN_STORAGE_BLOCK_START || index >= KORVAN_COMPUTE_BLOCK_START) {
        return nullptr;
    }
    const char* codeName = kServiceMessages[index].codeName;
    // The unknown-error entry of the block has no code name, and strcmp must not be given a null
    // pointer.
    if (codeName == nullptr) {
        return nullptr;
    }
    for (const JoinedSetting& joined : kJoinedSettings) {
        if (std::strcmp(joined.codeName, codeName) == 0) {
            return &joined;
        }
    }
    return nullptr;
}

// Expands a printf format in two passes: the first only measures, the second writes into a string
// of exactly that size. The format has to come from the constant tables, and the arguments must
// match its conversions in number and type, since a mismatch is undefined behaviour.
std::string formatMessage(const char* format, va_list arguments) {
    va_list counting;
    // A va_list can be walked only once, so the measuring pass works on a copy and the original
    // stays unread for the writing pass.
    va_copy(counting, arguments);
    int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    // A negative result means vsnprintf could not encode the output. The caller then gets an empty
    // string, as there is no length to allocate.
    if (length < 0) {
        return std::string();
    }
    // The measured length leaves out the terminating NUL that vsnprintf also writes, hence the
    // extra byte. Request message 12 with the status 503 measures 66 bytes, so the buffer gets 67.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    // Uses up the caller's va_list. After this the caller may only call va_end on it.
    std::vsnprintf(&text[0], text.size(), format, arguments);
    // Drops the terminating NUL, which would otherwise count as a character of the string.
    text.resize(static_cast<std::size_t>(length));
    // Applied after the expansion, so that the limit covers the inserted arguments as well as the
    // fixed text.
    utf8_truncate(text, KORVAN_MESSAGE_MAX_BYTES);
    return text;
}

} // namespace

// Returns a pointer to a string literal: it stays valid for the whole run and must not be freed.
// The result is never null, so vformat_store_message can use it as a format without a check.
const char* store_error_message(int index) {
    if (index < 0 || index >= KORVAN_STORE_MESSAGE_COUNT) {
        return kUnknownStoreMessage;
    }
    return kStoreMessages[index];
}

// The result is the raw table text. Entry 12 still contains its %ld here; only the format
// functions replace it with the HTTP status.
const char* request_error_message(int index) {
    if (index < 0 || index >= KORVAN_REQUEST_MESSAGE_COUNT) {
        return kUnknownRequestMessage;
    }
    return kRequestMessages[index];
}

// Unlike the store and request lookups, this one has no separate fallback constant: an index out
// of range, such as -1, reads as the general XML error in entry 0.
const char* xml_error_message(int index) {
    if (index < 0 || index >= KORVAN_XML_MESSAGE_COUNT) {
        return kXmlMessages[0];
    }
    return kXmlMessages[index];
}

// Takes an entry number as service_error_entry returns it. The result is a string of its own and
// not a pointer into the table, because for some entries the text is put together at the time of
// the call.
std::string service_error_message(int index) {
    if (index < 0 || index >= KORVAN_SERVICE_MESSAGE_COUNT) {
        return kUnknownServiceMessage;
    }
    std::string text = kServiceMessages[index].message;
    // The setting is appended as plain text and not passed through a format, so a percent sign in
    // its value is harmless to the result.
    if (const JoinedSetting* joined = joinedSetting(index)) {
        text += joined->before;
        text += library_setting(joined->setting);
        text += joined->after;
    }
    // Comes after the joining, so a long setting value counts towards the limit too, and the end
    // of the joined text is what gets cut.
    utf8_truncate(text, KORVAN_MESSAGE_MAX_BYTES);
    return text;
}

// Maps a service's code name to its entry by a linear, case-sensitive search for the whole name.
// The service is needed because names repeat across blocks: AuthFailure is entry 77 for Compute
// and 120 for Database, while for Storage, which does not list it, the result is the unknown entry
// 10. The result is an entry of the table for any name, so it can go straight to
// service_error_message.
int service_error_entry(KorvanService service, const char* codeName) {
    Block block = serviceBlock(service);
    // An error without a code name is reported as the service's unknown error; the strcmp below
    // could not take the null pointer.
    if (codeName == nullptr) {
        return block.unknown;
    }
    // Begins one past the start because that row carries no code. The first match wins, so a name
    // repeated within one block would leave its later row unreachable.
    for (int entry = block.start + 1; entry < block.end; ++entry) {
        const char* name = kServiceMessages[entry].codeName;
        // Rows without a code name can also stand in the middle of a block, as in the update
        // block, and have to be skipped before the comparison.
        if (name != nullptr && std::strcmp(name, codeName) == 0) {
            return entry;
        }
    }
    return block.unknown;
}

// For callers that have variable arguments of their own to pass on. The va_list is used up by the
// call, and the caller still has to end it. An index out of range formats the fallback text, which
// has no conversions, so the arguments are then ignored.
std::string vformat_store_message(int index, va_list arguments) {
    return formatMessage(store_error_message(index), arguments);
}

// Message 12 is the one request text with a conversion, %ld, so its argument must be passed as a
// long; a plain int would not match. Arguments given with the other messages are ignored.
std::string vformat_request_message(int index, va_list arguments) {
    return formatMessage(request_error_message(index), arguments);
}

// None of the store texts contains a conversion, so extra arguments have no effect as the table
// stands. A conversion added to a row would oblige every caller using that index to pass a
// matching argument.
std::string format_store_message(int index, ...) {
    va_list arguments;
    va_start(arguments, index);
    std::string text = vformat_store_message(index, arguments);
    // Has to run in the same function as va_start, which is why the text is kept in a variable and
    // returned only afterwards.
    va_end(arguments);
    return text;
}

// Example: index 12 with 503L gives "The service answered with HTTP status 503 and no message.
// (rarIRA)". The compiler cannot check the arguments against the format, because the format is
// chosen by the index at run time.
std::string format_request_message(int index, ...) {
    va_list arguments;
    va_start(arguments, index);
    std::string text = vformat_request_message(index, arguments);
    va_end(arguments);
    return text;
}
