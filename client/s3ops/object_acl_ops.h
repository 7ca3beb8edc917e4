// The access control policies of a selection of objects: reading them all
// into one merged list (kind 24, items of kind 18) and writing a merged
// list back object by object (kind 25, items of kind 19).
//
// The merged list goes to the host after each object (result 3, with the
// batch's lock held) and, once every gathered object was read and merged,
// as the final list (result 4). A batch that did not read every object
// delivers no final list: a list that misses objects is no basis for a
// write-back, which would take from those objects grants nobody saw.
#ifndef KORVAN_S3OPS_OBJECT_ACL_OPS_H
#define KORVAN_S3OPS_OBJECT_ACL_OPS_H

#include "engine/task.h"

// Init of kind 24: (const uint32_t* ids (a normalised selection),
// const size_t* count).
int acl_read_batch_init(KorvanTask* task, const KorvanStartArgs& args);
// Completion of kind 24: the final list, when every object was merged.
int acl_deliver_final(KorvanTask* task);

// Init of kind 25: (const uint32_t* ids, const size_t* count,
// const KorvanACLItem* items, const size_t* itemCount); the items are copied.
int acl_write_batch_init(KorvanTask* task, const KorvanStartArgs& args);
// Completion of kind 25: kind 24 for the same selection and userdata.
int acl_read_again(KorvanTask* task);

// Init of kinds 18 and 19: the gathered object and its bucket.
int acl_item_init(KorvanTask* task, const KorvanStartArgs& args);
// Perform of kind 18: the object's owner and items.
int acl_read_perform(KorvanTask* task);
// Finish of kind 18: merges the object's items into the batch's list and
// delivers result 3. An object answered with an error is not merged.
int acl_merge_finish(KorvanTask* task);
// Perform of kind 19: reads the object's policy, resolves the mixed states
// of the desired list against it and writes it with the object's own
// owner (keeping the grants no item can show). Nothing is written after a
// read that failed or was answered with an error.
int acl_write_perform(KorvanTask* task);

#endif
