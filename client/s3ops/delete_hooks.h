// The delete hooks of the storage tables. Both run inside the store lock
// (store.h) and use only its lock-free internals.
#ifndef KORVAN_S3OPS_DELETE_HOOKS_H
#define KORVAN_S3OPS_DELETE_HOOKS_H

#include <cstdint>

// Before a bucket goes: its root folder goes with everything below it.
int bucket_pre_delete(uint32_t* parentId, uint32_t id);

// After a folder or object went (not when a whole child set is dropped):
// a folder left empty by it goes too, level by level up to, but never
// including, the root folder; *parentId then names the parent of the
// highest folder removed, for the one change notification.
int object_post_delete(uint32_t* parentId, uint32_t id);

#endif
