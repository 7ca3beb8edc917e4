// The record store: iteration order, insert, cascading delete with hooks,
// drop, merge, copies, and the public reads that start listings.
#include "engine/operation.h"
#include "store/copy_block.h"
#include "store/hash_set.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"
#include "store/store_memory.h"
#include "support/recorder.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace korvan::test;

namespace {

// The set against a plain model: keys that share their bucket and their
// index neighbourhood, removals in the middle of probe runs, re-adds into
// freed entries, removal of the entry just returned by the iterator.
TEST(HashSetModel, FindsAndIteratesAsTheModelAfterMixedAddsAndRemoves) {
    HashSet* set = hash_set_new(0);
    std::vector<std::vector<uint32_t>> model(256); // each bucket in order of adding
    auto modelHas = [&](uint32_t key) {
        const auto& bucket = model[key % 256];
        return std::find(bucket.begin(), bucket.end(), key) != bucket.end();
    };
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (int step = 0; step < 60000; ++step) {
        // Few distinct keys, many of one bucket: long runs and collisions.
        uint32_t key = (next() >> 8) % 3000 * ((step & 1) ? 256u : 1u);
        auto value = reinterpret_cast<void*>(static_cast<uintptr_t>(key) + 1);
        if (next() % 3 != 0) {
            int rc = hash_set_add(set, key, value);
            ASSERT_EQ(rc, modelHas(key) ? KorvanErrorKeyPresent : KorvanErrorNone);
            if (rc == KorvanErrorNone)
                model[key % 256].push_back(key);
        } else {
            void* removed = nullptr;
            int rc = hash_set_remove(set, key, &removed);
            ASSERT_EQ(rc, modelHas(key) ? KorvanErrorNone : KorvanErrorKeyNotFound);
            if (rc == KorvanErrorNone) {
                EXPECT_EQ(removed, value);
                auto& bucket = model[key % 256];
                bucket.erase(std::find(bucket.begin(), bucket.end(), key));
            }
        }
    }
    std::vector<uint32_t> expected;
    for (const auto& bucket : model)
        expected.insert(expected.end(), bucket.begin(), bucket.end());
    ASSERT_EQ(hash_set_count(set), expected.size());
    for (uint32_t key : expected) {
        void* value = nullptr;
        ASSERT_EQ(hash_set_find(set, key, &value), KorvanErrorNone) << key;
        EXPECT_EQ(value, reinterpret_cast<void*>(static_cast<uintptr_t>(key) + 1));
    }
    std::vector<uint32_t> seen;
    HashSetIterator it;
    hash_set_iterate(set, &it);
    uint32_t key = 0;
    while (hash_set_next(&it, &key, nullptr)) {
        seen.push_back(key);
        ASSERT_EQ(hash_set_remove(set, key, nullptr), KorvanErrorNone);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(hash_set_count(set), 0u);
    EXPECT_FALSE(hash_set_contains(set, expected.empty() ? 0 : expected[0]));
    hash_set_free(set);
}

// A folder left empty by a deletion removes itself; the notification then
// names its parent.
int removeEmptyFolder(uint32_t* parentId, uint32_t) {
    size_t children = 0;
    if (*parentId == 0 || store_child_count(KorvanTableObjects, *parentId, &children) != 0 ||
        children != 0)
        return 0;
    uint32_t grandparent = 0;
    int rc = store_read_typed(&grandparent, KorvanTableObjects, *parentId, KorvanTypeReference,
                              KorvanAttrParent);
    if (rc != 0 || grandparent == 0)
        return 0; // root folders stay
    uint32_t above = 0;
    rc = store_delete_cascade(&above, KorvanTableObjects, *parentId);
    *parentId = grandparent;
    return rc;
}

int removeRootFolder(uint32_t*, uint32_t bucketId) {
    uint32_t root = 0;
    if (store_read_typed(&root, KorvanTableBuckets, bucketId, KorvanTypeReference,
                         KorvanAttrRootFolder) != 0)
        return 0;
    uint32_t parent = 0;
    return store_delete_cascade(&parent, KorvanTableObjects, root);
}

void registerStorageSchema(KorvanDeleteHook objectsPostDelete = removeEmptyFolder) {
    KorvanSchemaRow buckets;
    buckets.parentTable = KorvanTableAccounts;
    buckets.parentAttribute = KorvanAttrAccount;
    buckets.preDelete = removeRootFolder;
    buckets.notification = KorvanNotifyBucketListChanged;
    buckets.listKind = KorvanOpListBuckets;
    store_set_schema(KorvanTableBuckets, buckets);
    KorvanSchemaRow objects;
    objects.parentTable = KorvanTableObjects;
    objects.parentAttribute = KorvanAttrParent;
    objects.postDelete = objectsPostDelete;
    objects.notification = KorvanNotifyObjectListChanged;
    objects.listKind = KorvanOpListObjects;
    store_set_schema(KorvanTableObjects, objects);
    KorvanSchemaRow metadata;
    metadata.parentTable = KorvanTableObjects;
    metadata.parentAttribute = KorvanAttrObject;
    metadata.notification = KorvanNotifyMetaListChanged;
    store_set_schema(KorvanTableMetadata, metadata);
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(initLibrary(), 0);
        registerStorageSchema();
        ASSERT_EQ(korvan_account_add(&account, "acc", "AK", "SK", 0, nullptr), 0);
        Recorder::instance().clear();
    }
    void TearDown() override { korvan_shutdown(); }

    void listBucketsOnce() { ASSERT_EQ(store_create_child_set(KorvanTableBuckets, account), 0); }

    uint32_t addBucket(const char* name) {
        if (!store_has_child_set(KorvanTableBuckets, account))
            listBucketsOnce();
        // The store frees a record it took: ids are read before.
        KorvanRecord* root = record_new(KorvanTableObjects);
        record_set_ref(root, KorvanAttrParent, 0);
        record_set_string(root, KorvanAttrKey, "");
        uint32_t rootId = root->id;
        EXPECT_EQ(store_insert(root, nullptr), 0);
        KorvanRecord* bucket = record_new(KorvanTableBuckets);
        record_set_ref(bucket, KorvanAttrAccount, account);
        record_set_string(bucket, KorvanAttrName, name);
        record_set_ref(bucket, KorvanAttrRootFolder, rootId);
        uint32_t bucketId = bucket->id;
        EXPECT_EQ(store_create_child_set(KorvanTableObjects, rootId), 0);
        EXPECT_EQ(store_insert(bucket, nullptr), 0);
        rootFolder = rootId;
        return bucketId;
    }

    uint32_t addObject(uint32_t folder, const char* key, bool isFolder) {
        KorvanRecord* r = record_new(KorvanTableObjects);
        record_set_ref(r, KorvanAttrParent, folder);
        record_set_int(r, KorvanAttrKind, isFolder ? 0 : 1);
        record_set_string(r, KorvanAttrKey, key);
        uint32_t id = r->id;
        EXPECT_EQ(store_insert(r, nullptr), 0);
        if (isFolder)
            EXPECT_EQ(store_create_child_set(KorvanTableObjects, id), 0);
        else
            EXPECT_EQ(store_create_child_set(KorvanTableMetadata, id), 0);
        return id;
    }

    uint32_t addMetadata(uint32_t object, const char* name) {
        KorvanRecord* r = record_new(KorvanTableMetadata);
        record_set_ref(r, KorvanAttrObject, object);
        record_set_string(r, KorvanAttrName, name);
        uint32_t id = r->id;
        EXPECT_EQ(store_insert(r, nullptr), 0);
        return id;
    }

    bool exists(int table, uint32_t id) {
        StoreLock guard;
        StoredRecord* r = nullptr;
        return store_find(table, id, &r) == 0;
    }

    std::vector<uint32_t> copyIds(int table, uint32_t parent) {
        KorvanRecord* records = nullptr;
        size_t count = 0;
        EXPECT_EQ(korvan_get_records(&records, &count, table, parent, nullptr), 0);
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < count; ++i)
            ids.push_back(records[i].id);
        korvan_free_records(records, count);
        return ids;
    }

    uint32_t account = 0;
    uint32_t rootFolder = 0;
};

TEST_F(StoreTest, CopiesComeOutByIdModulo256InInsertionOrder) {
    korvan_shutdown();
    ASSERT_EQ(initLibrary(), 0);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(korvan_account_add(nullptr, "a", "k", "s", 0, nullptr), 0);
    std::vector<uint32_t> expected;
    for (uint32_t bucket = 0; bucket < 256; ++bucket) {
        for (uint32_t id = bucket; id <= 300; id += 256) {
            if (id != 0)
                expected.push_back(id);
        }
    }
    EXPECT_EQ(copyIds(KorvanTableAccounts, 0), expected);
    // 256, 1, 257, 2, ... 44, 300, 45, 46, ..., 255
    EXPECT_EQ(expected[0], 256u);
    EXPECT_EQ(expected[1], 1u);
    EXPECT_EQ(expected[2], 257u);
}

TEST_F(StoreTest, InsertRaisesChangedWithParentAndFailsWithoutChildSet) {
    uint32_t bucket = addBucket("b");
    auto n = Recorder::instance().notifications();
    ASSERT_FALSE(n.empty());
    EXPECT_EQ(n.back(), (Notification{KorvanNotifyBucketListChanged, account, nullptr}));

    KorvanRecord* orphan = record_new(KorvanTableObjects);
    record_set_ref(orphan, KorvanAttrParent, 999);
    Recorder::instance().clear();
    EXPECT_EQ(store_insert(orphan, nullptr), KorvanErrorKeyNotFound);
    EXPECT_TRUE(Recorder::instance().notifications().empty());
    record_free(orphan);

    KorvanRecord* noParent = record_new(KorvanTableObjects);
    EXPECT_EQ(store_insert(noParent, nullptr), KorvanErrorTypeMismatch);
    record_free(noParent);
    EXPECT_TRUE(exists(KorvanTableBuckets, bucket));
}

TEST_F(StoreTest, DeletingABucketRemovesItsWholeTreeWithOneNotification) {
    uint32_t bucket = addBucket("b");
    uint32_t root = rootFolder;
    uint32_t f1 = addObject(root, "a/", true);
    uint32_t f2 = addObject(f1, "a/b/", true);
    uint32_t f3 = addObject(f2, "a/b/c/", true);
    uint32_t o = addObject(f3, "a/b/c/x", false);
    uint32_t m = addMetadata(o, "tag");
    Recorder::instance().clear();

    ASSERT_EQ(store_delete(KorvanTableBuckets, bucket, nullptr), 0);
    for (uint32_t id : {root, f1, f2, f3, o})
        EXPECT_FALSE(exists(KorvanTableObjects, id)) << id;
    EXPECT_FALSE(exists(KorvanTableMetadata, m));
    EXPECT_FALSE(store_has_child_set(KorvanTableObjects, f3));
    EXPECT_FALSE(store_has_child_set(KorvanTableMetadata, o));
    auto n = Recorder::instance().notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0], (Notification{KorvanNotifyBucketListChanged, account, nullptr}));
}

TEST_F(StoreTest, PostDeleteHookReplacesTheNotifiedParent) {
    addBucket("b");
    uint32_t f1 = addObject(rootFolder, "a/", true);
    uint32_t f2 = addObject(f1, "a/b/", true);
    addObject(f1, "a/keep", false);
    uint32_t o = addObject(f2, "a/b/x", false);
    Recorder::instance().clear();

    ASSERT_EQ(store_delete(KorvanTableObjects, o, nullptr), 0);
    // a/b/ was left empty and removed itself; a/ still holds a/keep.
    EXPECT_FALSE(exists(KorvanTableObjects, f2));
    EXPECT_TRUE(exists(KorvanTableObjects, f1));
    auto n = Recorder::instance().notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0], (Notification{KorvanNotifyObjectListChanged, f1, nullptr}));
}

TEST_F(StoreTest, DropRemovesChildrenAndAlwaysNotifies) {
    addBucket("b");
    uint32_t f1 = addObject(rootFolder, "a/", true);
    uint32_t o = addObject(f1, "a/x", false);
    Recorder::instance().clear();

    ASSERT_EQ(store_drop_children(KorvanTableObjects, f1, nullptr), 0);
    EXPECT_FALSE(exists(KorvanTableObjects, o));
    EXPECT_TRUE(exists(KorvanTableObjects, f1)); // no post-delete hook on a drop
    EXPECT_FALSE(store_has_child_set(KorvanTableObjects, f1));
    ASSERT_EQ(store_drop_children(KorvanTableObjects, 4242, nullptr), 0);
    auto n = Recorder::instance().notifications();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0], (Notification{KorvanNotifyObjectListChanged, f1, nullptr}));
    EXPECT_EQ(n[1], (Notification{KorvanNotifyObjectListChanged, 4242, nullptr}));
}

TEST_F(StoreTest, MergeRemovesUnseenRecordsWithOneNotification) {
    addBucket("b");
    uint32_t a = addObject(rootFolder, "a", false);
    uint32_t b = addObject(rootFolder, "b", false);
    uint32_t c = addObject(rootFolder, "c", false);
    HashSet* seen = hash_set_new(0);
    hash_set_add(seen, a, nullptr);
    hash_set_add(seen, b, nullptr);
    hash_set_add(seen, c, nullptr);
    Recorder::instance().clear();

    ASSERT_EQ(store_merge_list(KorvanTableObjects, rootFolder, seen, nullptr), 0);
    EXPECT_TRUE(Recorder::instance().notifications().empty());

    hash_set_remove(seen, a, nullptr);
    hash_set_remove(seen, c, nullptr);
    ASSERT_EQ(store_merge_list(KorvanTableObjects, rootFolder, seen, nullptr), 0);
    EXPECT_EQ(copyIds(KorvanTableObjects, rootFolder), std::vector<uint32_t>{b});
    auto n = Recorder::instance().notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0], (Notification{KorvanNotifyObjectListChanged, rootFolder, nullptr}));
    hash_set_free(seen);
}

TEST_F(StoreTest, MergeSurvivesAHookThatRemovesTheMergedFolder) {
    addBucket("b");
    uint32_t f1 = addObject(rootFolder, "a/", true);
    uint32_t f2 = addObject(f1, "a/b/", true);
    for (int i = 0; i < 40; ++i)
        addObject(f2, ("a/b/" + std::to_string(i)).c_str(), false);
    HashSet* seen = hash_set_new(0);
    Recorder::instance().clear();

    // The last removal empties a/b/, whose hook deletes it and its child set.
    ASSERT_EQ(store_merge_list(KorvanTableObjects, f2, seen, nullptr), 0);
    EXPECT_FALSE(exists(KorvanTableObjects, f2));
    auto n = Recorder::instance().notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0], (Notification{KorvanNotifyObjectListChanged, f1, nullptr}));
    EXPECT_EQ(store_merge_list(KorvanTableObjects, f2, seen, nullptr), KorvanErrorKeyNotFound);
    hash_set_free(seen);
}

TEST_F(StoreTest, IdsKeepCountingAfterDeletions) {
    uint32_t last = 0;
    ASSERT_EQ(korvan_account_add(&last, "x", "k", "s", 0, nullptr), 0);
    ASSERT_EQ(korvan_account_remove(last, nullptr), 0);
    uint32_t next = 0;
    ASSERT_EQ(korvan_account_add(&next, "y", "k", "s", 0, nullptr), 0);
    EXPECT_GT(next, last);
}

// Records are found by id however many there are, also after every record
// of a long run of ids is gone and when ids are asked for that never were.
TEST_F(StoreTest, RecordsStayFoundAcrossManyIdsAndEmptiedRuns) {
    addBucket("b");
    std::vector<uint32_t> ids;
    for (int i = 0; i < 2500; ++i)
        ids.push_back(addObject(rootFolder, ("k" + std::to_string(i)).c_str(), false));
    for (size_t i = 300; i < 1900; ++i)
        ASSERT_EQ(store_delete(KorvanTableObjects, ids[i], nullptr), 0);
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(exists(KorvanTableObjects, ids[i]), i < 300 || i >= 1900) << i;
    EXPECT_FALSE(exists(KorvanTableObjects, ids.back() + 1));
    EXPECT_FALSE(exists(KorvanTableObjects, 4000000000u));
    EXPECT_EQ(store_delete(KorvanTableObjects, ids[1000], nullptr), KorvanErrorKeyNotFound);
    uint32_t later = addObject(rootFolder, "later", false);
    EXPECT_TRUE(exists(KorvanTableObjects, later));
    EXPECT_EQ(copyIds(KorvanTableObjects, rootFolder).size(), 300u + 600u + 1u);
}

// A record built by the caller, its values pointing at the caller's own
// variables, goes in as a copy under the next id; the caller's record is
// left alone whether the insert succeeds or fails.
TEST_F(StoreTest, InsertNewCopiesACallerBuiltRecordUnderTheNextId) {
    addBucket("b");
    uint32_t parent = rootFolder;
    uint64_t size = 4294967306ULL;
    char key[] = "photos/a.jpg";
    KorvanRecord record{KorvanTableObjects, 0, {}, {}};
    record.types[KorvanAttrParent] = KorvanTypeReference;
    record.values[KorvanAttrParent] = &parent;
    record.types[KorvanAttrSize] = KorvanTypeUInt;
    record.values[KorvanAttrSize] = &size;
    record.types[KorvanAttrKey] = KorvanTypeString;
    record.values[KorvanAttrKey] = key;
    uint32_t before = addObject(rootFolder, "before", false);
    Recorder::instance().clear();
    uint32_t id = 0;
    ASSERT_EQ(store_insert_new(&record, &id, nullptr), 0);
    EXPECT_GT(id, before);
    key[0] = 'X'; // the store kept its own copy
    char* stored = nullptr;
    ASSERT_EQ(store_get_string(&stored, KorvanTableObjects, id, KorvanAttrKey), 0);
    EXPECT_STREQ(stored, "photos/a.jpg");
    std::free(stored);
    uint64_t storedSize = 0;
    ASSERT_EQ(store_get_uint(&storedSize, KorvanTableObjects, id, KorvanAttrSize), 0);
    EXPECT_EQ(storedSize, 4294967306ULL);
    EXPECT_EQ(Recorder::instance().notifications(),
              (std::vector<Notification>{{KorvanNotifyObjectListChanged, rootFolder, nullptr}}));
    // Only records without an id; a parent without a child set fails.
    EXPECT_EQ(store_insert_new(&record, &id, nullptr), KorvanErrorInvalidArgument);
    record.id = 0;
    parent = 4040;
    EXPECT_EQ(store_insert_new(&record, &id, nullptr), KorvanErrorKeyNotFound);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(record.values[KorvanAttrKey], key);
}

// Only a key the parent holds under no child goes in; a key some child
// has, or a parent whose index cannot tell (a child without a key), leaves
// the store as it was and says so.
TEST_F(StoreTest, InsertNewIfAbsentInsertsOnlyAKeyNoChildHas) {
    addBucket("b");
    uint32_t parent = rootFolder;
    char key[] = "photos/a.jpg";
    KorvanRecord record{KorvanTableObjects, 0, {}, {}};
    record.types[KorvanAttrParent] = KorvanTypeReference;
    record.values[KorvanAttrParent] = &parent;
    record.types[KorvanAttrKey] = KorvanTypeString;
    record.values[KorvanAttrKey] = key;
    const uint32_t other = addObject(rootFolder, "photos/b.jpg", false);
    Recorder::instance().clear();
    uint32_t id = 0;
    ASSERT_EQ(store_insert_new_if_absent(&record, KorvanAttrKey, &id, nullptr), 0);
    EXPECT_GT(id, other);
    EXPECT_EQ(Recorder::instance().notifications(),
              (std::vector<Notification>{{KorvanNotifyObjectListChanged, rootFolder, nullptr}}));
    char* stored = nullptr;
    ASSERT_EQ(store_get_string(&stored, KorvanTableObjects, id, KorvanAttrKey), 0);
    EXPECT_STREQ(stored, "photos/a.jpg");
    std::free(stored);

    const auto children = [&] { return copyIds(KorvanTableObjects, rootFolder).size(); };
    const size_t before = children();
    Recorder::instance().clear();
    struct Case {
        const char* what;
        const char* key;
    };
    for (const Case& c : {Case{"the key just inserted", "photos/a.jpg"},
                          Case{"a key of an earlier child", "photos/b.jpg"}}) {
        record.id = 0;
        record.values[KorvanAttrKey] = const_cast<char*>(c.key);
        uint32_t none = 7;
        EXPECT_EQ(store_insert_new_if_absent(&record, KorvanAttrKey, &none, nullptr),
                  KorvanErrorKeyPresent)
            << c.what;
        EXPECT_EQ(none, 0u) << c.what;
        EXPECT_EQ(record.id, 0u) << c.what;
    }
    EXPECT_EQ(children(), before);
    EXPECT_TRUE(Recorder::instance().notifications().empty());

    // A child without a key: only a walk of the children could tell.
    KorvanRecord* keyless = record_new(KorvanTableObjects);
    record_set_ref(keyless, KorvanAttrParent, rootFolder);
    ASSERT_EQ(store_insert(keyless, nullptr), 0);
    record.values[KorvanAttrKey] = const_cast<char*>("photos/c.jpg");
    EXPECT_EQ(store_insert_new_if_absent(&record, KorvanAttrKey, &id, nullptr), KorvanErrorKeyPresent);
    EXPECT_EQ(children(), before + 1);

    // A record without that string, and a parent without a child set.
    record.types[KorvanAttrKey] = KorvanTypeNone;
    EXPECT_EQ(store_insert_new_if_absent(&record, KorvanAttrKey, &id, nullptr),
              KorvanErrorInvalidArgument);
    record.types[KorvanAttrKey] = KorvanTypeString;
    parent = 4040;
    EXPECT_EQ(store_insert_new_if_absent(&record, KorvanAttrKey, &id, nullptr), KorvanErrorKeyNotFound);
    EXPECT_EQ(id, 0u);
}

TEST_F(StoreTest, CopiesAreDeepAndLeaveNullStringsOut) {
    uint32_t bucket = addBucket("bucket");
    ASSERT_EQ(store_set_string(KorvanTableBuckets, bucket, KorvanAttrDelimiter, nullptr, nullptr), 0);
    KorvanRecord* records = nullptr;
    size_t count = 0;
    ASSERT_EQ(korvan_get_records(&records, &count, KorvanTableBuckets, account, nullptr), 0);
    ASSERT_EQ(count, 1u);
    char* name = nullptr;
    ASSERT_EQ(korvan_record_get_string(&name, &records[0], KorvanAttrName), 0);
    EXPECT_STREQ(name, "bucket");
    name[0] = 'X';
    free(name);
    char* again = nullptr;
    ASSERT_EQ(korvan_record_get_string(&again, &records[0], KorvanAttrName), 0);
    EXPECT_STREQ(again, "bucket");
    free(again);
    char* delimiter = nullptr;
    EXPECT_EQ(korvan_record_get_string(&delimiter, &records[0], KorvanAttrDelimiter),
              KorvanErrorTypeMismatch);
    EXPECT_EQ(store_get_string(&delimiter, KorvanTableBuckets, bucket, KorvanAttrDelimiter),
              KorvanErrorItemNotFound);
    korvan_free_records(records, count);
    korvan_free_records(nullptr, 0);
}

// A copy holds the values of many records side by side: each record reads
// back its own values of every kind, none spills into its neighbour's.
TEST_F(StoreTest, CopiesOfManyRecordsKeepEveryValueOfEachRecord) {
    addBucket("bucket");
    std::map<uint32_t, size_t> indexOf;
    for (size_t i = 0; i < 40; ++i) {
        const std::string key = "key-" + std::string(i, 'k');
        KorvanRecord* r = record_new(KorvanTableObjects);
        record_set_ref(r, KorvanAttrParent, rootFolder);
        record_set_string(r, KorvanAttrKey, key.c_str());
        record_set_uint(r, KorvanAttrSize, 5000000000ull + i);
        record_set_double(r, KorvanAttrProgress, 0.5 + static_cast<double>(i));
        record_set_pointer(r, KorvanAttrUserData, reinterpret_cast<void*>(i + 1));
        const unsigned char address[KORVAN_ADDRESS_SIZE] = {10, 0, 0, static_cast<unsigned char>(i), 24};
        record_set_address(r, KorvanAttrPublicIp, address);
        const std::string group = "group-" + std::to_string(i);
        const char* groups[] = {group.c_str(), "", nullptr};
        const char* none[] = {nullptr};
        record_set_string_list(r, KorvanAttrGroupNames, i % 3 == 2 ? none : groups);
        record_set_string(r, KorvanAttrETag, i % 2 ? nullptr : "etag");
        indexOf[r->id] = i;
        ASSERT_EQ(store_insert(r, nullptr), 0);
    }
    KorvanRecord* records = nullptr;
    size_t count = 0;
    ASSERT_EQ(korvan_get_records(&records, &count, KorvanTableObjects, rootFolder, nullptr), 0);
    ASSERT_EQ(count, 40u);
    for (size_t n = 0; n < count; ++n) {
        const KorvanRecord& record = records[n];
        const size_t i = indexOf.at(record.id);
        char* key = nullptr;
        ASSERT_EQ(korvan_record_get_string(&key, &record, KorvanAttrKey), 0);
        EXPECT_EQ(std::string(key), "key-" + std::string(i, 'k'));
        free(key);
        uint64_t size = 0;
        EXPECT_EQ(korvan_record_get_uint(&size, &record, KorvanAttrSize), 0);
        EXPECT_EQ(size, 5000000000ull + i);
        double progress = 0;
        EXPECT_EQ(korvan_record_get_double(&progress, &record, KorvanAttrProgress), 0);
        EXPECT_EQ(progress, 0.5 + static_cast<double>(i));
        void* pointer = nullptr;
        EXPECT_EQ(korvan_record_get_pointer(&pointer, &record, KorvanAttrUserData), 0);
        EXPECT_EQ(pointer, reinterpret_cast<void*>(i + 1));
        unsigned char address[KORVAN_ADDRESS_SIZE] = {};
        EXPECT_EQ(korvan_record_get_address(address, &record, KorvanAttrPublicIp), 0);
        EXPECT_EQ(address[3], i);
        EXPECT_EQ(address[4], 24);
        char** groups = nullptr;
        ASSERT_EQ(korvan_record_get_string_list(&groups, &record, KorvanAttrGroupNames), 0);
        std::vector<std::string> names;
        for (char** g = groups; *g; ++g) {
            names.emplace_back(*g);
            free(*g);
        }
        free(groups);
        if (i % 3 == 2) {
            EXPECT_TRUE(names.empty());
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"group-" + std::to_string(i), ""}));
        }
        char* etag = nullptr;
        EXPECT_EQ(korvan_record_get_string(&etag, &record, KorvanAttrETag),
                  i % 2 ? KorvanErrorTypeMismatch : KorvanErrorNone);
        if (etag) {
            EXPECT_STREQ(etag, "etag");
        }
        free(etag);
    }
    korvan_free_records(records, count);
}

namespace {

// An attribute number no table uses: a blob may go there.
constexpr int kBlobAttribute = 6;

// The value of record i at one attribute, built with the setters; null
// for a record that has none there.
struct ValueCase {
    int attribute;
    void (*set)(KorvanRecord* record, size_t i);
};

std::string text_of(const char* prefix, size_t i) {
    return prefix + std::to_string(i);
}

const ValueCase kEveryType[] = {
    {KorvanAttrBucket, [](KorvanRecord* r, size_t i) { record_set_ref(r, KorvanAttrBucket, 7 + uint32_t(i)); }},
    {KorvanAttrLastModified, [](KorvanRecord* r, size_t i) { record_set_time(r, KorvanAttrLastModified, -1 - korvan_time_t(i) * 86400); }},
    {KorvanAttrKind, [](KorvanRecord* r, size_t i) { record_set_int(r, KorvanAttrKind, i % 2 ? -1 : 1); }},
    {KorvanAttrSize, [](KorvanRecord* r, size_t i) { record_set_uint(r, KorvanAttrSize, (uint64_t(1) << 40) + i); }},
    {KorvanAttrProgress, [](KorvanRecord* r, size_t i) { if (i % 3) record_set_double(r, KorvanAttrProgress, 0.25 * double(i)); }},
    {KorvanAttrUserData, [](KorvanRecord* r, size_t i) { record_set_pointer(r, KorvanAttrUserData, reinterpret_cast<void*>(i)); }},
    {KorvanAttrKey, [](KorvanRecord* r, size_t i) { record_set_string(r, KorvanAttrKey, text_of("key-", i).append(i % 17, 'k').c_str()); }},
    // Empty, and tagged without a value (left out of a copy).
    {KorvanAttrETag, [](KorvanRecord* r, size_t i) { record_set_string(r, KorvanAttrETag, i % 4 == 1 ? nullptr : i % 4 == 2 ? "" : "\"etag\""); }},
    // More owners than a copy remembers, in an order that keeps changing.
    {KorvanAttrOwnerId, [](KorvanRecord* r, size_t i) { record_set_string(r, KorvanAttrOwnerId, text_of("owner-", i * 7 % 6).c_str()); }},
    {KorvanAttrOwnerName, [](KorvanRecord* r, size_t i) { if (i % 5) record_set_string(r, KorvanAttrOwnerName, text_of("name-", i % 2).c_str()); }},
    {kBlobAttribute, [](KorvanRecord* r, size_t i) {
         unsigned char blob[KORVAN_BLOB_SIZE];
         for (size_t b = 0; b < sizeof blob; ++b)
             blob[b] = static_cast<unsigned char>(b + i);
         record_set_blob(r, kBlobAttribute, blob);
     }},
    {KorvanAttrPublicIp, [](KorvanRecord* r, size_t i) {
         const unsigned char address[KORVAN_ADDRESS_SIZE] = {10, 1, 2, static_cast<unsigned char>(i), 32};
         record_set_address(r, KorvanAttrPublicIp, address);
     }},
    {KorvanAttrGroupNames, [](KorvanRecord* r, size_t i) {
         const std::string group = text_of("group-", i);
         const char* groups[] = {group.c_str(), "", "web", nullptr};
         const char* none[] = {nullptr};
         record_set_string_list(r, KorvanAttrGroupNames, i % 3 == 2 ? none : i % 3 ? groups + 1 : groups);
     }},
};

} // namespace

// Every value of every type that a copy holds equals the value the record
// was made with, slot by slot, and slots without a value stay empty: in a
// small copy, in a large one, and in a large one made again after the
// values changed (a block used before).
TEST_F(StoreTest, CopiesEqualTheirRecordsValueByValueForEveryType) {
    addBucket("bucket");
    std::map<uint32_t, KorvanRecord*> expected;
    auto build = [&](size_t i, KorvanRecord* r) {
        record_set_ref(r, KorvanAttrParent, rootFolder);
        for (const ValueCase& c : kEveryType)
            c.set(r, i);
    };
    auto add = [&](size_t count) {
        for (size_t i = expected.size(); i < count; ++i) {
            auto* r = static_cast<KorvanRecord*>(calloc(1, sizeof(KorvanRecord)));
            r->table = KorvanTableObjects;
            build(i, r);
            uint32_t id = 0;
            ASSERT_EQ(store_insert_new(r, &id, nullptr), 0);
            r->id = id;
            expected[id] = r;
        }
    };
    auto check = [&](const char* what) {
        KorvanRecord* records = nullptr;
        size_t count = 0;
        ASSERT_EQ(korvan_get_records(&records, &count, KorvanTableObjects, rootFolder, nullptr), 0);
        ASSERT_EQ(count, expected.size()) << what;
        for (size_t n = 0; n < count; ++n) {
            const KorvanRecord& copy = records[n];
            ASSERT_EQ(copy.table, KorvanTableObjects);
            const KorvanRecord* source = expected.at(copy.id);
            for (int a = 1; a < KORVAN_ATTRIBUTE_SLOTS; ++a) {
                const int type = source->types[a];
                // A string tagged without a value is left out of a copy.
                const bool present = type != KorvanTypeNone &&
                                     (source->values[a] || type != KorvanTypeString);
                ASSERT_EQ(copy.types[a], present ? type : KorvanTypeNone) << what << " " << copy.id << " " << a;
                if (!present) {
                    EXPECT_EQ(copy.values[a], nullptr) << what << " " << copy.id << " " << a;
                    continue;
                }
                EXPECT_EQ(record_compare_value(&copy, a, type, source->values[a]), 0)
                    << what << " " << copy.id << " " << a;
            }
        }
        korvan_free_records(records, count);
    };
    add(40);
    check("small");
    // Past the size a copy is mapped from.
    add(6000);
    check("large");
    // Values changed in the store (set later, shared, emptied) read back
    // from the block the last copy used (this copy takes less room).
    for (auto& [id, r] : expected) {
        if (id % 2) {
            ASSERT_EQ(store_set_string(KorvanTableObjects, id, KorvanAttrETag, nullptr, nullptr), 0);
            record_set_string(r, KorvanAttrETag, nullptr);
        } else if (id % 10 == 0) {
            const std::string owner = text_of("later-owner-", id % 9);
            ASSERT_EQ(store_set_string(KorvanTableObjects, id, KorvanAttrOwnerId, owner.c_str(), nullptr), 0);
            record_set_string(r, KorvanAttrOwnerId, owner.c_str());
            ASSERT_EQ(store_set_string(KorvanTableObjects, id, KorvanAttrDescription, "set later", nullptr), 0);
            record_set_string(r, KorvanAttrDescription, "set later");
        }
    }
    check("again");
    for (auto& [id, r] : expected)
        record_free(r);
}

// Blocks of copies come zeroed whatever the block before left: one kept
// after a larger copy, one grown from a smaller one, and one made ready
// ahead of a coming copy (grown from a kept block, then trimmed to the
// copy that takes it).
TEST(CopyBlocks, EveryBlockComesZeroedWhateverTheBlocksBeforeLeft) {
    constexpr size_t MiB = size_t(1) << 20;
    struct Step {
        const char* what;
        size_t expected; // a copy of this size announced first; 0: none
        size_t bytes;
    };
    const Step steps[] = {
        {"mapped", 0, 6 * MiB},
        {"kept, smaller", 0, 5 * MiB},
        {"kept, grown past the last copy", 0, 7 * MiB},
        {"made ready from the kept block", 24 * MiB, 16 * MiB},
        {"from malloc", 0, 3 * MiB},
        {"kept, grown to more than twice", 0, 40 * MiB},
    };
    for (const Step& step : steps) {
        if (step.expected) {
            copy_block_expect(step.expected);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (copy_block_kept_resident() < step.expected &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            ASSERT_GE(copy_block_kept_resident(), step.expected) << step.what;
        }
        auto* block = static_cast<unsigned char*>(copy_block_new(step.bytes));
        ASSERT_NE(block, nullptr) << step.what;
        const size_t firstNonZero =
            std::find_if(block, block + step.bytes, [](unsigned char c) { return c != 0; }) - block;
        EXPECT_EQ(firstNonZero, step.bytes) << step.what;
        std::memset(block, 0xab, step.bytes);
        copy_block_free(block);
        if (step.expected) { // no more than a huge page past the copy stays resident
            EXPECT_LE(copy_block_kept_resident(), step.bytes + 4 * MiB) << step.what;
        }
    }
    copy_block_release_kept();
    EXPECT_EQ(copy_block_kept_resident(), 0u);
}

// Copies on several threads while the helper readies blocks for coming
// ones: every block comes zeroed and is nobody else's while in use.
TEST(CopyBlocks, ThreadsTakeAndGiveBackBlocksWhileTheHelperReadiesThem) {
    constexpr size_t MiB = size_t(1) << 20;
    std::atomic<bool> failed{false};
    std::atomic<bool> done{false};
    std::thread announcer([&] {
        for (size_t round = 0; !done; ++round)
            copy_block_expect((8 + round % 24) * MiB);
    });
    std::vector<std::thread> copiers;
    for (int t = 0; t < 4; ++t) {
        copiers.emplace_back([&, t] {
            for (int round = 0; round < 16; ++round) {
                const size_t bytes = (5 + (t * 7 + round * 3) % 12) * MiB;
                auto* block = static_cast<unsigned char*>(copy_block_new(bytes));
                if (!block) {
                    failed = true;
                    return;
                }
                for (size_t offset = 0; offset < bytes; offset += 4096)
                    if (block[offset] != 0 || block[bytes - 1] != 0)
                        failed = true;
                std::memset(block, 0x5a + t, bytes);
                for (size_t offset = 0; offset < bytes; offset += 4096)
                    if (block[offset] != 0x5a + t)
                        failed = true; // another thread wrote into it
                copy_block_free(block);
            }
        });
    }
    for (std::thread& copier : copiers)
        copier.join();
    done = true;
    announcer.join();
    copy_block_release_kept();
    EXPECT_FALSE(failed);
}

// Under the address sanitizer the store's memory comes from malloc.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kStoreMemoryFromMalloc = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kStoreMemoryFromMalloc = true;
#else
constexpr bool kStoreMemoryFromMalloc = false;
#endif
#else
constexpr bool kStoreMemoryFromMalloc = false;
#endif

// The resident pages of a page-aligned block.
size_t residentPages(void* block, size_t bytes) {
    std::vector<unsigned char> pages(bytes / 4096);
    if (mincore(block, bytes, pages.data()) != 0)
        return 0;
    return static_cast<size_t>(
        std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

// Large blocks made ready ahead of a set's growth: one of the length asked
// for is handed out once, resident; one dropped or of another length is
// not; a hint below the mapped size is ignored.
TEST(StoreMemory, BlocksMadeReadyAreHandedOutOnceAndDroppedUntaken) {
    constexpr size_t MiB = size_t(1) << 20;
    if (kStoreMemoryFromMalloc) { // nothing is made ready ahead
        store_memory_expect(6 * MiB);
        EXPECT_EQ(store_memory_ready_bytes(), 0u);
        return;
    }
    const auto waitReady = [](size_t bytes) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (store_memory_ready_bytes() < bytes && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return store_memory_ready_bytes();
    };
    store_memory_expect(512 * 1024);
    store_memory_expect(6 * MiB);
    ASSERT_EQ(waitReady(6 * MiB), 6 * MiB);
    // Another length maps a block of its own.
    auto* other = static_cast<unsigned char*>(store_memory_new(8 * MiB));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(store_memory_ready_bytes(), 6 * MiB);
    auto* block = static_cast<unsigned char*>(store_memory_new(6 * MiB - 100));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(store_memory_ready_bytes(), 0u);
    EXPECT_EQ(residentPages(block, 6 * MiB), 6 * MiB / 4096);
    std::memset(block, 0xab, 6 * MiB);
    std::memset(other, 0xcd, 8 * MiB);
    EXPECT_EQ(block[6 * MiB - 1], 0xab);
    store_memory_free(block, 6 * MiB - 100);
    store_memory_free(other, 8 * MiB);

    store_memory_expect(6 * MiB);
    ASSERT_EQ(waitReady(6 * MiB), 6 * MiB);
    store_memory_drop_ready();
    EXPECT_EQ(store_memory_ready_bytes(), 0u);
    block = static_cast<unsigned char*>(store_memory_new(6 * MiB));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(residentPages(block, 6 * MiB), 0u);
    store_memory_free(block, 6 * MiB);
}

// Small blocks taken back to back, as a listing's records take them: the
// two chunks after the one filling were made resident ahead, so nothing
// written into them faults. Once the sets stop growing one chunk is kept.
TEST(StoreMemory, ChunksFilledBackToBackWereMadeResidentAhead) {
    if (kStoreMemoryFromMalloc) { // nothing is made ready ahead
        EXPECT_EQ(store_memory_spare_chunks(), 0u);
        return;
    }
    constexpr size_t kBlock = size_t(16) << 10; // the largest small block
    constexpr size_t kPerChunk = (size_t(2) << 20) / kBlock;
    std::vector<void*> blocks;
    const auto take = [&blocks] {
        void* block = store_memory_new(kBlock);
        blocks.push_back(block);
        return block;
    };
    // From no spare chunk and the helper stopped, whatever ran before, into
    // a chunk of its own, so that the helper is asked for the next ones.
    store_memory_release();
    while (store_memory_spare_chunks() == 0 && blocks.size() < 20 * kPerChunk)
        ASSERT_NE(take(), nullptr);
    const auto waitForSpares = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (store_memory_spare_chunks() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return store_memory_spare_chunks();
    };
    ASSERT_EQ(waitForSpares(), 2u);

    // Taken first and looked at after, so that the helper has no time to
    // catch up: from the block that takes the first spare on, two chunks'
    // worth.
    const size_t first = blocks.size();
    size_t start = SIZE_MAX;
    for (size_t n = 0; start == SIZE_MAX || n < start + 2 * kPerChunk; ++n) {
        ASSERT_LT(n, 20 * kPerChunk);
        ASSERT_NE(take(), nullptr);
        if (start == SIZE_MAX && store_memory_spare_chunks() < 2)
            start = n;
    }
    size_t faulting = 0;
    for (size_t n = first + start; n < blocks.size(); ++n)
        if (residentPages(blocks[n], kBlock) != kBlock / 4096)
            ++faulting;
    EXPECT_EQ(faulting, 0u);
    for (void* block : blocks)
        store_memory_free(block, kBlock);

    ASSERT_EQ(waitForSpares(), 2u);
    store_memory_drop_ready();
    EXPECT_EQ(store_memory_spare_chunks(), 1u);
}

// Sets growing on several threads while another drops what was made
// ready: every block is nobody else's while in use.
TEST(StoreMemory, ThreadsTakeReadyBlocksWhileOthersDropThem) {
    constexpr size_t MiB = size_t(1) << 20;
    std::atomic<bool> failed{false};
    std::atomic<bool> done{false};
    std::thread dropper([&] {
        while (!done) {
            store_memory_drop_ready();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> growers;
    for (int t = 0; t < 4; ++t) {
        growers.emplace_back([&, t] {
            for (int round = 0; round < 24; ++round) {
                const size_t bytes = (2 + (t + round) % 4) * MiB;
                store_memory_expect(bytes);
                auto* block = static_cast<unsigned char*>(store_memory_new(bytes));
                if (!block) {
                    failed = true;
                    return;
                }
                std::memset(block, 0x5a + t, bytes);
                std::this_thread::yield();
                for (size_t offset = 0; offset < bytes; offset += 4096)
                    if (block[offset] != 0x5a + t)
                        failed = true; // another thread wrote into it
                store_memory_free(block, bytes);
            }
        });
    }
    for (std::thread& grower : growers)
        grower.join();
    done = true;
    dropper.join();
    store_memory_drop_ready();
    EXPECT_EQ(store_memory_ready_bytes(), 0u);
    EXPECT_FALSE(failed);
}

// A copy is made while records go in on another thread: the block made
// outside the lock may turn out too small, and every copy still holds the
// whole set of its moment, each record with its own values.
TEST_F(StoreTest, CopiesWhileRecordsGoInHoldWholeRecords) {
    addBucket("bucket");
    constexpr size_t kRecords = 3000;
    std::atomic<bool> done{false};
    std::thread inserter([&] {
        for (size_t i = 0; i < kRecords; ++i) {
            KorvanRecord* r = record_new(KorvanTableObjects);
            record_set_ref(r, KorvanAttrParent, rootFolder);
            record_set_string(r, KorvanAttrKey, ("key-" + std::to_string(r->id)).c_str());
            record_set_string(r, KorvanAttrOwnerId, ("owner-" + std::to_string(i % 7)).c_str());
            record_set_uint(r, KorvanAttrSize, r->id);
            EXPECT_EQ(store_insert(r, nullptr), 0);
        }
        done = true;
    });
    // A failed assertion returns early: the inserter still ends first.
    struct Joined {
        std::thread& thread;
        ~Joined() { thread.join(); }
    } joined{inserter};
    size_t last = 0;
    for (bool finished = false; !finished;) {
        finished = done;
        KorvanRecord* records = nullptr;
        size_t count = 0;
        ASSERT_EQ(korvan_get_records(&records, &count, KorvanTableObjects, rootFolder, nullptr), 0);
        EXPECT_GE(count, last);
        last = count;
        for (size_t n = 0; n < count; ++n) {
            char* key = nullptr;
            uint64_t size = 0;
            ASSERT_EQ(korvan_record_get_string(&key, &records[n], KorvanAttrKey), 0);
            EXPECT_EQ(key, "key-" + std::to_string(records[n].id));
            free(key);
            ASSERT_EQ(korvan_record_get_uint(&size, &records[n], KorvanAttrSize), 0);
            EXPECT_EQ(size, records[n].id);
            EXPECT_EQ(records[n].types[KorvanAttrOwnerId], KorvanTypeString);
        }
        korvan_free_records(records, count);
    }
    EXPECT_EQ(last, kRecords);
}

// Owners are kept once for every record that names them: changing or
// deleting one record leaves the others' values as they were. Attributes
// set after the insert (more than the record was made with) read back too.
TEST_F(StoreTest, SharedValuesAndLaterAttributesBelongToEachRecord) {
    addBucket("bucket");
    std::vector<uint32_t> ids;
    for (const char* key : {"a", "b", "c"}) {
        uint32_t id = addObject(rootFolder, key, false);
        ASSERT_EQ(store_set_string(KorvanTableObjects, id, KorvanAttrOwnerId, "owner-1", nullptr), 0);
        ids.push_back(id);
    }
    ASSERT_EQ(store_set_string(KorvanTableObjects, ids[1], KorvanAttrOwnerId, "owner-2", nullptr), 0);
    ASSERT_EQ(store_delete(KorvanTableObjects, ids[0], nullptr), 0);
    for (int a : {KorvanAttrETag, KorvanAttrOwnerName})
        ASSERT_EQ(store_set_string(KorvanTableObjects, ids[2], a, "later", nullptr), 0) << a;
    ASSERT_EQ(store_set_uint(KorvanTableObjects, ids[2], KorvanAttrSize, 5000000000ull, nullptr), 0);
    ASSERT_EQ(store_set_time(KorvanTableObjects, ids[2], KorvanAttrLastModified, -7, nullptr), 0);

    std::map<std::string, std::string> owners;
    KorvanRecord* records = nullptr;
    size_t count = 0;
    ASSERT_EQ(korvan_get_records(&records, &count, KorvanTableObjects, rootFolder, nullptr), 0);
    for (size_t i = 0; i < count; ++i) {
        char* key = nullptr;
        char* owner = nullptr;
        ASSERT_EQ(korvan_record_get_string(&key, &records[i], KorvanAttrKey), 0);
        ASSERT_EQ(korvan_record_get_string(&owner, &records[i], KorvanAttrOwnerId), 0);
        owners[key] = owner;
        free(key);
        free(owner);
        if (records[i].id == ids[2]) {
            uint64_t size = 0;
            korvan_time_t modified = 0;
            char* name = nullptr;
            EXPECT_EQ(korvan_record_get_uint(&size, &records[i], KorvanAttrSize), 0);
            EXPECT_EQ(size, 5000000000ull);
            EXPECT_EQ(korvan_record_get_time(&modified, &records[i], KorvanAttrLastModified), 0);
            EXPECT_EQ(modified, -7);
            ASSERT_EQ(korvan_record_get_string(&name, &records[i], KorvanAttrOwnerName), 0);
            EXPECT_STREQ(name, "later");
            free(name);
        }
    }
    korvan_free_records(records, count);
    EXPECT_EQ(owners, (std::map<std::string, std::string>{{"b", "owner-2"}, {"c", "owner-1"}}));
}

TEST_F(StoreTest, RefusesOutOfRangeInputs) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    EXPECT_EQ(korvan_get_records(&records, &count, 13, 0, nullptr), KorvanErrorInvalidArgument);
    EXPECT_EQ(korvan_get_records(&records, &count, -1, 0, nullptr), KorvanErrorInvalidArgument);
    EXPECT_EQ(korvan_get_records(nullptr, &count, 0, 0, nullptr), KorvanErrorInvalidArgument);
    EXPECT_EQ(korvan_refresh_records(99, 0, nullptr), KorvanErrorInvalidArgument);
    KorvanRecord record{};
    int32_t value = 0;
    EXPECT_EQ(korvan_record_get_int(&value, &record, 0), KorvanErrorInvalidArgument);
    EXPECT_EQ(korvan_record_get_int(&value, &record, 64), KorvanErrorInvalidArgument);
    EXPECT_EQ(korvan_record_get_int(&value, nullptr, 4), KorvanErrorInvalidArgument);
    EXPECT_EQ(korvan_record_get_int(nullptr, &record, 4), KorvanErrorInvalidArgument);
    EXPECT_EQ(store_set_int(KorvanTableAccounts, account, 64, 1, nullptr), KorvanErrorInvalidArgument);
    EXPECT_EQ(store_set_int(20, account, 4, 1, nullptr), KorvanErrorInvalidArgument);
    // The refusals were reported to the host as well.
    EXPECT_EQ(Recorder::instance().messages().size(), 4u);
}

TEST(StoreBeforeInit, EntryPointsRefuseToRun) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    EXPECT_EQ(korvan_get_records(&records, &count, 0, 0, nullptr), KorvanErrorNotInitialized);
    EXPECT_EQ(korvan_refresh_records(2, 1, nullptr), KorvanErrorNotInitialized);
    EXPECT_EQ(korvan_account_add(nullptr, "a", "b", "c", 0, nullptr), KorvanErrorNotInitialized);
    EXPECT_EQ(korvan_cancel_operation(1, nullptr), KorvanErrorNotInitialized);
}

// ---- Reads that start listings ----------------------------------------------------------

// A list kind whose perform waits at a gate the test opens.
struct Gate {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> performs{0};
    std::atomic<int> inits{0};
    bool failInit = false;
} gate;

int gatedInit(KorvanTask* task, const KorvanStartArgs& args) {
    ++gate.inits;
    if (gate.failInit)
        return KorvanErrorNoMemory;
    task->accountId = *static_cast<const uint32_t*>(args.at(0));
    return 0;
}

int gatedPerform(KorvanTask* task) {
    ++gate.performs;
    std::unique_lock<std::mutex> lock(gate.lock);
    gate.opened.wait(lock, [] { return gate.open; });
    KorvanRecord* bucket = record_new(KorvanTableBuckets);
    record_set_ref(bucket, KorvanAttrAccount, task->accountId);
    record_set_string(bucket, KorvanAttrName, "listed");
    uint32_t id = bucket->id;
    int rc = store_insert(bucket, task->userdata);
    if (rc)
        record_free(bucket);
    else
        hash_set_add(task->resultSet, id, nullptr);
    return rc;
}

class ListingStartTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        gate.open = false;
        gate.performs = 0;
        gate.inits = 0;
        gate.failInit = false;
        KorvanOperationDescriptor list;
        list.operationClass = KorvanClassList;
        list.table = KorvanTableBuckets;
        list.init = gatedInit;
        list.perform = gatedPerform;
        list.listStarted = KorvanNotifyBucketListStarted;
        list.listFinished = KorvanNotifyBucketListFinished;
        operation_register(KorvanOpListBuckets, list);
    }
    void TearDown() override {
        openGate();
        waitForOperations();
        StoreTest::TearDown();
    }
    void openGate() {
        {
            std::lock_guard<std::mutex> guard(gate.lock);
            gate.open = true;
        }
        gate.opened.notify_all();
    }
};

TEST_F(ListingStartTest, NeverListedParentStartsOneListing) {
    int tag = 0;
    EXPECT_TRUE(copyIds(KorvanTableBuckets, account).empty());
    ASSERT_TRUE(Recorder::instance().waitFor([] { return gate.performs == 1; }));
    EXPECT_TRUE(copyIds(KorvanTableBuckets, account).empty()); // running: no second start
    EXPECT_EQ(gate.inits, 1);
    openGate();
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(copyIds(KorvanTableBuckets, account).size(), 1u);
    EXPECT_EQ(gate.performs, 1);
    (void)tag;
}

TEST_F(ListingStartTest, AccountsAndActivitiesNeverStartAnything) {
    KorvanRecord* records = nullptr;
    size_t count = 7;
    EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableActivities, 12345, nullptr), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(korvan_refresh_records(KorvanTableAccounts, 77, nullptr), 0);
    EXPECT_EQ(gate.inits, 0);
    EXPECT_FALSE(store_has_child_set(KorvanTableActivities, 12345));
}

TEST_F(ListingStartTest, MissingParentOrFailedStartLeavesNoChildSet) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableBuckets, 999, nullptr),
              KorvanErrorKeyNotFound);
    EXPECT_FALSE(store_has_child_set(KorvanTableBuckets, 999));
    gate.failInit = true;
    EXPECT_EQ(korvan_get_records(&records, &count, KorvanTableBuckets, account, nullptr),
              KorvanErrorNoMemory);
    EXPECT_FALSE(store_has_child_set(KorvanTableBuckets, account));
    EXPECT_EQ(korvan_refresh_records(KorvanTableBuckets, account, nullptr), KorvanErrorNoMemory);
    EXPECT_FALSE(store_has_child_set(KorvanTableBuckets, account));
    auto m = Recorder::instance().messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].text, "Key not found.");
    EXPECT_EQ(m[1].text, "Failed to allocate memory.");
    EXPECT_EQ(m[0].activityId, 0u);
}

TEST_F(ListingStartTest, RefreshesWhileRunningFoldIntoOneMoreListing) {
    int first = 0, second = 0, third = 0;
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, account, &first), 0);
    ASSERT_TRUE(Recorder::instance().waitFor([] { return gate.performs == 1; }));
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, account, &second), 0);
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, account, &third), 0);
    openGate();
    ASSERT_TRUE(Recorder::instance().waitFor([] { return gate.performs == 2; }));
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(gate.performs, 2);
    int startedWithThird = 0;
    for (const Notification& n : Recorder::instance().notifications()) {
        if (n.id == KorvanNotifyBucketListStarted && n.userdata == &third)
            ++startedWithThird;
    }
    EXPECT_EQ(startedWithThird, 1);
    EXPECT_EQ(copyIds(KorvanTableBuckets, account).size(), 1u);
}

} // namespace
