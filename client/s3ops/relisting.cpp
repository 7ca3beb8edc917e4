#include "s3ops/relisting.h"

#include "engine/operation.h"
#include "s3ops/object_task_data.h"
#include "store/store.h"
#include "store/store_access.h"

#include <cstdlib>
#include <new>
#include <unordered_set>

namespace {

// A folder and, depth first, its listed sub-folders.
int collect_listed(std::vector<uint32_t>& out, uint32_t folderId) {
    if (!store_has_child_set(KorvanTableObjects, folderId))
        return KorvanErrorNone;
    out.push_back(folderId);
    uint32_t* children = nullptr;
    size_t count = 0;
    int rc = store_child_ids(&children, &count, KorvanTableObjects, folderId);
    for (size_t i = 0; rc == KorvanErrorNone && i < count; ++i) {
        int32_t kind = 1;
        // A child that went meanwhile is passed over.
        if (store_get_int(&kind, KorvanTableObjects, children[i], KorvanAttrKind) ==
                KorvanErrorNone &&
            kind == 0)
            rc = collect_listed(out, children[i]);
    }
    std::free(children);
    return rc;
}

} // namespace

int relist_folders(const std::vector<uint32_t>& folderIds, void* userdata) {
    if (folderIds.empty())
        return KorvanErrorNone;
    const size_t count = folderIds.size();
    return operation_start(KorvanOpListFolders, nullptr, userdata, {folderIds.data(), &count});
}

int relist_target_folders(KorvanTask* task) {
    std::vector<uint32_t> folders;
    try {
        int rc = collect_listed(folders, object_data(task)->recordId);
        if (rc != KorvanErrorNone)
            return rc;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    return relist_folders(folders, task->userdata);
}

int relist_parents(KorvanTask* task) {
    // Only repeats go: a folder below another one is listed too, because
    // listing a folder does not list the folders in it.
    std::vector<uint32_t> parents;
    try {
        std::unordered_set<uint32_t> seen;
        for (size_t i = 0; i < task->idCount; ++i) {
            uint32_t parent = 0;
            // A record that went meanwhile has no parent to list; a root
            // folder has none and is listed itself.
            if (store_get_ref(&parent, KorvanTableObjects, task->ids[i], KorvanAttrParent) !=
                KorvanErrorNone)
                continue;
            uint32_t folder = parent != 0 ? parent : task->ids[i];
            // A folder never listed holds no records to bring up to date.
            if (!store_has_child_set(KorvanTableObjects, folder))
                continue;
            if (seen.insert(folder).second)
                parents.push_back(folder);
        }
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    return relist_folders(parents, task->userdata);
}
