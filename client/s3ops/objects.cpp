/*
 * Resolves object records to their bucket and account, expands a selection into the objects below
 * it, and maps keys to local paths and back. start_selection reduces the chosen ids before a batch
 * starts; gather_perform then takes them one at a time, resolving each and listing its bucket,
 * while the gatherer handler files the entries in the task's result set. Items pick those values
 * up through object_item_resolve. The steps share the task's ObjectTaskData, which has to exist
 * before a record is resolved or an object gathered.
 */
#include "s3ops/objects.h"

#include "engine/library.h"
#include "engine/messages.h"
#include "engine/public_start.h"
#include "engine/report.h"
#include "s3/requests.h"
#include "store/store_access.h"
#include "store/utf8.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

// ---- Task data -------------------------------------------------------------------

ObjectTaskData* object_data(KorvanTask* task) {
    return task->own<ObjectTaskData>();
}

const char* keep_text(std::deque<std::string>& texts, const std::string& text) {
    // A deque leaves its existing elements in place when one is appended, so pointers handed out
    // earlier stay valid. A vector could move its strings, and a short string keeps its characters
    // inside itself.
    texts.push_back(text);
    return texts.back().c_str();
}

// ---- Resolution ------------------------------------------------------------------

int object_resolve(KorvanTask* task, uint32_t recordId) {
    ObjectTaskData* data = object_data(task);
    if (!data)
        return KorvanErrorNoMemory;
    data->recordId = recordId;
    uint32_t bucketId = 0;
    // From here rc carries the first failure: each later read runs only while it is still
    // KorvanErrorNone.
    int rc = store_get_ref(&bucketId, KorvanTableObjects, recordId, KorvanAttrBucket);
    char* key = nullptr;
    if (rc == KorvanErrorNone)
        rc = store_get_string(&key, KorvanTableObjects, recordId, KorvanAttrKey);
    if (rc == KorvanErrorNone)
        rc = storage_copy_text(data->key, key);
    // Runs on every path; key is still null when an earlier read failed, and freeing null does
    // nothing.
    std::free(key);
    int32_t kind = 0;
    if (rc == KorvanErrorNone)
        rc = store_get_int(&kind, KorvanTableObjects, recordId, KorvanAttrKind);
    // After a failed read this is 0, the same value as a folder, so recordKind means something
    // only when the function succeeds.
    data->recordKind = kind;
    return rc == KorvanErrorNone ? storage_resolve_bucket(task, bucketId) : rc;
}

int object_record_init(KorvanTask* task, const KorvanStartArgs& args) {
    auto* recordId = static_cast<const uint32_t*>(operation_pick_argument(args, task));
    if (!recordId)
        return KorvanErrorInvalidArgument;
    // Comes before object_resolve, which answers KorvanErrorNoMemory when the task has no data.
    if (!object_data_create<ObjectTaskData>(task))
        return KorvanErrorNoMemory;
    return object_resolve(task, *recordId);
}

int object_copy_selection(KorvanTask* task, const KorvanStartArgs& args) {
    int rc = operation_copy_ids(task, args);
    if (rc != KorvanErrorNone || task->idCount == 0)
        return rc;
    uint32_t bucketId = 0;
    uint32_t accountId = 0;
    // A failure here is not returned. In a gathering batch gather_one resolves the same id again,
    // and there an unreadable record does end the operation.
    if (store_get_ref(&bucketId, KorvanTableObjects, task->ids[0], KorvanAttrBucket) ==
            KorvanErrorNone &&
        store_get_ref(&accountId, KorvanTableBuckets, bucketId, KorvanAttrAccount) ==
            KorvanErrorNone)
        task->accountId = accountId;
    return KorvanErrorNone;
}

int object_item_resolve(KorvanTask* task, const KorvanStartArgs& args,
                        const GatheredObject** object) {
    ObjectTaskData* data = object_data(task);
    auto* gathered = static_cast<const GatheredObject*>(operation_pick_argument(args, task));
    // Missing data is answered first, as lack of memory. An item without a parent task is refused,
    // because the gathered object belongs to the gathering batch.
    if (!data || !gathered || !task->parentTask)
        return data ? KorvanErrorInvalidArgument : KorvanErrorNoMemory;
    // The item gets its own copy of the key, while the pointer handed back through object still
    // refers to the batch's value.
    int rc = storage_copy_text(data->key, gathered->key);
    if (rc != KorvanErrorNone)
        return rc;
    *object = gathered;
    return storage_resolve_bucket(task, gathered->bucketId);
}

void object_forget_account(KorvanTask* task) {
    std::free(task->accountName);
    std::free(task->credentials.accessKeyId);
    if (char* secret = task->credentials.secretAccessKey) {
        // Wiped before it is freed, with a call the compiler does not optimise away; the length
        // has to be taken while the text is intact.
        OPENSSL_cleanse(secret, std::strlen(secret));
        std::free(secret);
    }
    // Nulling the pointers lets this run again, or a later cleanup free them, without a double
    // free.
    task->accountName = nullptr;
    task->credentials.accessKeyId = nullptr;
    task->credentials.secretAccessKey = nullptr;
}

// ---- Descriptor rows -------------------------------------------------------------

uint32_t record_subject(KorvanTask* task) {
    return object_data(task)->recordId;
}

const char* record_key(KorvanTask* task) {
    return object_data(task)->key.c_str();
}

// A batch item: one request about one object, its key in the title.
KorvanOperationDescriptor transfer_item(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                        int (*perform)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.init = init;
    d.titleArgument = record_key;
    d.perform = perform;
    return d;
}

KorvanOperationDescriptor gathering_batch(int (*init)(KorvanTask*, const KorvanStartArgs&),
                                          int (*perform)(KorvanTask*), int itemKind,
                                          int (*completion)(KorvanTask*)) {
    KorvanOperationDescriptor d;
    d.init = init;
    // Has to match the block file_gathered allocates for each value of the result set.
    d.resultValueSize = sizeof(GatheredObject);
    d.perform = perform;
    d.batchItemKind = itemKind;
    d.itemSource = operation_result_items;
    d.completion = completion;
    return d;
}

// ---- Selections ------------------------------------------------------------------

namespace {

// Whether a folder above id (its parent, the parent's parent ...) is in chosen.
int below_chosen(bool* below, uint32_t id, const std::unordered_set<uint32_t>& chosen) {
    *below = false;
    // The walk starts at the parent, not at id itself: id is a member of chosen and would
    // otherwise always find itself.
    uint32_t parent = 0;
    int rc = store_get_ref(&parent, KorvanTableObjects, id, KorvanAttrParent);
    // Parent 0 marks a root folder and ends the walk with below still false; a failed read ends it
    // too and is returned.
    while (rc == KorvanErrorNone && parent != 0) {
        if (chosen.count(parent)) {
            *below = true;
            return KorvanErrorNone;
        }
        rc = store_get_ref(&parent, KorvanTableObjects, parent, KorvanAttrParent);
    }
    return rc;
}

} // namespace

int normalise_selection(std::vector<uint32_t>& out, const uint32_t* ids, size_t count) {
    out.clear();
    try {
        std::vector<uint32_t> unique;
        std::unordered_set<uint32_t> chosen;
        for (size_t i = 0; i < count; ++i) {
            // insert tells whether the id is new, so 7, 3, 7 becomes 7, 3.
            if (chosen.insert(ids[i]).second)
                unique.push_back(ids[i]);
        }
        // A second pass, because chosen must be complete before ancestors are looked up: a folder
        // may be given after something inside it. With record 5 below folder 2, the selection 5, 2
        // becomes 2.
        for (uint32_t id : unique) {
            bool below = false;
            int rc = below_chosen(&below, id, chosen);
            if (rc != KorvanErrorNone) {
                // A failure leaves no partial selection behind.
                out.clear();
                return rc;
            }
            if (!below)
                out.push_back(id);
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return KorvanErrorNoMemory;
    }
    return KorvanErrorNone;
}

size_t gather_cut(const std::string& chosenKey, const std::string& delimiter, bool folder) {
    if (delimiter.empty())
        return 0;
    size_t last = chosenKey.rfind(delimiter);
    if (last == std::string::npos)
        return 0;
    // For the object "a/b/c.txt" and "/", last is 3 and the cut 4, which leaves "c.txt".
    if (!folder)
        return last + delimiter.size();
    // A folder's key ends in the delimiter, so the one before it is wanted: for "a/b/" last is 3,
    // before is 1 and the cut 2, which leaves "b/". With last at 0, last - 1 would wrap round and
    // the search would find the same delimiter again.
    size_t before = last == 0 ? std::string::npos : chosenKey.rfind(delimiter, last - 1);
    return before == std::string::npos ? 0 : before + delimiter.size();
}

int start_selection(int kind, const uint32_t* ids, size_t count, void* userdata,
                    const void* more, const void* evenMore) {
    if (!library_initialized())
        return KorvanErrorNotInitialized;
    // A null array is accepted with a count of 0.
    if (count && !ids)
        return public_fail(KorvanErrorInvalidArgument, userdata);
    std::vector<uint32_t> selection;
    int rc = normalise_selection(selection, ids, count);
    if (rc != KorvanErrorNone)
        return public_fail(rc, userdata);
    const size_t selected = selection.size();
    // The id array and the count are locals of this call, so the started kind must hold its own
    // copy of them, as object_copy_selection makes.
    return public_start(kind, userdata, {selection.data(), &selected, more, evenMore});
}

// ---- Gathering -------------------------------------------------------------------

namespace {

int file_gathered(KorvanTask* task, const KorvanObjectEntry* entry) {
    ObjectTaskData* data = object_data(task);
    // The listing for a chosen object can also return longer keys, such as "a.txt.bak" for
    // "a.txt"; only the exact key counts.
    if (!data->chosenFolder && data->chosenKey != entry->key)
        return KorvanErrorNone;
    // Set before acceptGathered decides, so an object it drops is not reported as missing as well.
    data->chosenFound = true;
    // The local path and the directory mark hold neutral values, which acceptGathered may replace.
    GatheredObject object{data->bucketId, nullptr, data->chosenCut, "", 0};
    try {
        object.key = keep_text(data->gatheredTexts, entry->key);
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    if (data->acceptGathered && !data->acceptGathered(task, object))
        return KorvanErrorNone;
    auto* value = static_cast<GatheredObject*>(std::malloc(sizeof object));
    if (!value)
        return KorvanErrorNoMemory;
    std::memcpy(value, &object, sizeof object);
    // The numbers start at 1 and run on across all chosen ids, so no two values share one; dropped
    // objects use none up. The set owns the value only once the add has succeeded.
    int rc = hash_set_add(task->resultSet, ++data->gatherSequence, value);
    if (rc != KorvanErrorNone)
        std::free(value);
    return rc;
}

// Slot 3 while gathering.
void gatherer(const KorvanObjectEntry* entry, KorvanTask* task) {
    // A handler returns nothing, so the failure reaches the operation through the task.
    int rc = file_gathered(task, entry);
    if (rc != KorvanErrorNone)
        operation_handler_failed(task, rc);
}

int gather_one(KorvanTask* task, uint32_t id) {
    ObjectTaskData* data = object_data(task);
    // The previous id's account may differ, and its copies have to go before object_resolve stores
    // new ones.
    object_forget_account(task);
    int rc = object_resolve(task, id);
    if (rc != KorvanErrorNone)
        return rc;
    try {
        data->chosenKey = data->key;
    } catch (const std::bad_alloc&) {
        return KorvanErrorNoMemory;
    }
    data->chosenFolder = data->recordKind == 0;
    // Reset for each id, or an earlier hit would hide a missing object. All the chosen fields are
    // filled before the request, because file_gathered reads them while the listing runs.
    data->chosenFound = false;
    data->chosenCut = gather_cut(data->chosenKey, data->delimiter, data->chosenFolder);
    KorvanHandlerTable handlers;
    storage_handler_table_init(&handlers, task);
    handler_set(&handlers, KorvanS3SlotObject, static_cast<KorvanS3ObjectHandler>(gatherer));
    rc = s3_list_bucket(&task->credentials, &handlers, data->bucketName.c_str(),
                        data->chosenKey.c_str(), nullptr, nullptr, 0, task);
    rc = operation_request_result(task, rc);
    // Deleted at the service since it was listed: said, never skipped
    // silently; the other chosen records go on and the batch ends failed.
    if (rc == KorvanErrorNone && !task->reported && !data->chosenFolder && !data->chosenFound) {
        // Reached only when no error was returned or reported, since a broken listing would not
        // prove the object gone. A chosen folder without entries gives no message.
        report_object_message(ObjectMessageNotFound, data->chosenKey.c_str(), 0, task->activityId,
                              task->userdata);
        task->itemFailed = true;
    }
    return rc;
}

} // namespace

int gather_perform(KorvanTask* task) {
    if (!object_data(task))
        return KorvanErrorNoMemory;
    // gather_one can return KorvanErrorNone after an error was already reported, so the loop
    // checks that flag too.
    for (size_t i = 0; i < task->idCount && !task->reported; ++i) {
        int rc = gather_one(task, task->ids[i]);
        if (rc != KorvanErrorNone)
            return rc;
    }
    return KorvanErrorNone;
}

// ---- Messages --------------------------------------------------------------------

namespace {

struct MessageText {
    const char* before; // the text before the name
    const char* after;  // and after it
};

// Indexed by the ObjectMessage values, so the entries must keep the order of that enum.
constexpr MessageText kTexts[] = {
    /* ObjectMessageFileShrank */
    {"The file \"", "\" became shorter while it was uploaded; its upload was stopped."},
    /* ObjectMessageUnsafeKey */
    {"\"", "\" was not downloaded: its key names no place inside the chosen directory."},
    /* ObjectMessageSameLocalPath */
    {"\"", "\" was not downloaded: another selected object is saved under the same local name."},
    /* ObjectMessageNotFound */
    {"\"", "\" was not found: the object is no longer in its bucket."},
    /* ObjectMessageSameKey */
    {"", " not uploaded: an earlier chosen file takes the same key."},
};

} // namespace

void report_object_message(int message, const char* name, size_t more, uint32_t activityId,
                           void* userdata) {
    // An unknown message number is dropped without a report.
    if (message < 0 || message >= static_cast<int>(sizeof kTexts / sizeof kTexts[0]))
        return;
    try {
        std::string text = std::string(kTexts[message].before) + text_or_empty(name) +
                           kTexts[message].after;
        if (more > 0)
            text += " " + std::to_string(more) + " more were skipped for the same reason.";
        // Cut after the whole text is put together, so a very long name costs the closing words.
        utf8_truncate(text, KORVAN_MESSAGE_MAX_BYTES);
        deliver_message(text.c_str(), activityId, userdata);
    } catch (const std::bad_alloc&) {
        report_error(KorvanErrorNoMemory, activityId, userdata);
    }
}

// ---- Keys and local paths --------------------------------------------------------

namespace {

// The pieces of text between separators, empty ones kept.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    // An empty separator would be found at every start without moving it on, and the loop would
    // not end.
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        // For the last piece at is npos; the count is then larger than the rest and substr stops
        // at the end. "a//b" gives "a", "", "b", and an empty text gives one empty piece, so the
        // result is never empty.
        pieces.push_back(text.substr(start, at - start));
        if (at == std::string::npos)
            return pieces;
        start = at + separator.size();
    }
}

std::string join(const std::vector<std::string>& pieces, const std::string& separator) {
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += pieces[i];
    }
    return joined;
}

bool plain_name(const std::string& piece) {
    // An embedded zero byte is refused because it would end the name early wherever it is used as
    // a C string.
    return !piece.empty() && piece != "." && piece != ".." &&
           piece.find('\0') == std::string::npos;
}

// Whether the delimiter splits every joined path back into its own parts
// and no two different paths share a key.
bool delimiter_separates(const std::string& delimiter,
                         const std::vector<std::string>& relativePaths) {
    std::unordered_map<std::string, const std::string*> keys;
    for (const std::string& path : relativePaths) {
        std::vector<std::string> parts = split(path, "/");
        std::string key = join(parts, delimiter);
        // With "-" as delimiter, "a-b/c" becomes "a-b-c", which splits into three parts instead of
        // two.
        if (split(key, delimiter) != parts)
            return false;
        // The map points at the caller's strings, which outlive it. The same path given twice is
        // accepted.
        auto [it, added] = keys.emplace(key, &path);
        if (!added && *it->second != path)
            return false;
    }
    return true;
}

} // namespace

bool key_local_path(LocalTarget& out, const std::string& key, size_t cut,
                    const std::string& delimiter) {
    out = LocalTarget{};
    std::vector<std::string> names;
    // A cut at or past the end of the key leaves an empty text. For "a/b/c.txt" with cut 2 the
    // names are "b" and "c.txt".
    for (const std::string& piece : split(cut < key.size() ? key.substr(cut) : "", delimiter)) {
        for (std::string& name : split(piece, "/"))
            names.push_back(std::move(name));
    }
    if (names.size() == 1 && names[0].empty()) {
        out.directory = true; // the chosen directory itself
        return true;
    }
    // A trailing separator leaves one empty last name: "b/" gives the directory "b". Only one is
    // removed, so "b//" still holds an empty name and is refused below.
    if (names.back().empty()) {
        out.directory = true;
        names.pop_back();
    }
    for (const std::string& name : names) {
        // out.directory may already be set here, so the caller must ignore out when the result is
        // false.
        if (!plain_name(name))
            return false;
    }
    out.path = join(names, "/");
    return true;
}

std::string upload_separator(const std::string& delimiter,
                             const std::vector<std::string>& relativePaths) {
    // One separator serves all files of the upload: a single path the delimiter cannot keep apart
    // switches every key to "/".
    if (!delimiter.empty() && delimiter_separates(delimiter, relativePaths))
        return delimiter;
    return "/";
}

std::string upload_key(const std::string& targetKey, const std::string& relativePath,
                       const std::string& separator) {
    // The target key goes in front unchanged and nothing is put between, so a folder key must
    // bring its own ending: "docs/" and "a/b.txt" with "|" give "docs/a|b.txt".
    return targetKey + join(split(relativePath, "/"), separator);
}
