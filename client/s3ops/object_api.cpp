// The public entry points of the object operations.
#include "engine/library.h"
#include "engine/operation.h"
#include "engine/public_start.h"
#include "files/upload_list.h"
#include "s3ops/selection.h"

#include <new>
#include <vector>

namespace {


// Starts a kind that takes a selection: (ids, count, more...) with the ids
// normalised first.
int start_selection(int kind, const uint32_t* ids, size_t count, void* userdata,
                    const void* more = nullptr, const void* evenMore = nullptr) {
    // This error is returned directly; the failures below go through public_fail with the
    // userdata.
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    // Null ids are accepted only with a count of 0.
    if (count && !ids)
        return public_fail(KorvanErrorInvalidArgument, userdata);
    std::vector<uint32_t> selection;
    int rc = normalise_selection(selection, ids, count);
    if (rc != KorvanErrorNone)
        return public_fail(rc, userdata);
    // The selection and its count are locals, so the pointers handed on are good only until this
    // function returns. What a kind needs later has to be copied by its init, as
    // acl_write_batch_init does.
    const size_t selected = selection.size();
    // Inits read these by position: ids 0, count 1, more 2, evenMore 3. Kinds without extras get
    // null in the last two.
    return public_start(kind, userdata, {selection.data(), &selected, more, evenMore});
}

} // namespace

extern "C" {

int korvan_upload_files(const char* const* paths, size_t pathCount,
                        const KorvanMetadataPair* metadata, size_t metadataCount, int cannedAcl,
                        uint32_t targetFolderId, void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    if ((pathCount && !paths) || (metadataCount && !metadata))
        return public_fail(KorvanErrorInvalidArgument, userdata);
    std::vector<const char*> kept;
    // An exception must not leave an extern "C" function, whose caller may be C code.
    try {
        kept = normalise_upload_paths(paths, pathCount);
    } catch (const std::bad_alloc&) {
        return public_fail(KorvanErrorNoMemory, userdata);
    }
    const size_t keptCount = kept.size();
    // The count is that of the kept paths, not pathCount, since the normalised list may differ in
    // length.
    return public_start(KorvanOpUploadFiles, userdata,
                 {kept.data(), &keptCount, metadata, &metadataCount, &cannedAcl, &targetFolderId});
}

int korvan_download_objects(const uint32_t* ids, size_t count, const char* localDirectory,
                            void* userdata) {
    return start_selection(KorvanOpDownloadObjects, ids, count, userdata, localDirectory);
}

int korvan_delete_objects(const uint32_t* ids, size_t count, void* userdata) {
    return start_selection(KorvanOpDeleteObjects, ids, count, userdata);
}

int korvan_get_objects_acp(const uint32_t* ids, size_t count, void* userdata) {
    return start_selection(KorvanOpGetObjectsACP, ids, count, userdata);
}

int korvan_set_objects_acp(const KorvanACLItem* items, size_t itemCount, const uint32_t* ids,
                           size_t idCount, void* userdata) {
    // The public order is items first, then ids; the kind expects the ids first. The null check of
    // items against itemCount is left to acl_write_batch_init.
    return start_selection(KorvanOpSetObjectsACP, ids, idCount, userdata, items, &itemCount);
}

} // extern "C"
