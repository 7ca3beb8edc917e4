/*
 * Keeps the object tree in step with deletions: a bucket takes its root folder along, and a
 * deleted object takes the folders it leaves empty.
 */
#include "s3ops/delete_hooks.h"

#include "korvan.h"
#include "store/store.h"
#include "store/store_access.h"

int bucket_pre_delete(uint32_t*, uint32_t id) {
    uint32_t rootFolder = 0;
    int rc = store_read_typed(&rootFolder, KorvanTableBuckets, id, KorvanTypeReference,
                              KorvanAttrRootFolder);
    if (rc != KorvanErrorNone)
        return rc;
    uint32_t rootParent = 0;
    return store_delete_cascade(&rootParent, KorvanTableObjects, rootFolder);
}

int object_post_delete(uint32_t* parentId, uint32_t) {
    uint32_t folder = *parentId;
    // Parent 0 means the deleted record was itself a root folder, with nothing above to prune.
    if (folder == 0)
        return KorvanErrorNone;
    size_t children = 0;
    if (store_child_count(KorvanTableObjects, folder, &children) == KorvanErrorNone && children > 0)
        return KorvanErrorNone;
    uint32_t folderParent = 0;
    int rc = store_read_typed(&folderParent, KorvanTableObjects, folder, KorvanTypeReference,
                              KorvanAttrParent);
    if (rc != KorvanErrorNone || folderParent == 0)
        return rc; // root folders stay even when empty
    // Applies this hook again one level up.
    uint32_t changed = 0;
    // If x is all that a/b holds and b all that a holds, deleting x removes b, then a, and changed
    // ends as the root's id.
    rc = store_delete_cascade(&changed, KorvanTableObjects, folder);
    if (rc == KorvanErrorNone)
        *parentId = changed;
    return rc;
}
