// Shared by the object operation suites: the library started against one
// moto S3 peer with an account, buckets put into the store the way the
// bucket listing leaves them, objects put on the peer directly through the
// request layer, and the store's folder tree read back through the public
// record API.
#ifndef KORVAN_TESTS_CLIENT_STORAGE_FIXTURE_H
#define KORVAN_TESTS_CLIENT_STORAGE_FIXTURE_H

#include "support/temp_dir.h"
#include "engine/handlers.h"
#include "engine/operation.h"
#include "engine/settings.h"
#include "peers/moto_peer.h"
#include "peers/raw_peer.h"
#include "s3/requests.h"
#include "store/record.h"
#include "store/store.h"
#include "support/recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvan::test {

// One record of the objects or metadata table, as the public API shows it.
struct Row {
    uint32_t id = 0;
    int kind = -1;
    std::string key;
    uint64_t size = 0;
    std::string etag;
    korvan_time_t lastModified = 0;
    std::string ownerId;
    std::string ownerName;
    std::string name;  // metadata
    std::string value; // metadata
};

inline std::string stringOf(const KorvanRecord& record, int attribute) {
    char* text = nullptr;
    if (korvan_record_get_string(&text, &record, attribute) != 0)
        return "";
    std::string copy = text;
    std::free(text);
    return copy;
}

inline Row rowOf(const KorvanRecord& record) {
    Row row;
    row.id = record.id;
    int32_t kind = -1;
    korvan_record_get_int(&kind, &record, KorvanAttrKind);
    row.kind = kind;
    row.key = stringOf(record, KorvanAttrKey);
    korvan_record_get_uint(&row.size, &record, KorvanAttrSize);
    row.etag = stringOf(record, KorvanAttrETag);
    korvan_record_get_time(&row.lastModified, &record, KorvanAttrLastModified);
    row.ownerId = stringOf(record, KorvanAttrOwnerId);
    row.ownerName = stringOf(record, KorvanAttrOwnerName);
    row.name = stringOf(record, KorvanAttrName);
    row.value = stringOf(record, KorvanAttrValue);
    return row;
}

// The records of a table under a parent, sorted by key (metadata: by name).
inline std::vector<Row> rowsOf(int table, uint32_t parentId) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    std::vector<Row> rows;
    if (store_has_child_set(table, parentId) &&
        korvan_get_records(&records, &count, table, parentId, nullptr) == 0) {
        for (size_t i = 0; i < count; ++i)
            rows.push_back(rowOf(records[i]));
        korvan_free_records(records, count);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    return rows;
}

inline std::vector<std::string> keysOf(const std::vector<Row>& rows) {
    std::vector<std::string> keys;
    for (const Row& row : rows)
        keys.push_back(row.kind == 0 ? row.key + " (folder)" : row.key);
    return keys;
}

inline size_t countOf(int notification, uint32_t value) {
    size_t n = 0;
    for (const Notification& seen : Recorder::instance().notifications())
        n += seen.id == notification && seen.value == value;
    return n;
}

inline std::vector<std::string> messageTexts() {
    std::vector<std::string> texts;
    for (const Message& m : Recorder::instance().messages())
        texts.push_back(m.text);
    return texts;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline bool pathExists(const std::string& path) {
    struct stat s;
    return lstat(path.c_str(), &s) == 0;
}

// Every regular file below root with its content, by relative path, and
// the directories (with a trailing "/").
inline std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    std::string command = "cd '" + root + "' 2>/dev/null && find . -mindepth 1 -printf '%y %P\\n'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return tree;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string entry(line);
        entry.pop_back();
        std::string relative = entry.substr(2);
        if (entry[0] == 'd')
            tree[relative + "/"] = "";
        else if (entry[0] == 'f')
            tree[relative] = readFile(root + "/" + relative);
        else
            tree[relative + " (" + entry[0] + ")"] = "";
    }
    pclose(pipe);
    return tree;
}

// Requests straight through the request layer, for setting up and checking
// what is on the peer: no store, no operation.
class DirectS3 {
  public:
    DirectS3(const std::string& accessKeyId, const std::string& secret) {
        task_.credentials.accessKeyId = strdup(accessKeyId.c_str());
        task_.credentials.secretAccessKey = strdup(secret.c_str());
        task_.credentials.plainHttp = 1;
        task_.userdata = this;
    }
    ~DirectS3() {
        std::free(task_.credentials.accessKeyId);
        std::free(task_.credentials.secretAccessKey);
    }
    DirectS3(const DirectS3&) = delete;
    DirectS3& operator=(const DirectS3&) = delete;

    bool createBucket(const std::string& bucket) {
        reset();
        return s3_create_bucket(&task_.credentials, &handlers_, bucket.c_str(), 0, &task_) == 0 &&
               errors_ == 0;
    }
    bool put(const std::string& bucket, const std::string& key, const std::string& body,
             const std::vector<std::pair<std::string, std::string>>& metadata = {},
             int cannedAcl = KorvanCannedACLPrivate) {
        reset();
        upload_ = body;
        std::vector<KorvanMetadataPair> pairs;
        for (const auto& [name, value] : metadata)
            pairs.push_back({const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str())});
        return s3_put_object(&task_.credentials, &handlers_, bucket.c_str(), key.c_str(),
                             "application/octet-stream", body.size(), nullptr, nullptr,
                             pairs.data(), pairs.size(), cannedAcl, &task_) == 0 &&
               errors_ == 0;
    }
    // The object's content; false when it cannot be read (missing).
    bool get(const std::string& bucket, const std::string& key, std::string* body) {
        reset();
        int rc = s3_get_object(&task_.credentials, &handlers_, bucket.c_str(), key.c_str(), 0, 0,
                               nullptr, nullptr, false, 0, false, 0, &task_);
        *body = download_;
        return rc == 0 && errors_ == 0;
    }
    bool del(const std::string& bucket, const std::string& key) {
        reset();
        return s3_delete_object(&task_.credentials, &handlers_, bucket.c_str(), key.c_str(),
                                &task_) == 0 &&
               errors_ == 0;
    }
    std::vector<std::string> keys(const std::string& bucket, const std::string& prefix = "") {
        reset();
        s3_list_bucket(&task_.credentials, &handlers_, bucket.c_str(), prefix.c_str(), nullptr,
                       nullptr, 0, &task_);
        return listed_;
    }

  private:
    void reset() {
        std::memset(&handlers_, 0, sizeof handlers_);
        handlers_.readFile = [](char* buffer, size_t length, KorvanTask* t) {
            DirectS3& self = *static_cast<DirectS3*>(t->userdata);
            size_t n = std::min(length, self.upload_.size() - self.uploaded_);
            std::memcpy(buffer, self.upload_.data() + self.uploaded_, n);
            self.uploaded_ += n;
            return n;
        };
        handlers_.writeFile = [](const char* buffer, size_t length, KorvanTask* t) {
            static_cast<DirectS3*>(t->userdata)->download_.append(buffer, length);
            return length;
        };
        handlers_.serviceError = [](int, KorvanTask* t) {
            ++static_cast<DirectS3*>(t->userdata)->errors_;
        };
        handler_set(&handlers_, KorvanS3SlotObject,
                    static_cast<KorvanS3ObjectHandler>([](const KorvanObjectEntry* o, KorvanTask* t) {
                        static_cast<DirectS3*>(t->userdata)->listed_.push_back(o->key);
                    }));
        upload_.clear();
        uploaded_ = 0;
        download_.clear();
        listed_.clear();
        errors_ = 0;
    }

    KorvanTask task_;
    KorvanHandlerTable handlers_{};
    std::string upload_;
    size_t uploaded_ = 0;
    std::string download_;
    std::vector<std::string> listed_;
    int errors_ = 0;
};

// The library started with one account against a storage endpoint, and
// what the suites do with it: buckets into the store, folders listed.
class StorageLibrary {
  public:
    void start(const std::string& endpoint, const std::string& accessKeyId,
               const std::string& secret) {
        reset_library_settings();
        ASSERT_EQ(korvan_set_setting("S3Endpoint", endpoint.c_str()), 0);
        ASSERT_EQ(initLibrary(), 0);
        ASSERT_EQ(korvan_account_add(&account, "Main", accessKeyId.c_str(), secret.c_str(), 1,
                                     nullptr),
                  0);
    }

    void stop() {
        EXPECT_TRUE(waitForOperations());
        korvan_shutdown();
        Recorder::instance().onResult = nullptr;
        Recorder::instance().onNotification = nullptr;
        reset_library_settings();
    }

    struct Bucket {
        uint32_t id = 0;
        uint32_t root = 0;
        std::string name;
    };

    // A bucket record with an empty root folder in the store, as a bucket
    // listing inserts them.
    Bucket insertBucket(const std::string& name, const std::string& delimiter = "/") {
        Bucket bucket;
        bucket.name = name;
        KorvanRecord* record = record_new(KorvanTableBuckets);
        KorvanRecord* root = record_new(KorvanTableObjects);
        record_set_ref(record, KorvanAttrAccount, account);
        record_set_string(record, KorvanAttrName, name.c_str());
        record_set_time(record, KorvanAttrCreationDate, 1);
        record_set_int(record, KorvanAttrLocation, KorvanLocationUS);
        record_set_string(record, KorvanAttrDelimiter, delimiter.c_str());
        record_set_int(record, KorvanAttrLoggingStatus, KorvanLoggingUnknown);
        record_set_ref(record, KorvanAttrRootFolder, root->id);
        record_set_ref(root, KorvanAttrParent, 0);
        record_set_ref(root, KorvanAttrBucket, record->id);
        record_set_int(root, KorvanAttrKind, 0);
        record_set_string(root, KorvanAttrKey, "");
        bucket.id = record->id;
        bucket.root = root->id;
        if (!store_has_child_set(KorvanTableBuckets, account))
            store_create_child_set(KorvanTableBuckets, account);
        EXPECT_EQ(store_insert(root, nullptr), 0);
        EXPECT_EQ(store_insert(record, nullptr), 0);
        return bucket;
    }

    // The folder's records once a listing of it (started now, or by the
    // reading itself when never listed) has finished.
    std::vector<Row> list(uint32_t folderId, bool refresh = false) {
        size_t finished = countOf(KorvanNotifyObjectListFinished, folderId);
        if (refresh || !store_has_child_set(KorvanTableObjects, folderId)) {
            if (refresh) {
                EXPECT_EQ(korvan_refresh_records(KorvanTableObjects, folderId, nullptr), 0);
            } else {
                KorvanRecord* records = nullptr;
                size_t count = 0;
                EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableObjects, folderId,
                                             nullptr),
                          0);
                EXPECT_EQ(count, 0u);
                korvan_free_records(records, count);
            }
            EXPECT_TRUE(Recorder::instance().waitFor([&] {
                return countOf(KorvanNotifyObjectListFinished, folderId) > finished;
            })) << "folder " << folderId;
            EXPECT_TRUE(waitForOperations());
        }
        return rowsOf(KorvanTableObjects, folderId);
    }

    // The id of the folder's child of that key (0 when there is none).
    uint32_t child(uint32_t folderId, const std::string& key) {
        for (const Row& row : rowsOf(KorvanTableObjects, folderId)) {
            if (row.key == key)
                return row.id;
        }
        return 0;
    }

    uint32_t account = 0;
};

// The library against one moto S3 peer, with one account of the peer's key.
class StorageTest : public ::testing::Test, public StorageLibrary {
  protected:
    static void SetUpTestSuite() { peer = new MotoPeer("s3"); }
    static void TearDownTestSuite() {
        delete peer;
        peer = nullptr;
    }

    void SetUp() override {
        peer->reset();
        start(peer->endpoint(), peer->accessKeyId(), peer->secretAccessKey());
        direct = std::make_unique<DirectS3>(peer->accessKeyId(), peer->secretAccessKey());
    }
    void TearDown() override { stop(); }

    // A bucket on the peer and its record in the store.
    Bucket makeBucket(const std::string& name, const std::string& delimiter = "/") {
        EXPECT_TRUE(direct->createBucket(name));
        return insertBucket(name, delimiter);
    }

    void put(const Bucket& bucket, const std::string& key, const std::string& body = "x") {
        ASSERT_TRUE(direct->put(bucket.name, key, body)) << key;
    }

    static MotoPeer* peer;
    std::unique_ptr<DirectS3> direct;
};

// The library against a scripted raw peer, for answers moto does not give
// (stalls, other owners, chosen headers).
class RawStorageTest : public ::testing::Test, public StorageLibrary {
  protected:
    static void SetUpTestSuite() { raw = new RawPeer(); }
    static void TearDownTestSuite() {
        delete raw;
        raw = nullptr;
    }

    void SetUp() override {
        raw->reset();
        start("s3.localhost:" + std::to_string(raw->port()), "AKIDRAW", "raw-secret");
    }
    void TearDown() override {
        raw->release("go");
        stop();
    }

    static RawPeer* raw;
};

inline RawPeer* RawStorageTest::raw = nullptr;
inline MotoPeer* StorageTest::peer = nullptr;

} // namespace korvan::test

#endif
