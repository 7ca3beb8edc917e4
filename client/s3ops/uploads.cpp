// Uploading local files and directories into a folder: the batch (kind
// 21) and its items (kind 14).
#include "s3ops/operations.h"

#include "engine/library.h"
#include "engine/public_start.h"
#include "files/local_file.h"
#include "files/upload_list.h"
#include "s3/requests.h"
#include "s3ops/objects.h"

#include <curl/curl.h>

#include <algorithm>
#include <map>
#include <set>
#include <cstdlib>
#include <sys/stat.h>

struct UploadBatchData : ObjectTaskData {
    std::vector<KorvanUploadEntry> uploads;
    std::deque<std::string> metadataTexts;
    std::vector<KorvanMetadataPair> metadata; // points into metadataTexts
    int cannedAcl = KorvanCannedACLPrivate;
    std::string separator; // joins the path parts of every key
};

struct UploadItemData : ObjectTaskData {
    std::string contentType;
    bool hasContentType = false;
    uint64_t size = 0;
    uint64_t sent = 0;
    bool shrunk = false; // the file ended before its size was sent
    std::string localPath;
};

// Init of kind 21, on the caller's thread. Start arguments, by address:
// (const char* const* paths (cleaned of nested ones), const size_t* count,
//  const KorvanMetadataPair* metadata, const size_t* metadataCount,
//  const int* cannedAcl, const uint32_t* targetFolderId).
// Copies the metadata, walks every path into the upload list (with the
// MIME lookups), resolves the target folder and settles the separator of
// the keys.
int upload_batch_init(KorvanTask* task, const KorvanStartArgs& args);
// Item source of kind 21: the entries of the upload list.
int upload_items(const void** items, size_t* count, KorvanTask* task);

// Init of kind 14: the entry's key, content type and size, and its file
// opened for reading.
int upload_item_init(KorvanTask* task, const KorvanStartArgs& args);
// Perform of kind 14: one PUT of the file. A file that ends before the
// size it had when it was opened stops the transfer and is reported.
int upload_item_perform(KorvanTask* task);

// ---- Kinds -----------------------------------------------------------------------

namespace {

KorvanOperationDescriptor upload_files() {
    KorvanOperationDescriptor d;
    d.init = upload_batch_init;
    d.batchItemKind = KorvanOpUploadFile;
    d.itemSource = upload_items;
    d.completion = relist_target_folders;
    return d;
}

} // namespace

int register_upload_operations() {
    const StorageRow rows[] = {
        {KorvanOpUploadFile, transfer_item(upload_item_init, upload_item_perform)},
        {KorvanOpUploadFiles, upload_files()},
    };
    return storage_register_rows(rows);
}

// ---- Start -----------------------------------------------------------------------

extern "C" {

int korvan_upload_files(const char* const* paths, size_t pathCount,
                        const KorvanMetadataPair* metadata, size_t metadataCount, int cannedAcl,
                        uint32_t targetFolderId, void* userdata) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    if ((pathCount && !paths) || (metadataCount && !metadata))
        return public_fail(KorvanErrorInvalidArgument, userdata);
    std::vector<const char*> kept;
    try {
        kept = normalise_upload_paths(paths, pathCount);
    } catch (const std::bad_alloc&) {
        return public_fail(KorvanErrorNoMemory, userdata);
    }
    const size_t keptCount = kept.size();
    return public_start(KorvanOpUploadFiles, userdata,
                 {kept.data(), &keptCount, metadata, &metadataCount, &cannedAcl, &targetFolderId});
}

int korvan_count_upload_files(KorvanUploadCount* count, const char* const* paths,
                              size_t pathCount) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    if (!count || (pathCount && !paths))
        return public_fail(KorvanErrorInvalidArgument, nullptr);
    *count = KorvanUploadCount{};
    try {
        for (const char* path : normalise_upload_paths(paths, pathCount)) {
            const int rc = count_upload_files(*count, path);
            if (rc != KorvanErrorNone)
                return public_fail(rc, nullptr);
        }
    } catch (const std::bad_alloc&) {
        return public_fail(KorvanErrorNoMemory, nullptr);
    }
    return KorvanErrorNone;
}

} // extern "C"

namespace {

UploadBatchData* batch_of(KorvanTask* item) {
    return item->parentTask ? item->parentTask->own<UploadBatchData>() : nullptr;
}

int copy_metadata(UploadBatchData* data, const KorvanMetadataPair* pairs, size_t count) {
    try {
        data->metadata.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const char* name = keep_text(data->metadataTexts, pairs[i].name ? pairs[i].name : "");
            const char* value =
                keep_text(data->metadataTexts, pairs[i].value ? pairs[i].value : "");
            data->metadata.push_back({const_cast<char*>(name), const_cast<char*>(value)});
        }
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}

std::string relative_path(const KorvanUploadEntry& entry) {
    return entry.path.substr(std::min(entry.prefixLength, entry.path.size()));
}

int settle_separator(UploadBatchData* data) {
    try {
        std::vector<std::string> paths;
        for (const KorvanUploadEntry& entry : data->uploads)
            paths.push_back(relative_path(entry));
        data->separator = upload_separator(data->delimiter, paths);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}

// Slot 33: never more than the size the file had when it was opened; a
// file that ends before stops the transfer (libcurl would otherwise wait
// for bytes that never come).
size_t read_upload(char* buffer, size_t length, KorvanTask* task) {
    auto* data = task->own<UploadItemData>();
    off_t position = ftello(task->file);
    if (position < 0) {
        data->shrunk = true;
        return CURL_READFUNC_ABORT;
    }
    uint64_t left = data->size - std::min<uint64_t>(data->size, static_cast<uint64_t>(position));
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(length, left));
    if (wanted == 0)
        return 0;
    // Short only at the file's end: the rest would never come.
    size_t read = std::fread(buffer, 1, wanted, task->file);
    if (read < wanted) {
        data->shrunk = true;
        return CURL_READFUNC_ABORT;
    }
    return read;
}

// The entry's file as it is now: a regular file, and its size.
int open_upload(KorvanTask* task, UploadItemData* data, const KorvanUploadEntry& entry) {
    int rc = open_local_file(&task->file, entry.path.c_str(), "rb");
    if (rc != KorvanErrorNone)
        return rc;
    struct stat status;
    if (fstat(fileno(task->file), &status) != 0)
        return KorvanErrorStat;
    if (!S_ISREG(status.st_mode))
        return KorvanErrorOpenFile;
    data->size = static_cast<uint64_t>(status.st_size);
    return KorvanErrorNone;
}

} // namespace

int upload_batch_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* paths = static_cast<const char* const*>(args.at(0));
    auto* count = static_cast<const size_t*>(args.at(1));
    auto* metadata = static_cast<const KorvanMetadataPair*>(args.at(2));
    auto* metadataCount = static_cast<const size_t*>(args.at(3));
    auto* cannedAcl = static_cast<const int*>(args.at(4));
    auto* targetFolderId = static_cast<const uint32_t*>(args.at(5));
    if (!count || (*count && !paths) || !metadataCount || (*metadataCount && !metadata) ||
        !cannedAcl || !targetFolderId)
        return KorvanErrorInvalidArgument;
    UploadBatchData* data = object_data_create<UploadBatchData>(task);
    if (!data)
        return KorvanErrorNoMemory;
    int rc = copy_metadata(data, metadata, *metadataCount);
    data->cannedAcl = *cannedAcl;
    for (size_t i = 0; rc == KorvanErrorNone && i < *count; ++i) {
        try {
            rc = build_upload_list(data->uploads, paths[i]);
        } catch (const std::bad_alloc&) {
            rc = KorvanErrorNoMemory;
        }
    }
    if (rc == KorvanErrorNone)
        rc = object_resolve(task, *targetFolderId);
    return rc == KorvanErrorNone ? settle_separator(data) : rc;
}

namespace {

// Two chosen directories of one name ("u/photos" and "v/photos") would
// write the same keys: the first file keeps its key, each later one is
// skipped, and each key is reported once with the files it skipped.
int drop_same_keys(KorvanTask* task, UploadBatchData* data) {
    try {
        // key -> the skipped files, quoted, and how many
        std::map<std::string, std::pair<std::string, size_t>> skipped;
        std::set<std::string> keys;
        std::vector<KorvanUploadEntry> kept;
        for (KorvanUploadEntry& entry : data->uploads) {
            std::string key = upload_key(data->key, relative_path(entry), data->separator);
            if (keys.insert(key).second) {
                kept.push_back(std::move(entry));
                continue;
            }
            auto& [files, many] = skipped[key];
            files += (files.empty() ? "\"" : ", \"") + entry.path + "\"";
            ++many;
        }
        data->uploads = std::move(kept);
        for (const auto& [key, files] : skipped) {
            const std::string name =
                files.first + " (key \"" + key + "\")" + (files.second > 1 ? " were" : " was");
            report_object_message(ObjectMessageSameKey, name.c_str(), 0, task->activityId,
                                  task->userdata);
            task->itemFailed = true;
        }
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}

} // namespace

int upload_items(const void** items, size_t* count, KorvanTask* task) {
    auto* data = task->own<UploadBatchData>();
    int rc = drop_same_keys(task, data);
    if (rc != KorvanErrorNone)
        return rc;
    *items = nullptr;
    *count = data->uploads.size();
    task->itemSize = sizeof(const KorvanUploadEntry*);
    if (*count == 0)
        return KorvanErrorNone;
    auto** entries =
        static_cast<const KorvanUploadEntry**>(std::malloc(*count * sizeof(const KorvanUploadEntry*)));
    if (!entries)
        return KorvanErrorNoMemory;
    for (size_t i = 0; i < *count; ++i)
        entries[i] = &data->uploads[i];
    *items = entries;
    return KorvanErrorNone;
}

int upload_item_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* slot = static_cast<const KorvanUploadEntry* const*>(operation_pick_argument(args, task));
    UploadBatchData* batch = batch_of(task);
    if (!slot || !*slot || !batch)
        return KorvanErrorInvalidArgument;
    const KorvanUploadEntry& entry = **slot;
    UploadItemData* data = object_data_create<UploadItemData>(task);
    if (!data)
        return KorvanErrorNoMemory;
    int rc = storage_resolve_bucket(task, batch->bucketId);
    if (rc != KorvanErrorNone)
        return rc;
    try {
        data->key = upload_key(batch->key, relative_path(entry), batch->separator);
        data->localPath = entry.path;
        data->hasContentType = entry.mimeType != nullptr;
        data->contentType = entry.mimeType ? entry.mimeType : "";
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    return open_upload(task, data, entry);
}

int upload_item_perform(KorvanTask* task) {
    auto* data = task->own<UploadItemData>();
    UploadBatchData* batch = batch_of(task);
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    handlers.readFile = read_upload;
    int rc = s3_put_object(&task->credentials, &handlers, data->bucketName.c_str(),
                           data->key.c_str(), data->hasContentType ? data->contentType.c_str() : nullptr,
                           data->size, nullptr, nullptr, batch->metadata.data(),
                           batch->metadata.size(), batch->cannedAcl, task);
    if (data->shrunk) {
        report_object_message(ObjectMessageFileShrank, data->localPath.c_str(), 0,
                              task->activityId, task->userdata);
        return KorvanErrorRemoteRequest;
    }
    return operation_request_result(task, rc);
}
