// The storage kinds' own task fields (kinds 5 to 25) and the cleanup every
// storage descriptor row shares. One struct serves every storage kind: each
// kind fills the fields it uses and leaves the others empty.
#ifndef KORVAN_S3OPS_TASK_DATA_H
#define KORVAN_S3OPS_TASK_DATA_H

#include "engine/task.h"

#include <string>
#include <vector>

struct StorageTaskData : KorvanTaskData {
    ~StorageTaskData() override;

    // Bucket resolution: the bucket the operation is about.
    uint32_t bucketId = 0;
    std::string bucketName; // also the name to create
    std::string delimiter;

    // Creating a bucket: the KorvanLocation argument.
    int locationToCreate = KorvanLocationUnknown;

    // Setting the logging status: 1 enable (with target), 2 disable.
    int loggingRequest = 0;
    std::string loggingTargetBucket;
    std::string loggingTargetPrefix;

    // Access control policies: the owner (the caller's when writing, the
    // answer's when reading) and one item per grantee. Both are handed to
    // the result callback as they are, so they stay plain C records whose
    // strings are malloc'ed and freed with the task.
    KorvanACPOwner owner{};
    std::vector<KorvanACLItem> grants;
    // The policy document read before a write (acl_policy.h).
    std::string policyDocument;
};

// The task's storage fields, created on first use; null only when no
// memory is left.
StorageTaskData* storage_data(KorvanTask* task);

// Cleanup slot of every storage kind: frees the fields above.
void storage_cleanup(KorvanTask* task);

// Copies text (null counts as "") into out; KorvanErrorNoMemory on failure.
int storage_copy_text(std::string& out, const char* text);

#endif
