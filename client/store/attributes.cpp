/*
 * Tells which type of value an attribute number carries, by searching one constant table from its
 * start. The type depends on the attribute alone, not on the table that holds it, so callers need
 * only the number. There is no mutable state, so lookups need no lock and can run on several
 * threads at once.
 */
#include "store/attributes.h"

#include "korvan.h"

namespace {

// One catalogue row: a KorvanAttr number and the KorvanType its values have.
struct AttributeType {
    int attribute;
    int type;
};

// Rows are matched by number, not by position, so their order is free and gaps in the numbering
// need no filler. Each attribute should appear once, as a second row for the same number would
// never be reached. A new attribute needs a row here, or attribute_type reports it as
// KorvanTypeNone.
constexpr AttributeType kCatalogue[] = {
    {KorvanAttrName, KorvanTypeString},
    {KorvanAttrAccessKeyId, KorvanTypeString},
    {KorvanAttrSecretKey, KorvanTypeString},
    {KorvanAttrPlainHttp, KorvanTypeInt},
    {KorvanAttrServices, KorvanTypeInt},
    {KorvanAttrStateName, KorvanTypeString},
    {KorvanAttrParent, KorvanTypeReference},
    {KorvanAttrKind, KorvanTypeInt},
    {KorvanAttrState, KorvanTypeInt},
    {KorvanAttrProgress, KorvanTypeDouble},
    {KorvanAttrTitle, KorvanTypeString},
    {KorvanAttrDetail, KorvanTypeString},
    {KorvanAttrUserData, KorvanTypePointer},
    {KorvanAttrAccount, KorvanTypeReference},
    {KorvanAttrCreationDate, KorvanTypeTime},
    {KorvanAttrLocation, KorvanTypeInt},
    {KorvanAttrDelimiter, KorvanTypeString},
    {KorvanAttrRootFolder, KorvanTypeReference},
    {KorvanAttrLoggingStatus, KorvanTypeInt},
    {KorvanAttrLoggingTargetBucket, KorvanTypeString},
    {KorvanAttrLoggingTargetPrefix, KorvanTypeString},
    {KorvanAttrBucket, KorvanTypeReference},
    {KorvanAttrKey, KorvanTypeString},
    {KorvanAttrLastModified, KorvanTypeTime},
    {KorvanAttrETag, KorvanTypeString},
    {KorvanAttrSize, KorvanTypeUInt},
    {KorvanAttrOwnerId, KorvanTypeString},
    {KorvanAttrOwnerName, KorvanTypeString},
    {KorvanAttrObject, KorvanTypeReference},
    {KorvanAttrValue, KorvanTypeString},
    {KorvanAttrServiceId, KorvanTypeString},
    {KorvanAttrImageLocation, KorvanTypeString},
    {KorvanAttrIsPublic, KorvanTypeInt},
    {KorvanAttrProductCode, KorvanTypeString},
    {KorvanAttrArchitecture, KorvanTypeInt},
    {KorvanAttrKernelId, KorvanTypeString},
    {KorvanAttrRamdiskId, KorvanTypeString},
    {KorvanAttrGroupOwnerId, KorvanTypeString},
    {KorvanAttrDescription, KorvanTypeString},
    {KorvanAttrPublicIp, KorvanTypeAddress},
    {KorvanAttrInstanceId, KorvanTypeString},
    {KorvanAttrFingerprint, KorvanTypeString},
    {KorvanAttrImageId, KorvanTypeString},
    {KorvanAttrReason, KorvanTypeString},
    {KorvanAttrPrivateDnsName, KorvanTypeString},
    {KorvanAttrDnsName, KorvanTypeString},
    {KorvanAttrKeyName, KorvanTypeString},
    {KorvanAttrLaunchTime, KorvanTypeTime},
    {KorvanAttrZone, KorvanTypeString},
    {KorvanAttrGroupNames, KorvanTypeStringList},
    {KorvanAttrSnapshotId, KorvanTypeString},
    {KorvanAttrStatus, KorvanTypeInt},
    {KorvanAttrCreateTime, KorvanTypeTime},
    {KorvanAttrAttachedInstanceId, KorvanTypeString},
    {KorvanAttrAttachedDevice, KorvanTypeString},
    {KorvanAttrAttachmentStatus, KorvanTypeInt},
    {KorvanAttrAttachTime, KorvanTypeTime},
    {KorvanAttrVolumeId, KorvanTypeString},
    {KorvanAttrStartTime, KorvanTypeTime},
};

} // namespace

// The first matching row decides: KorvanAttrSize, for example, gives KorvanTypeUInt.
int attribute_type(int attribute) {
    for (const AttributeType& row : kCatalogue) {
        if (row.attribute == attribute)
            return row.type;
    }
    // Reached by any number without a row, so callers need no range check before asking.
    return KorvanTypeNone;
}
