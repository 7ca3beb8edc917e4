/*
 * Holds two tables indexed by operation kind: constant display texts, and descriptors that modules
 * fill in at start-up. korvan_init empties the descriptors, then lets the modules register theirs,
 * and from then on the engine looks kinds up by number. The two lookups treat an unknown kind
 * differently: operation_texts falls back to empty texts, while operation_descriptor returns null,
 * which the caller must handle.
 */
#include "engine/operation.h"

namespace {

// Title, batch detail, detail and the not-done text of every kind, indexed
// by KorvanOperation. The detail of a batch is the batch detail until its
// items start; then the batch runner writes "%lu of %lu" from the detail
// column.
constexpr KorvanOperationTexts kTexts[KORVAN_OPERATION_COUNT] = {
    /*  0 KorvanOpNone */ {"", "", ""},
    /*  1 (not used) */ {"", "", ""},
    /*  2 (not used) */ {"", "", ""},
    /*  3 KorvanOpCheckForUpdate */ {"Checking for update", "", ""},
    /*  4 KorvanOpDownloadUpdate */ {"Downloading update", "", ""},
    /*  5 KorvanOpListBuckets */ {"Listing buckets", "Account: %s", "%lu of %lu",
        "%lu of %lu bucket locations were not read."},
    /*  6 KorvanOpCreateBucket */ {"Creating bucket %s", "", "Account: %s"},
    /*  7 KorvanOpDeleteBucket */ {"Deleting bucket %s", "", "Account %s"},
    /*  8 KorvanOpGetBucketLocation */ {"Getting location", "", "Bucket: %s"},
    /*  9 KorvanOpGetBucketACP */ {"Getting access control policy", "", "Bucket: %s"},
    /* 10 KorvanOpSetBucketACP */ {"Setting access control policy", "", "Bucket: %s"},
    /* 11 KorvanOpGetBucketLogging */ {"Getting logging status", "", "Bucket: %s"},
    /* 12 KorvanOpSetBucketLogging */ {"Setting logging status", "", "Bucket: %s"},
    /* 13 KorvanOpListObjects */ {"Listing objects", "", "Bucket: %s"},
    /* 14 KorvanOpUploadFile */ {"Uploading \"%s\"", "", ""},
    /* 15 KorvanOpDownloadObject */ {"Downloading \"%s\"", "", ""},
    /* 16 KorvanOpDeleteObject */ {"Deleting \"%s\"", "", ""},
    /* 17 KorvanOpGetObjectMetadata */ {"Getting meta data", "", "Object: %s"},
    /* 18 KorvanOpGetObjectACP */ {"Getting access control policy", "", "Object: %s"},
    /* 19 KorvanOpSetObjectACP */ {"Setting access control policy", "", "Object: %s"},
    /* 20 KorvanOpListFolders */ {"Listing objects", "Preparing...", "%lu of %lu",
        "%lu of %lu folders were not listed."},
    /* 21 KorvanOpUploadFiles */ {"Uploading objects", "Preparing...", "%lu of %lu",
        "%lu of %lu files were not uploaded."},
    /* 22 KorvanOpDownloadObjects */ {"Downloading objects", "Preparing...", "%lu of %lu",
        "%lu of %lu objects were not downloaded."},
    /* 23 KorvanOpDeleteObjects */ {"Deleting objects", "Preparing...", "%lu of %lu",
        "%lu of %lu objects were not deleted."},
    /* 24 KorvanOpGetObjectsACP */ {"Getting access control policies", "Preparing...", "%lu of %lu",
        "The access control policies of %lu of %lu objects were not read."},
    /* 25 KorvanOpSetObjectsACP */ {"Setting access control policies", "Preparing...", "%lu of %lu",
        "The access control policies of %lu of %lu objects were not set."},
    /* 26 KorvanOpListImages */ {"Listing images", "", "Account: %s"},
    /* 27 KorvanOpGetLaunchPermissions */ {"Getting image launch permissions", "", "Image: %s"},
    /* 28 KorvanOpSetLaunchPermissions */ {"Setting image launch permissions", "", "Image: %s"},
    /* 29 KorvanOpGetBlockDeviceMappings */ {"Getting image block device mappings", "", "Image: %s"},
    /* 30 KorvanOpRegisterImage */ {"Registering image %s", "", "Account: %s"},
    /* 31 KorvanOpDeregisterImage */ {"Deregistering image %s", "", "Account: %s"},
    /* 32 KorvanOpListGroups */ {"Listing groups", "", "Account: %s"},
    /* 33 KorvanOpGetIPPermissions */ {"Getting group IP permissions", "", "Group: %s"},
    /* 34 KorvanOpSetIPPermissions */ {"Setting group IP permissions", "", "Group: %s"},
    /* 35 KorvanOpCreateGroup */ {"Creating group %s", "", "Account: %s"},
    /* 36 KorvanOpDeleteGroup */ {"Deleting group %s", "", "Account: %s"},
    /* 37 KorvanOpListAddresses */ {"Listing addresses", "", "Account: %s"},
    /* 38 KorvanOpAssociateAddress */ {"Associating address", "", "Instance: %s"},
    /* 39 KorvanOpDisassociateAddress */ {"Disassociating address", "", "Account: %s"},
    /* 40 KorvanOpAllocateAddress */ {"Allocating address", "", "Account: %s"},
    /* 41 KorvanOpReleaseAddress */ {"Releasing address", "", "Account: %s"},
    /* 42 KorvanOpListKeyPairs */ {"Listing keys", "", "Account: %s"},
    /* 43 KorvanOpCreateKeyPair */ {"Creating key %s", "", "Account: %s"},
    /* 44 KorvanOpDeleteKeyPair */ {"Deleting key %s", "", "Account: %s"},
    /* 45 KorvanOpListZones */ {"Listing zones", "", "Account: %s"},
    /* 46 KorvanOpListInstances */ {"Listing instances", "", "Account: %s"},
    /* 47 KorvanOpRunInstances */ {"Running instance(s)", "", "Account: %s"},
    /* 48 KorvanOpRebootInstances */ {"Rebooting instance(s)", "", "Account: %s"},
    /* 49 KorvanOpTerminateInstances */ {"Terminating instance(s)", "", "Account: %s"},
    /* 50 KorvanOpGetConsoleOutput */ {"Getting console output", "", "Instance: %s"},
    /* 51 KorvanOpListVolumes */ {"Listing volumes", "", "Account: %s"},
    /* 52 KorvanOpAttachVolume */ {"Attaching volume %s", "", "Instance: %s"},
    /* 53 KorvanOpDetachVolume */ {"Detaching volume %s", "", "Instance: %s"},
    /* 54 KorvanOpCreateVolume */ {"Creating volume", "", "Account: %s"},
    /* 55 KorvanOpDeleteVolume */ {"Deleting volume %s", "", "Account: %s"},
    /* 56 KorvanOpListSnapshots */ {"Listing snapshots", "", "Account: %s"},
    /* 57 KorvanOpCreateSnapshot */ {"Creating snapshot", "", "Volume: %s"},
    /* 58 KorvanOpDeleteSnapshot */ {"Deleting snapshot %s", "", "Account: %s"},};

// The array never moves, so a pointer from operation_descriptor keeps pointing at the same entry,
// though clearing or registering changes its contents. It has no lock: korvan_init fills it before
// starting the first operation, and korvan_shutdown clears it only once the operation threads have
// ended.
KorvanOperationDescriptor descriptors[KORVAN_OPERATION_COUNT];

// Guards both tables. 0 and negative kinds fail the first comparison, and 58, the last entry of
// the texts, passes. The unused kinds 1 and 2 also pass, so being in range does not mean that an
// operation exists.
bool valid_kind(int kind) {
    return kind > KorvanOpNone && kind < KORVAN_OPERATION_COUNT;
}

} // namespace

// The formats differ in their arguments: titles, batch details and the details of single
// operations take strings, while a batch's detail and not-done text take unsigned long counts. For
// kind 5 with 7 items, 3 of them finished, the detail reads "3 of 7"; if the batch ends with 5
// done, the not-done text reads "2 of 7 bucket locations were not read." Kinds that give no
// not-done text leave it null, which report_not_done tests for.
const KorvanOperationTexts& operation_texts(int kind) {
    return valid_kind(kind) ? kTexts[kind] : kTexts[0];
}

// Resetting an entry also drops its registered mark, so operation_descriptor returns null for that
// kind until a module registers it again.
void operation_clear_descriptors() {
    for (KorvanOperationDescriptor& descriptor : descriptors)
        descriptor = KorvanOperationDescriptor{};
}

// The descriptor is copied, so the caller's may be a temporary. Registering a kind twice is no
// error: the later descriptor replaces the earlier one. A kind out of range is refused before
// anything is written, and a module that passes this error on makes korvan_init fail.
int operation_register(int kind, const KorvanOperationDescriptor& descriptor) {
    if (!valid_kind(kind))
        return KorvanErrorInvalidArgument;
    descriptors[kind] = descriptor;
    // Has to follow the copy, which would otherwise overwrite the mark with whatever the caller's
    // descriptor holds.
    descriptors[kind].registered = true;
    return KorvanErrorNone;
}

// Null means either out of range or not registered. That makes it a test for whether an operation
// is available, as start_update_check uses it.
const KorvanOperationDescriptor* operation_descriptor(int kind) {
    // The range test comes first and short-circuits, so a kind such as -1 never indexes the array.
    return valid_kind(kind) && descriptors[kind].registered ? &descriptors[kind] : nullptr;
}
