// What the object families (listing, metadata, uploads, downloads,
// deletions, object policies) share: their task fields, which record an
// operation is about and the bucket behind it, the descriptor rows of
// transfer items and gathering batches, selections and gathering the
// objects below them, the transfers' own messages, and the mapping between
// object keys and local paths.
#ifndef KORVAN_S3OPS_OBJECTS_H
#define KORVAN_S3OPS_OBJECTS_H

#include "engine/operation.h"
#include "s3ops/storage.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <string>
#include <vector>

// ---- Task data -----------------------------------------------------------------

// The own task fields of the object kinds 13 to 25. Each builds on the
// storage fields (bucket, owner, grants) and is created by the kind's init
// before anything else touches the task's data, so that storage_data()
// finds it; the storage cleanup frees it with the task.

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

// Creates the kind's fields in an empty task; null when no memory is left.
template <typename Data> Data* object_data_create(KorvanTask* task) {
    task->data.reset(new (std::nothrow) Data);
    return task->own<Data>();
}

ObjectTaskData* object_data(KorvanTask* task);

// Keeps a copy of text, whose address stays valid while texts lives.
const char* keep_text(std::deque<std::string>& texts, const std::string& text);

// ---- Resolution ----------------------------------------------------------------

// The init steps the object kinds share: which record (or gathered object)
// an operation is about, and the bucket and account behind it.

// Reads the record's bucket, key and kind (each with one locked read) into
// the task's object fields, then the bucket, its account and credentials
// (storage_resolve_bucket). The task's data must exist. The first failing
// read ends it: KorvanErrorKeyNotFound for a record that is not in the
// store, KorvanErrorItemNotFound or KorvanErrorTypeMismatch for a missing
// attribute, KorvanErrorNoMemory.
int object_resolve(KorvanTask* task, uint32_t recordId);

// Init of the kinds about one record (listing a folder, reading an
// object's metadata): a const uint32_t* start argument, or the element of
// the batch's id array for an item.
int object_record_init(KorvanTask* task, const KorvanStartArgs& args);

// Copies the chosen record ids of a batch over a selection
// (operation_copy_ids) and files the batch under the account of the first
// one, so that removing the account cancels the whole batch (a record that
// cannot be read leaves the task's account as it is).
int object_copy_selection(KorvanTask* task, const KorvanStartArgs& args);

// First step of the item inits of the gathering batches: the gathered
// object at the item's index, its bucket and a copy of its key into the
// task (whose data must exist), then the bucket resolution.
int object_item_resolve(KorvanTask* task, const KorvanStartArgs& args,
                        const GatheredObject** object);

// Frees the account name and credentials a resolution copied into the
// task, so that the next resolution (another chosen record, maybe of
// another account) starts clean.
void object_forget_account(KorvanTask* task);

// ---- Descriptor rows -----------------------------------------------------------

// Subject and title or detail arguments: the record's id and key.
uint32_t record_subject(KorvanTask* task);
const char* record_key(KorvanTask* task);
// A batch item: one request about one object, its key in the title.
KorvanOperationDescriptor transfer_item(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                        int (*perform)(KorvanTask*));
// A batch over the objects gathered below a selection.
KorvanOperationDescriptor gathering_batch(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                          int (*perform)(KorvanTask*), int itemKind,
                                          int (*completion)(KorvanTask*));

// ---- Selections ----------------------------------------------------------------

// A selection of folder and object records, as the object batches take it:
// cleaned of repeats and of ids that a chosen folder holds already, and the
// arithmetic that tells which part of a gathered key is its local path.

// The ids of the objects table without repeats (the first one stays) and
// without ids that lie, at any depth, below another id of the selection;
// the given order is kept. An id that is not in the store ends it with
// KorvanErrorKeyNotFound; KorvanErrorNoMemory.
int normalise_selection(std::vector<uint32_t>& out, const uint32_t* ids, size_t count);

// The number of leading bytes of a key gathered below the chosen record
// that do not belong to its local relative path: for a chosen object the
// part up to its last delimiter (the object's own name stays), for a
// chosen folder the part before the folder's own name (the folder's name
// stays). Always 0 with an empty delimiter.
size_t gather_cut(const std::string& chosenKey, const std::string& delimiter, bool folder);

// Starts a kind that takes a selection: (ids, count, more...) with the ids
// normalised first.
int start_selection(int kind, const uint32_t* ids, size_t count, void* userdata,
                    const void* more = nullptr, const void* evenMore = nullptr);

// ---- Gathering -----------------------------------------------------------------

// Gathering the objects below a selection (perform of the kinds 22 to 25):
// every chosen id is resolved and its bucket listed without a delimiter
// from the chosen key on, all pages; each key found becomes a
// GatheredObject in the task's result set, numbered in the order found.
// A chosen object gathers only itself, a chosen folder everything below
// it, folder markers included.
// The task's id array (already a normalised selection) and data must be
// in place. A listing that fails is reported and ends it with
// KorvanErrorRemoteRequest; after an error answer it stops (the engine
// then fails the operation).
int gather_perform(KorvanTask* task);

// ---- Messages ------------------------------------------------------------------

// The object transfers' own messages: failures that have no error code of
// the store or the request layer, each naming the file or key it is about.

enum ObjectMessage {
    ObjectMessageFileShrank = 0, // an upload's file ended before its size was sent
    ObjectMessageUnsafeKey = 1,  // a key that maps to no place inside the chosen directory
    ObjectMessageSameLocalPath = 2, // two selected objects map to one local path
    ObjectMessageNotFound = 3,      // a chosen object the service no longer lists
    ObjectMessageSameKey = 4        // two chosen files would be uploaded under one key
};

// Delivers the message about name through the message callback (the
// cancellation rules apply); more > 0 adds how many others were skipped
// for the same reason.
void report_object_message(int message, const char* name, size_t more, uint32_t activityId,
                           void* userdata);

// ---- Keys and local paths ------------------------------------------------------

// Object keys and local paths, both ways, by the bucket's delimiter.
//
// Downloads: the part of a key after its cut is split at the delimiter and,
// because "/" separates local paths whatever the delimiter is, at every "/"
// too. A key whose pieces cannot all be plain names below the chosen
// directory (an empty piece from a leading, doubled or trailing-then-more
// separator, ".", "..") has no local path: it is refused, never rewritten
// into another name. A key ending in a separator is a folder marker and
// maps to a directory.
//
// Uploads: the path parts of a file below its chosen path are joined with
// the delimiter, unless the delimiter cannot keep them apart (it is empty,
// a part contains it, or two different files would get one key); then "/"

struct LocalTarget {
    std::string path;       // relative, "/"-separated; "" is the chosen directory itself
    bool directory = false; // a folder marker: made a directory, nothing downloaded
};

// The local target of key after its first cut bytes; false when the key
// has no safe local path.
bool key_local_path(LocalTarget& out, const std::string& key, size_t cut,
                    const std::string& delimiter);

// What joins the path parts of the files of one upload: the delimiter, or
// "/" when the delimiter cannot keep the given relative paths apart.
std::string upload_separator(const std::string& delimiter,
                             const std::vector<std::string>& relativePaths);

// targetKey followed by the parts of relativePath ("/"-separated, empty
// parts kept) joined with separator.
std::string upload_key(const std::string& targetKey, const std::string& relativePath,
                       const std::string& separator);

#endif
