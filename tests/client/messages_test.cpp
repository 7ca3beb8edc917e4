/*
 * Checks the error texts of the library and the UTF-8 cut that keeps them within their size limit.
 * Store, request and XML codes index their tables directly, while a service error takes two steps:
 * service and code name select an entry number, and that number selects the text. Some service
 * texts take in a library setting, which is process-wide state, so the fixture resets the settings
 * around each of its tests. The expected lists are in table order, and their positions are part of
 * what is tested.
 */
#include "engine/messages.h"
#include "engine/settings.h"
#include "store/utf8.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

class MessagesTest : public ::testing::Test {
  protected:
    // Resetting before the test gives it the defaults whatever ran earlier; resetting after it
    // keeps a changed address from reaching tests that do not use this fixture.
    void SetUp() override { reset_library_settings(); }
    void TearDown() override { reset_library_settings(); }
};

// Goes through the entry number as a caller would, so a wrong lookup and a wrong text both show up
// in the message.
std::string messageOf(KorvanService service, const char* codeName) {
    return service_error_message(service_error_entry(service, codeName));
}

// True when text holds no truncated or stray multi-byte sequence.
bool isCompleteUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // The cast matters where char is signed: byte E2 would be negative there and would pass
        // the test for being below 0x80.
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        // Bytes 80 to BF match neither branch, so the length stays 0 and the text is rejected: a
        // continuation byte cannot start a character.
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC0) {
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        }
        // Catches a character cut off at the end, and keeps the loop below inside the text. For
        // the two bytes E2 82 the lead asks for 3 bytes, 0 + 3 is more than 2, and the result is
        // false.
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // Continuation bytes have the form 10xxxxxx, so the top two bits are compared: 82
            // masked with C0 gives 80 and passes, while the letter "a" (61) gives 40 and fails.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The position in the list is the error code, so a text added in the middle shifts the code of
// every text after it.
TEST_F(MessagesTest, StoreTableHoldsEveryCodeText) {
    const char* expected[] = {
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
    // Has to stop the test on a mismatch, because the loop runs to the library's count and would
    // read past the end of a shorter list.
    ASSERT_EQ(std::size(expected), std::size_t(KORVAN_STORE_MESSAGE_COUNT));
    for (int code = 0; code < KORVAN_STORE_MESSAGE_COUNT; ++code) {
        EXPECT_STREQ(store_error_message(code), expected[code]) << "code " << code;
    }
    // The loop ties texts to bare numbers; these two lines tie them to the named codes, so an enum
    // that has moved against the table is noticed. The texts stand at positions 27 and 28.
    EXPECT_STREQ(store_error_message(KorvanErrorInvalidArgument), "Invalid argument.");
    EXPECT_STREQ(store_error_message(KorvanErrorNotInitialized), "Library not initialized.");
}

// The text at position 12 is expected with its %ld still in it: the table hands out the pattern,
// and the status number is not filled in by this lookup.
TEST_F(MessagesTest, RequestAndXmlTablesHoldEveryCodeText) {
    const char* expected[] = {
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
    ASSERT_EQ(std::size(expected), std::size_t(KORVAN_REQUEST_MESSAGE_COUNT));
    for (int code = 0; code < KORVAN_REQUEST_MESSAGE_COUNT; ++code) {
        EXPECT_STREQ(request_error_message(code), expected[code]) << "code " << code;
    }
    // Position 11 in the list, checked through its named code as well.
    EXPECT_STREQ(request_error_message(KorvanRequestErrorTooLong), "Request too long. (rarIRA)");
    EXPECT_STREQ(xml_error_message(0), "XML error. (rarIRA)");
    EXPECT_STREQ(xml_error_message(1), "Fatal XML error. (rarIRA)");
}

// An index with no entry must still give a text that can be shown. Negative values need a check of
// their own, since a test against the table's size alone lets them through.
TEST_F(MessagesTest, IndexesOutsideATableGiveASafeText) {
    for (int index : {-1, INT_MIN, INT_MAX}) {
        EXPECT_STRNE(store_error_message(index), "") << index;
        EXPECT_STRNE(request_error_message(index), "") << index;
        EXPECT_STRNE(xml_error_message(index), "") << index;
        EXPECT_NE(service_error_message(index), "") << index;
        EXPECT_NE(format_store_message(index), "") << index;
    }
    // The count is the first index behind the last entry. INT_MAX would not reveal a bound that is
    // wrong by one; this value does.
    EXPECT_STRNE(store_error_message(KORVAN_STORE_MESSAGE_COUNT), "");
    EXPECT_STRNE(request_error_message(KORVAN_REQUEST_MESSAGE_COUNT), "");
    EXPECT_STRNE(xml_error_message(KORVAN_XML_MESSAGE_COUNT), "");
    EXPECT_NE(service_error_message(KORVAN_SERVICE_MESSAGE_COUNT), "");
}

struct QuotedCase {
    KorvanService service;
    const char* codeName;
    const char* message;
};

// The texts are compared byte for byte, so unusual wording and spelling count too. C2 A0 is a
// no-break space in UTF-8. The literals are split right after it because a hex escape takes in all
// hex digits that follow, and the "E" and "B" of "EBS" would be read as part of the number.
const QuotedCase kQuoted[] = {
    {KorvanService::Update, "NoSuchApplication",
     "Unknown application. Please download the latest version."},
    {KorvanService::Update, "VersionNotAllowed",
     "Version not allowed. Please try another version."},
    {KorvanService::Update, "VersionTooOld",
     "Version too old. Please download the latest version."},
    {KorvanService::Update, "CommunicationError", "Communication error. Please try again."},
    {KorvanService::Update, "InternalServerError",
     "Internal server error. Please try again later."},
    {KorvanService::Storage, "AccessDenied", "Access Denied"},
    {KorvanService::Storage, "CrossLocationLoggingProhibitted",
     "Cross location logging not allowed. Buckets in one geographic location cannot log "
     "information to a bucket in another location."},
    {KorvanService::Storage, "InvalidAddressingHeader", "You must specify the Anonymous role."},
    {KorvanService::Storage, "InvalidDigest", "The Content-MD5 you specified was an invalid."},
    {KorvanService::Storage, "InvalidPayer", "All access to this object has been disabled."},
    {KorvanService::Storage, "MalformedACLError",
     "The XML you provided was not well-formed or did not validate against our published schema."},
    {KorvanService::Storage, "MalformedXML",
     "The XML you provided was not well-formed or did not validate against our published schema."},
    {KorvanService::Storage, "MaxMessageLengthExceeded", "Your request was too big."},
    {KorvanService::Storage, "MaxPostPreDataLengthExceededError",
     "Your POST request fields preceeding the upload file were too large."},
    {KorvanService::Storage, "NoSuchBucket", "The specified bucket does not exist."},
    {KorvanService::Storage, "Redirect", "Temporary redirect."},
    {KorvanService::Storage, "TemporaryRedirect",
     "You are being redirected to the bucket while DNS updates."},
    {KorvanService::Storage, "SignatureDoesNotMatch",
     "The request signature we calculated does not match the signature you provided. Check your "
     "AWS Secret Access Key and signing method. For more information, see Authenticating REST "
     "Requests and Authenticating SOAP Requests for details."},
    {KorvanService::Compute, "AuthFailure", "User not authorized."},
    {KorvanService::Compute, "IncorrectState", "Volume is in incorrect state"},
    {KorvanService::Compute, "InvalidParameterCombination",
     "RunInstances was called with minCount and maxCount set to 0 or minCount > maxCount."},
    {KorvanService::Compute, "AttachmentLimitExceeded",
     "The limit on the number of Amazon\xC2\xA0"
     "EBS volumes attached to one instance has been exceeded."},
    {KorvanService::Compute, "PendingSnapshotLimitExceeded",
     "The limit on the number of Amazon\xC2\xA0"
     "EBS snapshots in the pending state has been exceeded."},
    {KorvanService::Compute, "SnapshotLimitExceeded",
     "The limit on the number of Amazon\xC2\xA0"
     "EBS snapshots has been exceeded."},
    {KorvanService::Compute, "InternalError", "Internal Error."},
    {KorvanService::Compute, "Unavailable",
     "The server is overloaded and cannot handle the request."},
};

TEST_F(MessagesTest, QuotedServiceMessagesAreExact) {
    for (const QuotedCase& c : kQuoted) {
        EXPECT_EQ(messageOf(c.service, c.codeName), c.message) << c.codeName;
    }
}

TEST_F(MessagesTest, EachBlockBeginsWithItsUnknownErrorMessage) {
    // The blocks fill the table without gaps: 0 to 9 for updates, 10 to 73 for storage, 74 to 117
    // for compute and 118 to 156 for the database, which makes 157 entries.
    EXPECT_EQ(KORVAN_SERVICE_MESSAGE_COUNT, 157);
    EXPECT_EQ(service_error_message(0), "Unknown software management error.");
    EXPECT_EQ(service_error_message(10), "Unknown Amazon S3 error.");
    EXPECT_EQ(service_error_message(74), "Unknown Amazon EC2 error.");
    // The database block ends with its unknown error; its unused first
    // entry repeats that text.
    EXPECT_EQ(service_error_message(156), "Unknown Amazon SimpleDB error.");
    EXPECT_EQ(service_error_message(118), "Unknown Amazon SimpleDB error.");
    // The database differs from the other services here: its fallback is the last entry of the
    // block, 156, and not the first, 118. Code that takes the block start as the fallback for each
    // service would break this.
    EXPECT_EQ(service_error_entry(KorvanService::Database, "NoSuchThing"), 156);
    EXPECT_EQ(service_error_entry(KorvanService::Database, nullptr), 156);
    EXPECT_EQ(service_error_entry(KorvanService::Compute, nullptr), 74);
}

// The entry is kept next to the text so that a fallback is shown to be the right entry, not just
// one with the right wording.
struct UnknownCase {
    KorvanService service;
    const char* codeName;
    int entry;
    const char* message;
};

// Names must match in full and in case. A trailing space, a missing last letter, or "InvalidAMIID"
// without its ".NotFound" or similar ending all count as unlisted. Names that belong to another
// service, an empty name and a null name end at the same fallback.
TEST_F(MessagesTest, UnlistedCodeNamesGiveTheServicesUnknownError) {
    const UnknownCase cases[] = {
        {KorvanService::Update, "NoSuchThing", 0, "Unknown software management error."},
        {KorvanService::Update, "versiontooold", 0, "Unknown software management error."},
        {KorvanService::Update, "AccessDenied", 0, "Unknown software management error."},
        {KorvanService::Storage, "nosuchbucket", 10, "Unknown Amazon S3 error."},
        {KorvanService::Storage, "NoSuchBucket ", 10, "Unknown Amazon S3 error."},
        {KorvanService::Storage, "NoSuchBucke", 10, "Unknown Amazon S3 error."},
        {KorvanService::Storage, "AuthFailure", 10, "Unknown Amazon S3 error."},
        {KorvanService::Storage, "", 10, "Unknown Amazon S3 error."},
        {KorvanService::Storage, nullptr, 10, "Unknown Amazon S3 error."},
        {KorvanService::Compute, "NoSuchBucket", 74, "Unknown Amazon EC2 error."},
        {KorvanService::Compute, "InvalidAMIID", 74, "Unknown Amazon EC2 error."},
        {KorvanService::Compute, "authfailure", 74, "Unknown Amazon EC2 error."},
    };
    for (const UnknownCase& c : cases) {
        const char* name = c.codeName != nullptr ? c.codeName : "(null)";
        EXPECT_EQ(service_error_entry(c.service, c.codeName), c.entry) << name;
        EXPECT_EQ(messageOf(c.service, c.codeName), c.message) << name;
    }
}

// The code names of each service in table order: position i is entry start + 1 + i.
// clang-format off
const std::vector<const char*> kStorageCodeNames = {
    "AccessDenied", "AccountProblem", "AmbiguousGrantByEmailAddress", "BadDigest",
    "BucketAlreadyExists", "BucketAlreadyOwnedByYou", "BucketNotEmpty", "CredentialsNotSupported",
    "CrossLocationLoggingProhibitted", "EntityTooSmall", "EntityTooLarge", "ExpiredToken",
    "IncompleteBody", "IncorrectNumberOfFilesInPostRequest", "InlineDataTooLarge", "InternalError",
    "InvalidAccessKeyId", "InvalidAddressingHeader", "InvalidArgument", "InvalidBucketName",
    "InvalidDigest", "InvalidLocationConstraint", "InvalidPayer", "InvalidPolicyDocument",
    "InvalidRange", "InvalidSecurity", "InvalidSOAPRequest", "InvalidStorageClass",
    "InvalidTargetBucketForLogging", "InvalidToken", "InvalidURI", "KeyTooLong",
    "MalformedACLError", "MalformedXML", "MaxMessageLengthExceeded",
    "MaxPostPreDataLengthExceededError", "MetadataTooLarge", "MethodNotAllowed",
    "MissingAttachment", "MissingContentLength", "MissingSecurityElement", "MissingSecurityHeader",
    "NoLoggingStatusForKey", "NoSuchBucket", "NoSuchKey", "NotImplemented", "NotSignedUp",
    "OperationAborted", "PermanentRedirect", "PreconditionFailed", "Redirect",
    "RequestIsNotMultiPartContent", "RequestTimeout", "RequestTimeTooSkewed",
    "RequestTorrentOfBucketError", "SignatureDoesNotMatch", "SlowDown", "TemporaryRedirect",
    "TokenRefreshRequired", "TooManyBuckets", "UnexpectedContent",
    "UnresolvableGrantByEmailAddress", "UserKeyMustBeSpecified"};

// The order is that of the table and not alphabetical: "InvalidKeyPair.NotFound" comes before
// "InvalidKeyPair.Duplicate", and "InternalError" is near the end. Sorting the list would break
// the positions.
const std::vector<const char*> kComputeCodeNames = {
    "AddressLimitExceeded", "AttachmentLimitExceeded", "AuthFailure", "IncorrectState",
    "InstanceLimitExceeded", "InvalidAMIAttributeItemValue", "InvalidAMIID.Malformed",
    "InvalidAMIID.NotFound", "InvalidAMIID.Unavailable", "InvalidAttachment.NotFound",
    "InvalidDevice.InUse", "InvalidInstanceID.Malformed", "InvalidInstanceID.NotFound",
    "InvalidKeyPair.NotFound", "InvalidKeyPair.Duplicate", "InvalidGroup.NotFound",
    "InvalidGroup.Duplicate", "InvalidGroup.InUse", "InvalidGroup.Reserved", "InvalidManifest",
    "InvalidParameterValue", "InvalidPermission.Duplicate", "InvalidPermission.Malformed",
    "InvalidReservationID.Malformed", "InvalidReservationID.NotFound",
    "InvalidParameterCombination", "InvalidSnapshotID.Malformed", "InvalidSnapshotID.NotFound",
    "InvalidUserID.Malformed", "InvalidVolumeID.Malformed", "InvalidVolumeID.NotFound",
    "InvalidVolumeID.Duplicate", "InvalidVolumeID.ZoneMismatch", "InvalidZone.NotFound",
    "NonEBSInstance", "PendingSnapshotLimitExceeded", "SnapshotLimitExceeded", "UnknownParameter",
    "VolumeLimitExceeded", "InternalError", "InsufficientAddressCapacity",
    "InsufficientInstanceCapacity", "Unavailable"};
// clang-format on

const std::vector<const char*> kDatabaseCodeNames = {
    "AccessFailure", "AuthFailure", "AuthMissingFailure", "FeatureDeprecated", "InternalError",
    "InvalidAction", "InvalidHTTPAuthHeader", "InvalidHttpRequest", "InvalidParameterValue",
    "InvalidNextToken", "InvalidNumberPredicates", "InvalidNumberValueTests",
    "InvalidParameterCombination", "InvalidQueryExpression", "InvalidResponseGroups",
    "InvalidService", "InvalidSOAPRequest", "InvalidURI", "InvalidWSAddressingProperty",
    "MalformedSOAPSignature", "MissingAction", "MissingParameter", "MissingWSAddressingProperty",
    "NoSuchDomain", "NoSuchVersion", "NotYetImplemented", "NumberDomainsExceeded",
    "NumberDomainAttributesExceeded", "NumberDomainBytesExceeded",
    "NumberItemAttributesExceeded", "RequestExpired", "RequestTimeout", "RequestThrottled",
    "ServiceOverload", "ServiceUnavailable", "UnsupportedHttpVerb", "URITooLong",
};

// The first entry of a block is not a named code, hence the 1 that is added: in the storage block,
// which starts at 10, "AccessDenied" is entry 11 and "AccountProblem" entry 12. Each text must
// also be non-empty and whole UTF-8, which covers the many texts that are not quoted above.
void expectPositions(KorvanService service, int blockStart, const std::vector<const char*>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        int entry = service_error_entry(service, names[i]);
        EXPECT_EQ(entry, blockStart + 1 + int(i)) << names[i];
        std::string message = service_error_message(entry);
        EXPECT_FALSE(message.empty()) << names[i];
        EXPECT_TRUE(isCompleteUtf8(message)) << names[i];
    }
}

TEST_F(MessagesTest, CodeNamesSelectTheirEntriesInTableOrder) {
    // The sizes are checked first because the loop only sees names that are in the lists: with the
    // last name missing from a list, every remaining position would still fit.
    ASSERT_EQ(kStorageCodeNames.size(), 63u);
    ASSERT_EQ(kComputeCodeNames.size(), 43u);
    expectPositions(KorvanService::Storage, KORVAN_STORAGE_BLOCK_START, kStorageCodeNames);
    expectPositions(KorvanService::Compute, KORVAN_COMPUTE_BLOCK_START, kComputeCodeNames);
    ASSERT_EQ(kDatabaseCodeNames.size(), 37u);
    expectPositions(KorvanService::Database, KORVAN_DATABASE_BLOCK_START, kDatabaseCodeNames);
    // Plain numbers, so that a shift of the block start is noticed even though the loop above
    // would move along with it. "NoSuchDomain" is at index 23, and 118 + 1 + 23 gives 142.
    EXPECT_EQ(service_error_entry(KorvanService::Database, "NoSuchDomain"), 142);
    EXPECT_EQ(service_error_entry(KorvanService::Database, "URITooLong"), 155);
    // A code of one service is not looked up in another's block.
    EXPECT_EQ(service_error_entry(KorvanService::Compute, "NoSuchDomain"), 74);
    // Each block has to end where the next begins: 10 + 1 + 63 is 74, and 74 + 1 + 43 is 118. The
    // database block has one more entry for its closing fallback, so 118 + 1 + 37 + 1 gives 157.
    EXPECT_EQ(KORVAN_STORAGE_BLOCK_START + 1 + 63, KORVAN_COMPUTE_BLOCK_START);
    EXPECT_EQ(KORVAN_COMPUTE_BLOCK_START + 1 + 43, KORVAN_DATABASE_BLOCK_START);
    EXPECT_EQ(KORVAN_DATABASE_BLOCK_START + 1 + 37 + 1, KORVAN_SERVICE_MESSAGE_COUNT);

    // These entries are written out one by one because the named codes are not consecutive: after
    // 3 the next is 8, so the start-plus-index rule used for the other services does not fit.
    struct UpdatePosition {
        const char* codeName;
        int entry;
    };
    const UpdatePosition update[] = {{"NoSuchApplication", 1},
                                     {"VersionNotAllowed", 2},
                                     {"VersionTooOld", 3},
                                     {"CommunicationError", 8},
                                     {"InternalServerError", 9}};
    for (const UpdatePosition& u : update) {
        EXPECT_EQ(service_error_entry(KorvanService::Update, u.codeName), u.entry) << u.codeName;
    }
}

// The name stands in both blocks, at entry 26 for storage and entry 114 for compute, so the
// service has to take part in the lookup.
TEST_F(MessagesTest, SameCodeNameIsLookedUpPerService) {
    EXPECT_EQ(messageOf(KorvanService::Compute, "InternalError"), "Internal Error.");
    EXPECT_NE(messageOf(KorvanService::Storage, "InternalError"), "Internal Error.");
    // The check before this one would also pass with the storage fallback text; this one shows
    // that the name was really found.
    EXPECT_NE(service_error_entry(KorvanService::Storage, "InternalError"),
              KORVAN_STORAGE_BLOCK_START);
}

// Links a code to the setting whose value its message takes in. The fixed opening ends with a
// space, so it must be followed directly by further text.
struct JoinedCase {
    const char* codeName;
    const char* settingName;
    const char* firstSentences;
};

const JoinedCase kJoined[] = {
    {"AccountProblem", "CustomerServiceEmail",
     "There is a problem with your AWS account that prevents the operation from completing "
     "successfully. "},
    {"NotSignedUp", "SignUpAddress",
     "Your account is not signed up for the Amazon S3 service. You must sign up before you can "
     "use Amazon S3. "},
};

TEST_F(MessagesTest, SettingsJoinInAsPlainText) {
    for (const JoinedCase& c : kJoined) {
        // The value holds printf conversions on purpose. If it were used as a format and not as
        // plain text, they would be replaced and the value could not be found unchanged in the
        // message. The code name makes the value different in each round, so a value left from the
        // round before cannot pass.
        const std::string value = std::string("care%s%n%d@") + c.codeName + ".example";
        ASSERT_EQ(korvan_set_setting(c.settingName, value.c_str()), 0);
        std::string message = messageOf(KorvanService::Storage, c.codeName);
        // rfind with position 0 can only match at the very start, so this is a test for a prefix.
        EXPECT_EQ(message.rfind(c.firstSentences, 0), 0u) << message;
        EXPECT_NE(message.find(value), std::string::npos) << message;
    }
}

// Nothing is set here: the values come from the reset in SetUp, so this covers the messages as
// they read before any setting is changed.
TEST_F(MessagesTest, JoinedDefaultsNameTheDefaultAddresses) {
    EXPECT_NE(messageOf(KorvanService::Storage, "AccountProblem")
                  .find(library_setting(KorvanSetting::CustomerServiceEmail)),
              std::string::npos);
    EXPECT_NE(messageOf(KorvanService::Storage, "NotSignedUp").find("http://aws.amazon.com/s3"),
              std::string::npos);
}

TEST_F(MessagesTest, LongJoinedSettingIsCutAtACharacterBoundary) {
    std::string address;
    // 700 characters of 3 bytes make 2100 bytes, so the joined message has to be cut, and a cut
    // inside the address can fall within a character.
    for (int i = 0; i < 700; ++i) {
        address += "\xE2\x82\xAC"; // three bytes each
    }
    ASSERT_EQ(korvan_set_setting("SignUpAddress", address.c_str()), 0);
    std::string message = messageOf(KorvanService::Storage, "NotSignedUp");
    EXPECT_LE(message.size(), KORVAN_MESSAGE_MAX_BYTES);
    // Stepping back from the limit to the start of a split three-byte character gives up at most 2
    // bytes. A message shorter than that would have lost a whole character that still fitted.
    EXPECT_GT(message.size(), KORVAN_MESSAGE_MAX_BYTES - 3);
    EXPECT_TRUE(isCompleteUtf8(message));
}

TEST_F(MessagesTest, FormattedMessagesAreTheTableTexts) {
    EXPECT_EQ(format_store_message(KorvanErrorKeyNotFound), "Key not found.");
    // An additional text that is empty must leave the message as it is, with no separator or space
    // added at the end.
    EXPECT_EQ(format_store_message(KorvanErrorKeyNotFound, text_or_empty(nullptr)),
              "Key not found.");
    EXPECT_EQ(format_request_message(KorvanRequestErrorStartFailed),
              "Failed to start request. (rarIRA)");
    // A code outside the table takes the same fallback as the plain lookup, so both ways give one
    // text for one code.
    EXPECT_EQ(format_request_message(-1), request_error_message(-1));
}

// The limit counts bytes and not characters, so the expected text can be shorter than the limit
// when a character would have been split.
struct TruncateCase {
    const char* name;
    std::string text;
    std::size_t maxBytes;
    std::string expected;
};

// The cut moves back to the start of a character that does not fit whole: "abc" and a euro sign
// make 6 bytes, a limit of 5 holds only two of the sign's three, and "abc" remains. If the first
// character is split, nothing remains. Stray continuation bytes have no start to go back to, so
// there the cut stays at the limit: 8 bytes become 5 and not 0.
TEST(Utf8TruncateTest, CutsAtCharacterBoundaries) {
    const std::string euro = "\xE2\x82\xAC";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const TruncateCase cases[] = {
        {"shorter stays", "abc", 5, "abc"},
        {"exact stays", "abcde", 5, "abcde"},
        {"ascii is cut", "abcdef", 5, "abcde"},
        {"two-byte char split", "abcd\xC3\xA9", 5, "abcd"},
        {"two-byte char kept whole", "abc\xC3\xA9z", 5, "abc\xC3\xA9"},
        {"three-byte after one byte", "abcd" + euro, 5, "abcd"},
        {"three-byte after two bytes", "abc" + euro, 5, "abc"},
        {"three-byte kept whole", "ab" + euro + "z", 5, "ab" + euro},
        {"four-byte after three bytes", "a" + emoji, 4, "a"},
        {"four-byte kept whole", emoji + "z", 4, emoji},
        {"first char split", euro, 2, ""},
        {"zero budget", "abc", 0, ""},
        {"stray continuation bytes", std::string(8, '\x80'), 5, std::string(5, '\x80')},
    };
    for (const TruncateCase& c : cases) {
        // The cut changes its argument in place, and the rows are const, so each round works on a
        // copy.
        std::string text = c.text;
        utf8_truncate(text, c.maxBytes);
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(Utf8TruncateTest, MessageBudgetNeverEndsInsideACharacter) {
    const std::string euro = "\xE2\x82\xAC";
    // The prefixes 0, 1 and 2 shift the three-byte characters against the limit, so that every way
    // the limit can fall on a character occurs once, whatever the limit's remainder by 3 is.
    for (std::size_t prefix = 0; prefix < 3; ++prefix) {
        std::string text(prefix, 'a');
        // Whole characters are added until 2000 bytes are reached, giving 2001, 2002 and 2000
        // bytes for the three prefixes. The uncut text is therefore complete, and a broken
        // character at the end can only come from the cut.
        while (text.size() < 2000) {
            text += euro;
        }
        utf8_truncate(text, KORVAN_MESSAGE_MAX_BYTES);
        EXPECT_LE(text.size(), KORVAN_MESSAGE_MAX_BYTES) << prefix;
        EXPECT_GT(text.size(), KORVAN_MESSAGE_MAX_BYTES - 3) << prefix;
        EXPECT_TRUE(isCompleteUtf8(text)) << prefix;
    }
}

} // namespace
