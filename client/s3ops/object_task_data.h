// The own task fields of the object kinds 13 to 25. Each builds on the
// storage fields (bucket, owner, grants) and is created by the kind's init
// before anything else touches the task's data, so that storage_data()
// finds it; the storage cleanup frees it with the task.
#ifndef KORVAN_S3OPS_OBJECT_TASK_DATA_H
#define KORVAN_S3OPS_OBJECT_TASK_DATA_H

#include "files/local_file.h"
#include "files/upload_list.h"
#include "s3ops/task_data.h"

#include <deque>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

// One object found below a chosen record: a value of the result set of the
// gathering kinds 22 to 25, handed to their items. The texts belong to the
// gathering task and live until its items have ended.
struct GatheredObject {
    uint32_t bucketId;
    const char* key;
    size_t cut;            // leading bytes of the key outside the local path
    const char* localPath; // downloads: the relative local path
    int directory;         // downloads: a folder marker, made a directory
};

struct ObjectTaskData : StorageTaskData {
    // The record the operation is about: the folder listed, the object whose
    // metadata is read, the upload's target folder, a batch item's object.
    uint32_t recordId = 0;
    std::string key;
    int recordKind = 0; // 0 folder, 1 object

    // Gathering: the texts of the gathered objects and their next number.
    std::deque<std::string> gatheredTexts;
    uint32_t gatherSequence = 0;
    std::string chosenKey; // of the id being gathered
    bool chosenFolder = false;
    bool chosenFound = false; // a chosen object was in its listing
    size_t chosenCut = 0;
    // Decides on each gathered object before it is filed (downloads); false
    // drops it.
    bool (*acceptGathered)(KorvanTask* task, GatheredObject& object) = nullptr;

    // Reading policies: the objects merged into the grants so far, and
    // whether an item is handing the merge over (see acl_merge_finish).
    size_t merged = 0;
    bool delivering = false;
};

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

// Creates the kind's fields in an empty task; null when no memory is left.
template <typename Data> Data* object_data_create(KorvanTask* task) {
    task->data.reset(new (std::nothrow) Data);
    return task->own<Data>();
}

ObjectTaskData* object_data(KorvanTask* task);

// Keeps a copy of text, whose address stays valid while texts lives.
const char* keep_text(std::deque<std::string>& texts, const std::string& text);

#endif
