// The operation engine: notification order of lists and single-record
// changes, batches, cancellation, message delivery, start failures.
#include "engine/activity.h"
#include "engine/default_init.h"
#include "engine/handlers.h"
#include "engine/listings.h"
#include "engine/modules.h"
#include "engine/operation.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"
#include "support/gate.h"
#include "support/recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace korvan::test;

namespace {

// What the test operations do, set per test.
struct Script {
    // Performs wait here while waitAtGate is set. A test may end with threads still waiting,
    // because TearDown opens the gate.
    Gate gate;
    // A plain bool read on operation threads, so tests set it while no operation runs, before the
    // start that should see it.
    bool waitAtGate = false;
    Gate batchGate;         // where the batch thread waits before its items
    bool holdBatch = false;
    // Read after transfer() returns, so a perform that is stopped at its progress report returns
    // the abort code and not this one.
    int failPerform = 0;       // code the perform returns
    bool answerWithError = false; // a service error answer: message, then 0
    std::vector<std::string> names; // buckets the list answer holds
    std::atomic<int> performs{0};
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::atomic<int> itemsStarted{0};
    // -1 matches no index, so by default no item fails.
    int failItem = -1; // index of the batch item that fails
    bool failInTransport = false; // ... in its transport rather than by an answer
    // Stays -1 until the batch's completion has run, and also if the activity can no longer be
    // looked up then.
    std::atomic<int> batchEndState{-1}; // the batch's state when its items are done
    std::mutex lock;
    std::vector<int> itemOrder;
    std::atomic<int> progressAborts{0};
} *script;

// Set by SetUp for each test. itemInit reads it too, since a batch start passes only ids and a
// count, no account.
uint32_t gAccount = 0;

// Counts the caller in and raises maxRunning to the highest count seen. The caller must lower
// running again when it is done, as itemPerform does.
void enter() {
    int now = ++script->running;
    int seen = script->maxRunning;
    // A failed exchange reloads seen, so the loop ends once another thread has stored a higher
    // value. With now 3 and seen 2, a thread that stores 4 first makes the exchange fail; seen
    // becomes 4, 3 > 4 is false, and the 4 stays.
    while (now > seen && !script->maxRunning.compare_exchange_weak(seen, now)) {
    }
}

// Waits at the gate while reporting progress, as a transfer would; stops
// when the progress handler says so.
int transfer(KorvanTask* task) {
    KorvanHandlerTable handlers;
    handler_table_init(&handlers, task);
    // Without the gate no progress is reported at all, so a test that leaves waitAtGate off sees
    // no progress entry among its notifications.
    if (script->waitAtGate) {
        script->gate.pass();
        // The report comes after the gate, so a cancel made while the thread waits is noticed
        // here. A nonzero result means stop.
        if (handlers.progress(100, 50, task) != 0) {
            ++script->progressAborts;
            return KorvanErrorRemoteRequest; // an aborted transfer reports nothing
        }
    }
    return 0;
}

// Plays a list answer: each scripted name is looked up or inserted, and its id goes into the
// result set. Records of the same parent that are not in the set are removed by the merge that
// follows a successful listing.
int listPerform(KorvanTask* task) {
    ++script->performs;
    int rc = transfer(task);
    if (rc)
        return rc;
    // Leaves before any name is handled, so a failed listing neither inserts records nor fills the
    // result set.
    if (script->failPerform)
        return script->failPerform;
    for (const std::string& name : script->names) {
        uint32_t* ids = nullptr;
        size_t count = 0;
        // Looking up by name under the same parent lets a repeated listing reuse the record. Only
        // a new name is inserted, so a known one raises no change notification.
        store_find_ids_string(&ids, &count, KorvanTableBuckets, task->subject, KorvanAttrName,
                              name.c_str());
        uint32_t id = count ? ids[0] : 0;
        // Also reached when nothing was found; ids starts as null, and freeing null does nothing.
        std::free(ids);
        if (!id) {
            KorvanRecord* bucket = record_new(KorvanTableBuckets);
            record_set_ref(bucket, KorvanAttrAccount, task->subject);
            record_set_string(bucket, KorvanAttrName, name.c_str());
            // The id is taken before the insert, because the record is not touched here again once
            // the store has accepted it. Only a failed insert leaves it to be freed here.
            id = bucket->id;
            // Passing the task's userdata makes the change notification carry the tag of the
            // refresh that caused it.
            if ((rc = store_insert(bucket, task->userdata))) {
                record_free(bucket);
                return rc;
            }
        }
        // Known and new ids are both added; a known record left out would be removed by the merge.
        hash_set_add(task->resultSet, id, nullptr);
    }
    // The error is reported through the handler while the perform still returns 0, so the engine
    // has to learn of the failure from the handler and not from the return code.
    if (script->answerWithError) {
        KorvanHandlerTable handlers;
        handler_table_init(&handlers, task);
        handlers.serviceError(11, task); // "Access Denied"
    }
    return 0;
}

// Changes nothing in the store. What the tests observe of a change is its activity, its messages
// and the listing that follows it.
int changePerform(KorvanTask* task) {
    ++script->performs;
    int rc = transfer(task);
    return rc ? rc : script->failPerform;
}

const char* accountName(KorvanTask* task) {
    return task->accountName;
}

// Per-item data owned by the task. itemInit creates it and itemPerform reads it back through
// own<ItemData>().
struct ItemData : KorvanTaskData {
    uint32_t index = 0;
};

int itemInit(KorvanTask* task, const KorvanStartArgs& args) {
    auto data = std::make_unique<ItemData>();
    // The value is one id of the batch's array. The tests fill that array with 0, 1, 2 and so on,
    // so the id is also the item's position and can be compared with failItem.
    data->index = *static_cast<const uint32_t*>(operation_pick_argument(args, task));
    task->data = std::move(data);
    // Must come before the credentials are loaded, since they are looked up by this account id.
    task->accountId = gAccount;
    return load_account_credentials(task);
}

// Records the start first, then either fails as scripted or runs a transfer. The failing item is
// therefore counted in itemsStarted but never in running or maxRunning.
int itemPerform(KorvanTask* task) {
    ++script->itemsStarted;
    {
        // Several items run at once on their own threads, and a vector must not be appended to
        // concurrently.
        std::lock_guard<std::mutex> guard(script->lock);
        script->itemOrder.push_back(static_cast<int>(task->own<ItemData>()->index));
    }
    if (static_cast<int>(task->own<ItemData>()->index) == script->failItem) {
        // Fail once the batch is full (the other four hold at the gate).
        if (script->waitAtGate)
            script->gate.awaitWaiting(4);
        // As http_perform marks a task whose transfer failed.
        task->transportFailed = script->failInTransport;
        return KorvanErrorOpenFile;
    }
    enter();
    // The result is kept so that running is lowered on success and on abort alike; returning
    // directly would leave the count too high.
    int rc = transfer(task);
    --script->running;
    return rc;
}

// Registers the scripted kinds and the bucket table's schema. It runs inside each initLibrary()
// while the module is set, and its result decides whether the init succeeds.
int registerTestKinds() {
    KorvanOperationDescriptor list;
    list.operationClass = KorvanClassList;
    list.table = KorvanTableBuckets;
    list.perform = listPerform;
    list.detailArguments[0] = accountName;
    list.listStarted = KorvanNotifyBucketListStarted;
    list.listFinished = KorvanNotifyBucketListFinished;
    operation_register(KorvanOpListBuckets, list);

    KorvanOperationDescriptor change;
    change.operationClass = KorvanClassChange;
    change.table = KorvanTableBuckets;
    change.perform = changePerform;
    // The same function serves title and detail: the account name is appended to the kind's title
    // text, and it fills the detail line.
    change.titleArgument = accountName;
    change.detailArguments[0] = accountName;
    operation_register(KorvanOpCreateBucket, change);

    KorvanOperationDescriptor batch;
    batch.init = operation_copy_ids;
    // Runs on the batch thread before its items, its activity still preparing.
    batch.perform = [](KorvanTask*) {
        // Holding here keeps the batch in its preparing state with no item started, which gives a
        // test time to cancel it.
        if (script->holdBatch)
            script->batchGate.pass();
        // The cast makes the lambda return int, as the other performs do, rather than the type of
        // the error constant.
        return static_cast<int>(KorvanErrorNone);
    };
    // Each id of the batch is run as an operation of this kind, so itemInit and itemPerform below
    // do the work.
    batch.batchItemKind = KorvanOpDownloadObject;
    // The state has to be saved here, while the activity still exists. After waitForOperations()
    // the record is gone and a test could not read it.
    batch.completion = [](KorvanTask* task) {
        int state = -1;
        activity_state(task->activityId, &state);
        script->batchEndState = state;
        return static_cast<int>(KorvanErrorNone);
    };
    operation_register(KorvanOpDownloadObjects, batch);
    KorvanOperationDescriptor item;
    item.init = itemInit;
    item.perform = itemPerform;
    operation_register(KorvanOpDownloadObject, item);

    // Ties buckets to their account: inserts and removals notify with the account as subject, and
    // refreshing the buckets of an account starts the list kind.
    KorvanSchemaRow buckets;
    buckets.parentTable = KorvanTableAccounts;
    buckets.parentAttribute = KorvanAttrAccount;
    buckets.notification = KorvanNotifyBucketListChanged;
    buckets.listKind = KorvanOpListBuckets;
    return store_set_schema(KorvanTableBuckets, buckets);
}

const KorvanModule kTestModule{"test", registerTestKinds};

class EngineTest : public ::testing::Test {
  protected:
    // The script and the module must be in place before the library starts, because the init calls
    // registerTestKinds. The recorder is cleared last so that adding the account leaves no trace
    // in a test's expectations.
    void SetUp() override {
        script = new Script;
        library_set_extra_module(&kTestModule);
        ASSERT_EQ(initLibrary(), 0);
        ASSERT_EQ(korvan_account_add(&gAccount, "Main account", "AK", "SK", 0, nullptr), 0);
        Recorder::instance().clear();
    }
    // The gates open first, or held threads would keep waitForOperations() from finishing. The
    // script is deleted last because operation threads read it.
    void TearDown() override {
        script->gate.open();
        script->batchGate.open();
        EXPECT_TRUE(waitForOperations());
        korvan_shutdown();
        library_set_extra_module(nullptr);
        delete script;
    }

    // Names are sorted, so tests compare contents and do not depend on the order the store
    // returns.
    std::vector<std::string> bucketNames() {
        KorvanRecord* records = nullptr;
        size_t count = 0;
        korvan_get_records(&records, &count, KorvanTableBuckets, gAccount, nullptr);
        std::vector<std::string> names;
        for (size_t i = 0; i < count; ++i) {
            char* name = nullptr;
            korvan_record_get_string(&name, &records[i], KorvanAttrName);
            // push_back copies the characters, so the string can be freed right after.
            names.push_back(name);
            free(name);
        }
        korvan_free_records(records, count);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Activity records under a parent activity (0: top level).
    std::vector<KorvanRecord> activities(uint32_t parent = 0) {
        KorvanRecord* records = nullptr;
        size_t count = 0;
        korvan_get_records(&records, &count, KorvanTableActivities, parent, nullptr);
        std::vector<KorvanRecord> out(records, records + count);
        // The caller only reads ids; the values are freed here.
        korvan_free_records(records, count);
        return out;
    }

    // Runs one complete listing that answers with these names. A failed ASSERT here only leaves
    // this helper; the calling test goes on.
    void listOnce(std::vector<std::string> names) {
        script->names = std::move(names);
        ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, gAccount, nullptr), 0);
        ASSERT_TRUE(waitForOperations());
    }
};

// Reduces notifications to their ids, for tests that check the order but not the subject or
// userdata.
std::vector<int> ids(const std::vector<Notification>& n) {
    std::vector<int> out;
    for (const Notification& each : n)
        out.push_back(each.id);
    return out;
}

TEST_F(EngineTest, ListOperationRaisesItsNotificationsInOrder) {
    listOnce({"keep", "gone"});
    Recorder::instance().clear();
    // Only its address matters: it marks the notifications that belong to this refresh. Those of
    // the first listing carried null.
    int tag = 0;
    script->names = {"keep", "new"};
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, gAccount, &tag), 0);
    ASSERT_TRUE(waitForOperations());
    auto n = Recorder::instance().notifications();
    std::vector<Notification> expected = {
        {KorvanNotifyActivityListChanged, 0, &tag}, {KorvanNotifyBucketListStarted, gAccount, &tag},
        {KorvanNotifyBucketListChanged, gAccount, &tag}, // "new" inserted
        {KorvanNotifyBucketListChanged, gAccount, &tag}, // merge removed "gone"
        {KorvanNotifyBucketListFinished, gAccount, &tag}, {KorvanNotifyActivityListChanged, 0, &tag},
    };
    // "keep" is in both answers and adds nothing, so there are exactly two bucket changes, one for
    // the insert and one for the merge. Both fall between started and finished.
    EXPECT_EQ(n, expected);
    EXPECT_EQ(bucketNames(), (std::vector<std::string>{"keep", "new"}));
    EXPECT_TRUE(Recorder::instance().messages().empty());
}

TEST_F(EngineTest, ErrorAnswerKeepsTheRecordsAndFailsOnce) {
    listOnce({"a", "b"});
    Recorder::instance().clear();
    // An empty answer would normally remove both records. That they stay shows the merge is
    // skipped after an error answer.
    script->names = {};
    script->answerWithError = true;
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, gAccount, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(bucketNames(), (std::vector<std::string>{"a", "b"}));
    auto m = Recorder::instance().messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "Access Denied");
    EXPECT_NE(m[0].activityId, 0u);
}

TEST_F(EngineTest, NetworkFailureKeepsRecordsAndDoesNotRelistByItself) {
    listOnce({"a"});
    // names still holds "a", but the perform returns this code before it reads the names.
    script->failPerform = KorvanErrorOpenFile;
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, gAccount, nullptr), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(bucketNames(), std::vector<std::string>{"a"});
    // One perform from listOnce and one from the failed refresh. A third would mean that reading
    // the names just above had started another listing.
    EXPECT_EQ(script->performs, 2);
    auto m = Recorder::instance().messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "Failed to open file.");
}

TEST_F(EngineTest, CancelledListingKeepsItsRecordsSilentlyAndStaysStopped) {
    listOnce({"a"});
    Recorder::instance().clear();
    script->waitAtGate = true;
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, gAccount, nullptr), 0);
    // Makes sure the listing thread is already inside its transfer, so the cancel hits a running
    // operation and not one about to start.
    ASSERT_TRUE(script->gate.awaitWaiting(1));
    auto running = activities();
    ASSERT_EQ(running.size(), 1u);
    ASSERT_EQ(korvan_cancel_operation(running[0].id, nullptr), 0);
    // Opened only after the cancel, so the progress report that follows is the point where the
    // transfer stops.
    script->gate.open();
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(script->progressAborts, 1);
    EXPECT_TRUE(Recorder::instance().messages().empty());
    auto n = ids(Recorder::instance().notifications());
    std::vector<int> expected = {KorvanNotifyActivityListChanged, KorvanNotifyBucketListStarted,
                                 KorvanNotifyActivityListChanged, // state cancelled
                                 KorvanNotifyActivityListChanged, // progress 50
                                 KorvanNotifyBucketListFinished,
                                 KorvanNotifyActivityListChanged};
    EXPECT_EQ(n, expected);
    // The records stay, and reading them must not restart the cancelled listing.
    EXPECT_EQ(bucketNames(), std::vector<std::string>{"a"});
    // Checked after bucketNames(), so a listing started by that read would show up here or in the
    // perform count.
    EXPECT_EQ(operation_threads_running(), 0u);
    EXPECT_EQ(script->performs, 2);
    // Only an explicit refresh does.
    script->waitAtGate = false;
    listOnce({"a"});
    EXPECT_EQ(bucketNames(), std::vector<std::string>{"a"});
}

// Over a long session of browsing, listings of parents that are gone
// (removed accounts, deleted folders) must not pile up.
TEST_F(EngineTest, TheListingRegistryForgetsParentsThatAreGone) {
    listOnce({"a"});
    EXPECT_EQ(listing_registry_size(), 0u); // a listing that succeeded leaves nothing
    script->failPerform = KorvanErrorOpenFile;
    // Each round leaves a failed listing behind and then removes its parent account.
    for (int i = 0; i < 100; ++i) {
        uint32_t account = 0;
        ASSERT_EQ(korvan_account_add(&account, "Other", "AK", "SK", 0, nullptr), 0);
        ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, account, nullptr), 0);
        ASSERT_TRUE(waitForOperations());
        ASSERT_EQ(korvan_account_remove(account, nullptr), 0);
    }
    // If nothing were forgotten, the 100 failed listings could leave 100 entries. The bound
    // demands that old ones are dropped without fixing when that happens.
    EXPECT_LT(listing_registry_size(), 70u);
}

TEST_F(EngineTest, SingleRecordChangeRelistsAfterSuccessAndFailure) {
    // The first round lets the change succeed, the second makes it fail; the listing must follow
    // in both.
    for (int fail : {0, static_cast<int>(KorvanErrorOpenFile)}) {
        Recorder::instance().clear();
        script->failPerform = fail;
        script->names = {"x"};
        int tag = 0;
        ASSERT_EQ(operation_start(KorvanOpCreateBucket, nullptr, &tag, {&gAccount}), 0);
        // Waiting for the finished notification proves that the re-list ran. The wait for all
        // operations after it lets the last activity removal arrive, which n.back() checks.
        ASSERT_TRUE(Recorder::instance().waitFor([&] {
            for (const Notification& n : Recorder::instance().notifications())
                if (n.id == KorvanNotifyBucketListFinished)
                    return true;
            return false;
        }));
        ASSERT_TRUE(waitForOperations());
        auto n = ids(Recorder::instance().notifications());
        ASSERT_GE(n.size(), 4u);
        EXPECT_EQ(n[0], KorvanNotifyActivityListChanged);
        // The re-list starts before the change's activity is removed.
        EXPECT_NE(std::find(n.begin(), n.end(), KorvanNotifyBucketListStarted), n.end());
        EXPECT_EQ(n.back(), KorvanNotifyActivityListChanged);
        auto m = Recorder::instance().messages();
        // failPerform applies to listPerform as well, so in the failing round the change and its
        // re-list report one message each.
        EXPECT_EQ(m.size(), fail ? 2u : 0u) << fail << (m.empty() ? "" : m[0].text);
        script->failPerform = 0;
    }
}

TEST_F(EngineTest, ActivityTitleAndDetailComeFromTheKindsTexts) {
    // The held transfer keeps the activity alive while its record is read.
    script->waitAtGate = true;
    ASSERT_EQ(operation_start(KorvanOpCreateBucket, nullptr, nullptr, {&gAccount}), 0);
    auto running = activities();
    ASSERT_EQ(running.size(), 1u); // the record exists as soon as the start returns
    char* title = nullptr;
    char* detail = nullptr;
    int32_t state = -1;
    double progress = 0;
    uint32_t id = running[0].id;
    ASSERT_EQ(store_get_string(&title, KorvanTableActivities, id, KorvanAttrTitle), 0);
    ASSERT_EQ(store_get_string(&detail, KorvanTableActivities, id, KorvanAttrDetail), 0);
    ASSERT_EQ(store_get_int(&state, KorvanTableActivities, id, KorvanAttrState), 0);
    ASSERT_EQ(store_get_double(&progress, KorvanTableActivities, id, KorvanAttrProgress), 0);
    EXPECT_STREQ(title, "Creating bucket Main account");
    EXPECT_STREQ(detail, "Account: Main account");
    uint32_t owner = 0;
    EXPECT_EQ(store_get_ref(&owner, KorvanTableActivities, id, KorvanAttrAccount), 0);
    EXPECT_EQ(owner, gAccount);
    EXPECT_EQ(state, KorvanActivityRunning);
    // The transfer has not got past the gate to its first progress report, so the value is still
    // the one for unknown progress.
    EXPECT_EQ(progress, -1.0);
    free(title);
    free(detail);
}

TEST_F(EngineTest, TitlesAreCutAtACharacterBoundary) {
    std::string longName(1021, 'a');
    longName += "é"; // bytes 1021 and 1022 of the name: the title overflows inside it
    ASSERT_EQ(korvan_account_modify(gAccount, longName.c_str(), "AK", "SK", 0, nullptr), 0);
    script->waitAtGate = true;
    ASSERT_EQ(operation_start(KorvanOpCreateBucket, nullptr, nullptr, {&gAccount}), 0);
    auto running = activities();
    ASSERT_EQ(running.size(), 1u);
    char* title = nullptr;
    ASSERT_EQ(store_get_string(&title, KorvanTableActivities, running[0].id, KorvanAttrTitle), 0);
    std::string text(title);
    free(title);
    EXPECT_LE(text.size(), 1023u);
    // In UTF-8 the top two bits are 11 only in the first byte of a multibyte character. "é" is C3
    // A9: a text ending in C3 gives C0 and fails, one ending in A9 gives 80 and passes, as does
    // plain ASCII.
    EXPECT_NE(static_cast<unsigned char>(text.back()) & 0xC0, 0xC0u); // no dangling lead byte
}

TEST_F(EngineTest, BatchRunsAtMostFiveItemsAndCountsFromZero) {
    std::vector<uint32_t> items(12);
    for (uint32_t i = 0; i < 12; ++i)
        items[i] = i;
    // The count is passed by address next to the array, so both stay in scope until the operations
    // have ended.
    size_t count = items.size();
    script->waitAtGate = true;
    std::vector<std::string> details;
    std::mutex detailLock;
    ASSERT_EQ(operation_start(KorvanOpDownloadObjects, nullptr, nullptr, {items.data(), &count}), 0);
    // Five waiting threads mean every slot is taken; seven of the twelve items have not started.
    ASSERT_TRUE(script->gate.awaitWaiting(5));
    auto batch = activities();
    ASSERT_EQ(batch.size(), 1u);
    // Items have their own activities below the batch's, which is why the top level shows just
    // one.
    EXPECT_EQ(activities(batch[0].id).size(), 5u);
    char* detail = nullptr;
    ASSERT_EQ(store_get_string(&detail, KorvanTableActivities, batch[0].id, KorvanAttrDetail), 0);
    // All started items are held, so none is done yet.
    EXPECT_STREQ(detail, "0 of 12");
    free(detail);
    script->gate.open();
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(script->itemsStarted, 12);
    // maxRunning is the peak recorded by enter(), so this covers the whole run and not just the
    // moment at the gate.
    EXPECT_LE(script->maxRunning, 5);
    EXPECT_TRUE(Recorder::instance().messages().empty());
    (void)details;
    (void)detailLock;
}

TEST_F(EngineTest, AnItemFailedByItsAnswerFailsTheBatchButTheOthersRun) {
    std::vector<uint32_t> items(12);
    for (uint32_t i = 0; i < 12; ++i)
        items[i] = i;
    size_t count = items.size();
    // waitAtGate is off and failInTransport stays false, so item 2 fails at once and the other
    // eleven run through.
    script->failItem = 2;
    ASSERT_EQ(operation_start(KorvanOpDownloadObjects, nullptr, nullptr, {items.data(), &count}), 0);
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(script->itemsStarted, 12);
    EXPECT_EQ(script->batchEndState, KorvanActivityFailed);
    auto m = Recorder::instance().messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "Failed to open file.");
    // The batch's own failure says what it left undone.
    EXPECT_EQ(m[1].text, "1 of 12 objects were not downloaded.");
}

TEST_F(EngineTest, AnItemFailedInTheTransportStopsTheBatchAndRunningItemsFinish) {
    std::vector<uint32_t> items(12);
    for (uint32_t i = 0; i < 12; ++i)
        items[i] = i;
    size_t count = items.size();
    script->failItem = 2;
    script->failInTransport = true;
    script->waitAtGate = true;
    ASSERT_EQ(operation_start(KorvanOpDownloadObjects, nullptr, nullptr, {items.data(), &count}), 0);
    // Items 0, 1, 3 and 4 hold at the gate; item 2 has failed, so the slot it
    // freed is not used for item 5.
    ASSERT_TRUE(script->gate.awaitWaiting(4));
    uint32_t batch = activities()[0].id;
    // The gate must stay shut until the batch is marked failed. Opened earlier, a finishing item
    // could free a slot and item 5 might start before the failure is known.
    ASSERT_TRUE(Recorder::instance().waitFor([&] {
        int state = 0;
        return activity_state(batch, &state) == 0 && state == KorvanActivityFailed;
    }));
    script->gate.open();
    ASSERT_TRUE(waitForOperations());
    // Items 0 to 4 filled the five slots; nothing was started after item 2 failed.
    EXPECT_EQ(script->itemsStarted, 5);
    EXPECT_EQ(script->progressAborts, 0); // running items of a failed batch finish
    auto m = Recorder::instance().messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].text, "Failed to open file.");
    // Four items finished; the failed one and the seven never started were
    // not done, which the batch says with its own activity.
    EXPECT_EQ(m[1].text, "8 of 12 objects were not downloaded.");
    EXPECT_EQ(m[1].activityId, batch);
}

TEST_F(EngineTest, CancelDuringPreparingSticks) {
    std::vector<uint32_t> items = {0, 1, 2};
    size_t count = items.size();
    script->holdBatch = true;
    ASSERT_EQ(operation_start(KorvanOpDownloadObjects, nullptr, nullptr, {items.data(), &count}), 0);
    // From here the batch thread is known to be in its perform, before it moves on to running.
    ASSERT_TRUE(script->batchGate.awaitWaiting(1));
    auto batch = activities();
    ASSERT_EQ(batch.size(), 1u);
    int32_t state = -1;
    ASSERT_EQ(store_get_int(&state, KorvanTableActivities, batch[0].id, KorvanAttrState), 0);
    ASSERT_EQ(state, KorvanActivityPreparing);
    ASSERT_EQ(korvan_cancel_operation(batch[0].id, nullptr), 0);
    script->batchGate.open();
    ASSERT_TRUE(waitForOperations());
    // The batch's move to running must not undo the cancel: no item starts,
    // nothing is reported, and the batch ends cancelled.
    EXPECT_EQ(script->itemsStarted, 0);
    EXPECT_EQ(script->batchEndState, KorvanActivityCancelled);
    EXPECT_TRUE(Recorder::instance().messages().empty());
}

TEST_F(EngineTest, ActivityStatesOnlyMoveForward) {
    script->waitAtGate = true;
    ASSERT_EQ(operation_start(KorvanOpCreateBucket, nullptr, nullptr, {&gAccount}), 0);
    uint32_t id = activities()[0].id;
    // Each step asks for a state and names the one the activity must then have. From running,
    // preparing is ignored and failed is taken; from failed, running is ignored and cancelled is
    // taken; after cancelled nothing changes it.
    struct Step {
        int to;
        int expected;
    } steps[] = {
        {KorvanActivityPreparing, KorvanActivityRunning}, {KorvanActivityFailed, KorvanActivityFailed},
        {KorvanActivityRunning, KorvanActivityFailed},   {KorvanActivityCancelled, KorvanActivityCancelled},
        {KorvanActivityFailed, KorvanActivityCancelled}, {KorvanActivityRunning, KorvanActivityCancelled},
    };
    for (const Step& step : steps) {
        // A request that would move backwards is still answered with 0; only the state read
        // afterwards shows that it was ignored.
        ASSERT_EQ(activity_set_state(id, step.to, nullptr), 0);
        int state = -1;
        ASSERT_EQ(activity_state(id, &state), 0);
        EXPECT_EQ(state, step.expected) << "after asking for " << step.to;
    }
}

TEST_F(EngineTest, CancelledBatchAbortsItsItemsWithoutMessages) {
    // Two more than can run at once, so items 5 and 6 show that a cancelled batch starts nothing
    // further.
    std::vector<uint32_t> items = {0, 1, 2, 3, 4, 5, 6};
    size_t count = items.size();
    script->waitAtGate = true;
    ASSERT_EQ(operation_start(KorvanOpDownloadObjects, nullptr, nullptr, {items.data(), &count}), 0);
    ASSERT_TRUE(script->gate.awaitWaiting(5));
    uint32_t batch = activities()[0].id;
    ASSERT_EQ(korvan_cancel_operation(batch, nullptr), 0);
    script->gate.open();
    ASSERT_TRUE(waitForOperations());
    EXPECT_EQ(script->itemsStarted, 5);
    // Cancelling the batch reaches its items: each of the five held transfers is told to stop at
    // its progress report.
    EXPECT_EQ(script->progressAborts, 5);
    EXPECT_TRUE(Recorder::instance().messages().empty());
}

TEST_F(EngineTest, CancellingTwiceNotifiesOnceAndAnEndedOneReportsKeyNotFound) {
    script->waitAtGate = true;
    ASSERT_EQ(operation_start(KorvanOpCreateBucket, nullptr, nullptr, {&gAccount}), 0);
    uint32_t id = activities()[0].id;
    // Drops the notification of the start, so that only those of the two cancels are counted.
    Recorder::instance().clear();
    ASSERT_EQ(korvan_cancel_operation(id, nullptr), 0);
    ASSERT_EQ(korvan_cancel_operation(id, nullptr), 0);
    // The second cancel also returns 0, but the state does not change and nothing is raised.
    EXPECT_EQ(Recorder::instance().notifications().size(), 1u);
    script->gate.open();
    ASSERT_TRUE(waitForOperations());
    Recorder::instance().clear();
    EXPECT_EQ(korvan_cancel_operation(id, nullptr), KorvanErrorKeyNotFound);
    auto m = Recorder::instance().messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "Key not found.");
    // No activity is left to attach the message to, so it carries 0.
    EXPECT_EQ(m[0].activityId, 0u);
}

TEST_F(EngineTest, RemovingAnAccountSilencesItsOperations) {
    script->waitAtGate = true;
    // Whether the transfer is stopped at its progress report or goes on to return this code, no
    // message may appear once the account is gone.
    script->failPerform = KorvanErrorKeyNotFound;
    ASSERT_EQ(korvan_refresh_records(KorvanTableBuckets, gAccount, nullptr), 0);
    ASSERT_TRUE(script->gate.awaitWaiting(1));
    ASSERT_EQ(korvan_account_remove(gAccount, nullptr), 0);
    script->gate.open();
    ASSERT_TRUE(waitForOperations());
    EXPECT_TRUE(Recorder::instance().messages().empty());
}

TEST_F(EngineTest, StartFailureLeavesNothingBehind) {
    // No account has this id, so the start must fail before it creates an activity, a notification
    // or a thread.
    uint32_t missing = 4040;
    Recorder::instance().clear();
    EXPECT_EQ(operation_start(KorvanOpCreateBucket, nullptr, nullptr, {&missing}),
              KorvanErrorKeyNotFound);
    EXPECT_EQ(operation_start(1, nullptr, nullptr, {&gAccount}),
              KorvanErrorInvalidArgument); // no kind has this number
    EXPECT_TRUE(activities().empty());
    EXPECT_TRUE(Recorder::instance().notifications().empty());
    EXPECT_EQ(operation_threads_running(), 0u);
}

TEST_F(EngineTest, AccountNotificationsOnlyForRealChanges) {
    Recorder::instance().clear();
    int tag = 0;
    // The same values as in SetUp, so nothing is stored and nothing is raised.
    ASSERT_EQ(korvan_account_modify(gAccount, "Main account", "AK", "SK", 0, &tag), 0);
    EXPECT_TRUE(Recorder::instance().notifications().empty());
    ASSERT_EQ(korvan_account_modify(gAccount, "Renamed", "AK", "SK2", 1, &tag), 0);
    // Three values differ from the stored ones: the name, the secret and the last argument.
    EXPECT_EQ(Recorder::instance().notifications().size(), 3u);
    // Accounts are told apart by id alone; equal values do not merge them.
    uint32_t twin = 0;
    ASSERT_EQ(korvan_account_add(&twin, "Renamed", "AK", "SK2", 1, &tag), 0);
    EXPECT_NE(twin, gAccount);
    EXPECT_EQ(korvan_account_modify(9999, "x", "y", "z", 0, &tag), KorvanErrorKeyNotFound);
    EXPECT_EQ(korvan_account_remove(9999, &tag), KorvanErrorKeyNotFound);
    EXPECT_EQ(Recorder::instance().messages().size(), 1u); // modify reports, remove does not
}

TEST_F(EngineTest, RemovingAnAccountCascadesWithOneNotification) {
    listOnce({"a", "b", "c"});
    Recorder::instance().clear();
    ASSERT_EQ(korvan_account_remove(gAccount, nullptr), 0);
    auto n = Recorder::instance().notifications();
    // The three buckets go with the account, but no bucket notification is raised for them.
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0], (Notification{KorvanNotifyAccountListChanged, 0, nullptr}));
    EXPECT_FALSE(store_has_child_set(KorvanTableBuckets, gAccount));
}

TEST_F(EngineTest, PlainHttpOnlyForOne) {
    // Just 1 turns plain HTTP on; other nonzero values such as 2 and -1 load as 0.
    for (int value : {0, 1, 2, -1}) {
        ASSERT_EQ(korvan_account_modify(gAccount, "a", "AK", "SK", value, nullptr), 0);
        // Built by hand and never started, so only the account id is set, and the strings that the
        // load fills in are freed by the test itself.
        KorvanTask task;
        task.accountId = gAccount;
        ASSERT_EQ(load_account_credentials(&task), 0);
        EXPECT_EQ(task.credentials.plainHttp, value == 1 ? 1 : 0) << value;
        EXPECT_STREQ(task.credentials.secretAccessKey, "SK");
        free(task.accountName);
        free(task.credentials.accessKeyId);
        free(task.credentials.secretAccessKey);
    }
}

// ---- korvan_init ----------------------------------------------------------------

int failingRegistration() {
    return KorvanErrorNoMemory;
}
const KorvanModule kFailingModule{"failing", failingRegistration};

// Uses TEST and not the fixture, since SetUp would already have started the library.
TEST(LibraryInit, RefusesBadInputsAndUndoesAFailedStep) {
    // Three refusals in turn: a missing last callback, a second argument of 1, and a null first
    // argument.
    EXPECT_EQ(korvan_init("K", 0, recordMimeType, recordChange, recordResult, recordMessage, nullptr),
              KorvanErrorInvalidArgument);
    EXPECT_EQ(korvan_init("K", 1, recordMimeType, recordChange, recordResult, recordMessage,
                          recordUpdatePath),
              KorvanErrorInvalidArgument);
    EXPECT_EQ(korvan_init(nullptr, 0, recordMimeType, recordChange, recordResult, recordMessage,
                          recordUpdatePath),
              KorvanErrorInvalidArgument);
    library_set_extra_module(&kFailingModule);
    // The module's own error code comes back from the init. The checks below show that the store
    // was stopped again and that calls are refused as if no init had happened.
    EXPECT_EQ(initLibrary(), KorvanErrorNoMemory);
    EXPECT_FALSE(store_is_running());
    EXPECT_EQ(korvan_account_add(nullptr, "a", "b", "c", 0, nullptr), KorvanErrorNotInitialized);
    // The failing module has to be taken out first, or the next init would fail the same way.
    library_set_extra_module(nullptr);
    ASSERT_EQ(initLibrary(), 0);
    EXPECT_EQ(initLibrary(), KorvanErrorInvalidArgument); // once only
    // The refused second init leaves the running library usable. The null first argument shows
    // that a caller need not ask for the new id.
    EXPECT_EQ(korvan_account_add(nullptr, "a", "b", "c", 0, nullptr), 0);
    EXPECT_EQ(korvan_shutdown(), 0);
    EXPECT_EQ(korvan_shutdown(), KorvanErrorNotInitialized);
}

} // namespace
