// Downloading objects and folders into a local directory: the batch (kind
// 22) and its items (kind 15).
//
// Nothing is ever written outside the chosen directory: each gathered key
// is mapped to a relative path (objects.h) when it is gathered, a key
// without a safe path is skipped, and so is an object whose path another
// selected object already claimed (the user is told of both, once per
// reason). Files are written without following links (SafeFile) into a
// temporary file that replaces the target only after a complete,
// successful transfer; folder markers become directories.
#include "s3ops/operations.h"

#include "engine/operation.h"
#include "files/local_file.h"
#include "s3/requests.h"
#include "s3ops/objects.h"

#include <unordered_set>

struct DownloadBatchData : ObjectTaskData {
    std::string localDirectory;
    // The local paths the gathered objects claimed: files, and the
    // directories above them and of folder markers.
    std::unordered_set<std::string> files;
    std::unordered_set<std::string> directories;
    size_t unsafe = 0;
    std::string firstUnsafe;
    size_t colliding = 0;
    std::string firstColliding;
};

struct DownloadItemData : ObjectTaskData {
    SafeFile target; // unused for a directory
    bool directory = false;
};

// Init of kind 22. Start arguments, by address: (const uint32_t* ids (a
// normalised selection), const size_t* count, const char* localDirectory).
int download_batch_init(KorvanTask* task, const KorvanStartArgs& args);
// Perform of kind 22: gathers, then reports the objects it skipped.
int download_batch_perform(KorvanTask* task);

// Init of kind 15: a folder marker's directory is created; a file's
// temporary file is opened below the chosen directory.
int download_item_init(KorvanTask* task, const KorvanStartArgs& args);
// Perform of kind 15: one GET into the temporary file, renamed into place
// when the whole object came with a success status; otherwise the target
// stays as it was and the temporary file goes.
int download_item_perform(KorvanTask* task);

// ---- Kinds -----------------------------------------------------------------------

int register_download_operations() {
    const StorageRow rows[] = {
        {KorvanOpDownloadObject, transfer_item(download_item_init, download_item_perform)},
        {KorvanOpDownloadObjects, gathering_batch(download_batch_init, download_batch_perform,
                                                  KorvanOpDownloadObject, nullptr)},
    };
    return storage_register_rows(rows);
}

// ---- Start -----------------------------------------------------------------------

extern "C" {

int korvan_download_objects(const uint32_t* ids, size_t count, const char* localDirectory,
                            void* userdata) {
    return start_selection(KorvanOpDownloadObjects, ids, count, userdata, localDirectory);
}

} // extern "C"

namespace {

DownloadBatchData* batch_of(KorvanTask* task) {
    return task->parentTask ? task->parentTask->own<DownloadBatchData>() : nullptr;
}

// Every directory above a relative path: "a", "a/b" for "a/b/c".
std::vector<std::string> parents_of(const std::string& path) {
    std::vector<std::string> parents;
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        parents.push_back(path.substr(0, slash));
    return parents;
}

void note(size_t& count, std::string& first, const char* key) {
    if (count++ == 0)
        first = key;
}

// Whether the local target is free: a file wants its path for itself and
// directories above it; a directory wants no file at or above its path.
bool claim(DownloadBatchData* data, const LocalTarget& target) {
    std::vector<std::string> parents = parents_of(target.path);
    for (const std::string& parent : parents) {
        if (data->files.count(parent))
            return false;
    }
    if (data->files.count(target.path))
        return false;
    if (!target.directory && data->directories.count(target.path))
        return false;
    data->directories.insert(parents.begin(), parents.end());
    if (target.directory)
        data->directories.insert(target.path);
    else
        data->files.insert(target.path);
    return true;
}

// Decides on each gathered object of the batch: its local target, or why
// it is skipped.
bool accept_download(KorvanTask* task, GatheredObject& object) {
    auto* data = task->own<DownloadBatchData>();
    try {
        LocalTarget target;
        if (!key_local_path(target, object.key, object.cut, data->delimiter)) {
            note(data->unsafe, data->firstUnsafe, object.key);
            return false;
        }
        // Markers of one directory need it made only once.
        if (target.directory && data->directories.count(target.path))
            return false;
        if (!claim(data, target)) {
            note(data->colliding, data->firstColliding, object.key);
            return false;
        }
        object.localPath = keep_text(data->gatheredTexts, target.path);
        object.directory = target.directory;
        return true;
    } catch (const std::bad_alloc&) {
        note(data->unsafe, data->firstUnsafe, object.key);
        return false;
    }
}

size_t write_download(const char* buffer, size_t length, KorvanTask* task) {
    FILE* file = task->own<DownloadItemData>()->target.file();
    return file ? std::fwrite(buffer, 1, length, file) : 0;
}

} // namespace

int download_batch_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* localDirectory = static_cast<const char*>(args.at(2));
    if (!localDirectory || !*localDirectory)
        return KorvanErrorInvalidArgument;
    DownloadBatchData* data = object_data_create<DownloadBatchData>(task);
    if (!data)
        return KorvanErrorNoMemory;
    int rc = storage_copy_text(data->localDirectory, localDirectory);
    data->acceptGathered = accept_download;
    return rc == KorvanErrorNone ? object_copy_selection(task, args) : rc;
}

int download_batch_perform(KorvanTask* task) {
    int rc = gather_perform(task);
    auto* data = task->own<DownloadBatchData>();
    if (data->unsafe)
        report_object_message(ObjectMessageUnsafeKey, data->firstUnsafe.c_str(), data->unsafe - 1,
                              task->activityId, task->userdata);
    if (data->colliding)
        report_object_message(ObjectMessageSameLocalPath, data->firstColliding.c_str(),
                              data->colliding - 1, task->activityId, task->userdata);
    return rc;
}

int download_item_init(KorvanTask* task, const KorvanStartArgs& args) {
    DownloadItemData* data = object_data_create<DownloadItemData>(task);
    DownloadBatchData* batch = batch_of(task);
    if (!data || !batch)
        return data ? KorvanErrorInvalidArgument : KorvanErrorNoMemory;
    const GatheredObject* object = nullptr;
    int rc = object_item_resolve(task, args, &object);
    if (rc != KorvanErrorNone)
        return rc;
    data->directory = object->directory != 0;
    const char* root = batch->localDirectory.c_str();
    return data->directory ? create_directory_below(root, object->localPath)
                           : data->target.create(root, object->localPath, true);
}

int download_item_perform(KorvanTask* task) {
    auto* data = task->own<DownloadItemData>();
    if (data->directory)
        return KorvanErrorNone;
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    handlers.writeFile = write_download;
    int rc = s3_get_object(&task->credentials, &handlers, data->bucketName.c_str(),
                           data->key.c_str(), 0, 0, nullptr, nullptr, false, 0, false, 0, task);
    rc = operation_request_result(task, rc);
    // An error answer went to the parser and was reported: no file.
    if (rc != KorvanErrorNone || task->reported)
        return rc;
    return data->target.commit();
}
