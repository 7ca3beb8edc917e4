// MessageCenter: folding and pacing of notifications, the hand-over of
// results from operation threads, error boxes and the periodic refresh.
#include "message_center.h"
#include "message_presenter.h"
#include "notification_fold.h"
#include "support/activity_records.h"
#include "support/recorder.h"
#include "support/recording_presenter.h"
#include "support/waits.h"

#include "engine/default_init.h"
#include "engine/operation.h"
#include "store/store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Posts events, results and errors to the one MessageCenter, calls dispatch() by hand where the
// application has a timer, and compares the signals and boxes that come out of each tick. Signals
// are noted as strings through connections tied to a local object, so they end with the test;
// boxes go to a recording presenter. Results come from threads that block until the hand-over, so
// those tests tick in dispatchUntil(). The later tests start library operations whose list kinds
// wait at a gate until the test opens it. Center, library and gate outlive a single test, so
// init() drains the center and closeGate() resets the counts.
void* ud(int n) {
    return reinterpret_cast<void*>(quintptr(n));
}

// Prints the userdata as the number that ud() put into the pointer: "bucket", 1 and ud(2) give
// "bucket:1:2", and a null pointer ends in 0.
QString entry(const char* name, unsigned int value, void* userdata) {
    return QStringLiteral("%1:%2:%3").arg(name).arg(value).arg(quintptr(userdata));
}

// Every emitting signal of MessageCenter, as "name:value:userdata".
class SignalLog : public QObject {
  public:
    // The log is the context object of its connections, so destroying it disconnects them and a
    // later log starts clean. The account signal bypasses listen() because its handler takes no
    // value and no userdata; its entry is the bare name.
    explicit SignalLog(MessageCenter* center) {
        using C = MessageCenter;
        listen(center, &C::bucketListChanged, "bucket");
        listen(center, &C::objectListListingStarted, "objectStarted");
        listen(center, &C::objectListChanged, "object");
        listen(center, &C::objectListListingFinished, "objectFinished");
        listen(center, &C::metaListChanged, "meta");
        listen(center, &C::imageListChanged, "image");
        listen(center, &C::groupListChanged, "group");
        listen(center, &C::addressListChanged, "address");
        listen(center, &C::keyListChanged, "key");
        listen(center, &C::zoneListChanged, "zone");
        listen(center, &C::instanceListChanged, "instance");
        listen(center, &C::volumeListChanged, "volume");
        listen(center, &C::snapshotListChanged, "snapshot");
        connect(center, &C::accountListChanged, this, [this] { entries << "account"; });
    }
    // Empties the log as it reads it, so that a comparison after a dispatch() sees just the
    // entries of that tick.
    QStringList take() {
        QStringList taken = entries;
        entries.clear();
        return taken;
    }
    QStringList entries;

  private:
    // Keeps the name as a pointer, so the text has to outlive the log; the callers pass string
    // literals.
    template <typename Signal> void listen(MessageCenter* center, Signal signal, const char* name) {
        connect(center, signal, this, [this, name](unsigned int value, void* userdata) {
            entries << entry(name, value, userdata);
        });
    }
};

struct Ev {
    int type;
    unsigned int value;
    int userdata;
};

// An empty list in ticks stands for a tick that uses up events without logging a signal. After the
// last listed tick one more has to stay silent.
struct FoldCase {
    const char* name;
    std::vector<Ev> queue;
    int repeat; // the queue is posted this many times
    std::vector<QStringList> ticks;
};

// Waits (bounded) until done() holds, dispatching as the timer would.
template <typename Done>
bool dispatchUntil(Done done, const std::function<void()>& afterTick = {}) {
    QDeadlineTimer deadline(korvan::test::kWaitBound);
    // The condition is tested before the deadline, so one that the last tick fulfilled still
    // counts as success.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        MessageCenter::instance()->dispatch();
        // Runs between two ticks, so a caller can measure what a single dispatch() did.
        if (afterTick)
            afterTick();
        // The loop has no sleep; yielding lets the producer or operation threads get on between
        // two ticks.
        std::this_thread::yield();
    }
    return true;
}

// The list kinds the refresh starts, one per table, held at a gate.
struct ListGate {
    // Guards the gate's data: operation threads change it in gatedListPerform() while the test
    // reads and resets it.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::vector<std::pair<int, uint32_t>> requested; // (table, parent), on the GUI thread
    // Operations now inside gatedListPerform() per table and parent; mostAtOnce keeps the highest
    // value that one such pair reached.
    std::map<std::pair<int, uint32_t>, int> running;
    int mostAtOnce = 0;
    // Counted on entry, before the wait, so an operation held at the gate is already included.
    int performed = 0;
};
ListGate gate;

constexpr int kListKinds[][2] = {
    {KorvanTableBuckets, KorvanOpListBuckets},     {KorvanTableImages, KorvanOpListImages},
    {KorvanTableGroups, KorvanOpListGroups},       {KorvanTableAddresses, KorvanOpListAddresses},
    {KorvanTableKeyPairs, KorvanOpListKeyPairs},   {KorvanTableZones, KorvanOpListZones},
    {KorvanTableInstances, KorvanOpListInstances}, {KorvanTableVolumes, KorvanOpListVolumes},
    {KorvanTableSnapshots, KorvanOpListSnapshots}};

// The reverse lookup of kListKinds. A kind without a row gives -1, which matches none of the
// tables that the tests expect.
int tableOfKind(int kind) {
    for (const auto& row : kListKinds) {
        if (row[1] == kind)
            return row[0];
    }
    return -1;
}

// Records the request when the operation is set up, not when it runs, so gate.requested keeps the
// order of the starting calls whatever the threads do later. The first start argument has to point
// to the parent's id.
int gatedListInit(KorvanTask* task, const KorvanStartArgs& args) {
    const uint32_t parent = *static_cast<const uint32_t*>(args.at(0));
    {
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.requested.emplace_back(tableOfKind(task->kind), parent);
    }
    return operation_default_init(task, args);
}

// Stands in for the real listing: it counts itself, then blocks its operation thread until the
// gate opens, and succeeds without fetching anything. This keeps operations running for as long as
// a test needs them.
int gatedListPerform(KorvanTask* task) {
    const std::pair<int, uint32_t> key(tableOfKind(task->kind), task->subject);
    std::unique_lock<std::mutex> guard(gate.lock);
    ++gate.performed;
    gate.mostAtOnce = std::max(gate.mostAtOnce, ++gate.running[key]);
    // Wakes a test that waits for a number of operations to have arrived.
    gate.changed.notify_all();
    // The wait releases the lock, so other operations can enter and be counted. Its limit of 30
    // seconds lets the thread end even if no test opens the gate.
    gate.changed.wait_for(guard, std::chrono::seconds(30), [] { return gate.open; });
    --gate.running[key];
    return KorvanErrorNone;
}

// Replaces the nine list kinds by gated ones, all of them children of the accounts table. It runs
// after the library has been initialized and before the first refresh.
void registerGatedListKinds() {
    for (const auto& row : kListKinds) {
        const int table = row[0];
        KorvanSchemaRow schema;
        schema.parentTable = KorvanTableAccounts;
        schema.parentAttribute = KorvanAttrAccount;
        // A table has three notification numbers in a row: started, changed, finished. Table 2
        // gets 3, 4 and 5, and table 3 goes on with 6, so no two tables share one. The posting
        // code in refreshesEveryAccountInOrder() relies on the same formula.
        schema.notification = 3 * table - 2;
        schema.listKind = row[1];
        store_set_schema(table, schema);
        KorvanOperationDescriptor descriptor;
        descriptor.operationClass = KorvanClassList;
        descriptor.table = table;
        descriptor.init = gatedListInit;
        descriptor.listStarted = 3 * table - 3;
        descriptor.listFinished = 3 * table - 1;
        descriptor.perform = gatedListPerform;
        operation_register(row[1], descriptor);
    }
}

} // namespace

// QtTest runs the test slots in the order of their declaration, with initTestCase() before them
// and cleanupTestCase() after the last. The tests share one center and one library, so each has to
// cope with what the earlier ones left behind.
class MessageCenterTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void foldsAndPacesNotifications();
    void foldsALargeQueue();
    void handsOverEachResultKind_data();
    void handsOverEachResultKind();
    void releasesResultsWithoutSignal();
    void handsOverResultsOfTwoProducers();
    void showsOneErrorPerTick();
    void sendsRepeatsOfAnOpenBoxOnlyToTheList();
    void boxesShowPlainText_data();
    void boxesShowPlainText();
    void refreshesEveryAccountInOrder();
    void foldsABurstOfOneAccountsFailures();
    void foldsFailedTransfersByHostWhateverTheirCause();

  private:
    // The application-wide instance, not owned here. It keeps its queue and its knowledge of
    // running listings from test to test.
    MessageCenter* center_ = nullptr;
    RecordingPresenter* presenter_ = nullptr;
};

void MessageCenterTest::initTestCase() {
    center_ = MessageCenter::instance();
}

void MessageCenterTest::cleanupTestCase() {
    {
        // Opens the gate first: a test that failed early may have left operations waiting there,
        // and the wait below would then sit out their time limit.
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.open = true;
        gate.changed.notify_all();
    }
    // The library is shut down only if the operations have ended in time; otherwise their threads
    // could still be using it.
    if (korvan::test::waitForOperations())
        korvan_shutdown();
}

// Runs before each test function and each data row. The presenter is installed anew, so its list
// of boxes starts empty. At five notifications a tick, the fifty ticks clear up to 250 of them.
void MessageCenterTest::init() {
    presenter_ = RecordingPresenter::install();
    // Whatever an earlier test left queued.
    for (int i = 0; i < 50; ++i)
        center_->dispatch();
}

void MessageCenterTest::foldsAndPacesNotifications() {
    const int bucket = KorvanNotifyBucketListChanged;
    const int started = KorvanNotifyObjectListStarted;
    const int changed = KorvanNotifyObjectListChanged;
    const int finished = KorvanNotifyObjectListFinished;
    const int activity = KorvanNotifyActivityListChanged;
    // Folding drops a later event equal in type, value and userdata, and a tick then takes five of
    // what is left. Starts and finishes are stricter: an opposite one of the same folder in
    // between keeps both. In the case of two listings only the second change folds away, so six
    // events become five and fit into one tick. In the last case, types 0 and 37 log nothing and
    // leave three signals for the second tick.
    const FoldCase cases[] = {
        {"a thousand equal notifications", {{bucket, 1, 0}}, 1000, {{"bucket:1:0"}}},
        {"A B A",
         {{bucket, 1, 0}, {KorvanNotifyImageListChanged, 1, 0}, {bucket, 1, 0}},
         1,
         {{"bucket:1:0", "image:1:0"}}},
        {"different userdata", {{bucket, 1, 1}, {bucket, 1, 2}}, 1, {{"bucket:1:1", "bucket:1:2"}}},
        {"seven distinct: five, then two",
         {{bucket, 1, 0},
          {bucket, 2, 0},
          {bucket, 3, 0},
          {bucket, 4, 0},
          {bucket, 5, 0},
          {bucket, 6, 0},
          {bucket, 7, 0}},
         1,
         {{"bucket:1:0", "bucket:2:0", "bucket:3:0", "bucket:4:0", "bucket:5:0"},
          {"bucket:6:0", "bucket:7:0"}}},
        {"activities count toward five",
         {{activity, 0, 1},
          {activity, 0, 2},
          {activity, 3, 0},
          {activity, 4, 0},
          {activity, 5, 0},
          {bucket, 1, 0}},
         1,
         {{}, {"bucket:1:0"}}},
        {"list ends of other tables count toward five",
         {{KorvanNotifyBucketListStarted, 1, 0},
          {KorvanNotifyBucketListFinished, 1, 0},
          {KorvanNotifyImageListStarted, 1, 0},
          {KorvanNotifySnapshotListFinished, 1, 0},
          {KorvanNotifyMetaListStarted, 1, 0},
          {KorvanNotifyMetaListChanged, 1, 0}},
         1,
         {{}, {"meta:1:0"}}},
        {"finished, started, finished keeps the last finished",
         {{finished, 9, 0}, {started, 9, 0}, {finished, 9, 0}},
         1,
         {{"objectFinished:9:0", "objectStarted:9:0", "objectFinished:9:0"}}},
        {"a listing's changes fold between its start and finish",
         {{started, 9, 0}, {changed, 9, 0}, {changed, 9, 0}, {changed, 9, 0}, {finished, 9, 0}},
         1,
         {{"objectStarted:9:0", "object:9:0", "objectFinished:9:0"}}},
        {"two listings of a folder stay two",
         {{started, 9, 0},
          {changed, 9, 0},
          {finished, 9, 0},
          {started, 9, 0},
          {changed, 9, 0},
          {finished, 9, 0}},
         1,
         {{"objectStarted:9:0", "object:9:0", "objectFinished:9:0", "objectStarted:9:0",
           "objectFinished:9:0"}}},
        {"another folder's listing does not block the fold",
         {{finished, 9, 0}, {started, 8, 0}, {finished, 8, 0}, {finished, 9, 0}},
         1,
         {{"objectFinished:9:0", "objectStarted:8:0", "objectFinished:8:0"}}},
        {"equal finishes in a row fold",
         {{finished, 9, 0}, {finished, 9, 0}},
         1,
         {{"objectFinished:9:0"}}},
        {"every signal of the table",
         {{KorvanNotifyAccountListChanged, 0, 0},
          {KorvanNotifyGroupListChanged, 2, 0},
          {KorvanNotifyAddressListChanged, 2, 0},
          {KorvanNotifyKeyListChanged, 2, 0},
          {KorvanNotifyZoneListChanged, 2, 0},
          {KorvanNotifyInstanceListChanged, 2, 0},
          {KorvanNotifyVolumeListChanged, 2, 0},
          {KorvanNotifySnapshotListChanged, 2, 0},
          {0, 1, 0},
          {37, 1, 0}},
         1,
         {{"account", "group:2:0", "address:2:0", "key:2:0", "zone:2:0"},
          {"instance:2:0", "volume:2:0", "snapshot:2:0"}}},
    };
    for (const FoldCase& c : cases) {
        SignalLog log(center_);
        for (int r = 0; r < c.repeat; ++r) {
            // The whole queue is posted before the first tick, so the fold sees equal events
            // together; a tick in between would have sent the first of them already.
            for (const Ev& e : c.queue)
                center_->postEvent(e.type, e.value, ud(e.userdata));
        }
        for (const QStringList& expected : c.ticks) {
            center_->dispatch();
            QCOMPARE(log.take(), expected);
        }
        // One tick more than expected: an event that should have been folded away would appear
        // here.
        center_->dispatch();
        QVERIFY2(log.take().isEmpty(), c.name);
    }
}

void MessageCenterTest::foldsALargeQueue() {
    // 100000 distinct notifications, each queued twice: the first
    // occurrences stay, in order. (A fold that compares every pair would
    // not finish within the test's time limit.)
    const unsigned int distinct = 100000;
    // The fold is called directly on a vector, without the center, so the pacing of five a tick
    // plays no part.
    QVector<MessageCenter::Event*> events;
    for (int round = 0; round < 2; ++round) {
        for (unsigned int i = 0; i < distinct; ++i)
            events.append(new MessageCenter::Event{KorvanNotifyObjectListChanged, i, nullptr});
    }
    foldRepeatedEvents(events);
    // Checked before the loop, because the loop reads the first 100000 places and would run past
    // the end of a shorter vector.
    QCOMPARE(events.size(), int(distinct));
    bool inOrder = true;
    for (unsigned int i = 0; i < distinct; ++i)
        inOrder = inOrder && events[int(i)]->value == i;
    QVERIFY(inOrder);
    // Frees the events that are still in the vector; those the fold removed are no longer
    // reachable from here.
    qDeleteAll(events);
}

void MessageCenterTest::handsOverEachResultKind_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    // signal name, size, operation, final flag as the signal carries them
    QTest::newRow("bucket owner, no size") << int(KorvanResultBucketOwner) << "owner:-:7";
    QTest::newRow("bucket grants") << int(KorvanResultBucketGrants) << "bucketACL:3:7";
    QTest::newRow("object grants so far") << int(KorvanResultObjectGrants) << "objectsACL:3:7:0";
    QTest::newRow("object grants final")
        << int(KorvanResultObjectGrantsFinal) << "objectsACL:3:7:1";
    QTest::newRow("launch permissions") << int(KorvanResultLaunchPermissions) << "launch:3:7";
    QTest::newRow("ingress rules") << int(KorvanResultIPPermissions) << "ip:3:7";
    QTest::newRow("console output, no operation")
        << int(KorvanResultConsoleOutput) << "console:3:-";
}

// A second thread posts a result and blocks in postResult() while this thread ticks. The handlers
// check that pointer and userdata arrive unchanged and that the producer has not returned yet,
// since the data belongs to it only for that long.
void MessageCenterTest::handsOverEachResultKind() {
    QFETCH(int, kind);
    QFETCH(QString, expected);
    // Any address will do for every kind: the handlers compare the pointer and do not read through
    // it.
    char data[64] = {};
    std::atomic<bool> returned{false};
    QStringList seen;
    QObject context;
    // A good hand-over adds just the text, such as "ip:3:7" for size 3 and operation 7. A
    // different pointer, other userdata or a producer that has already returned adds ":wrong", so
    // the final comparison fails.
    auto check = [&](const QString& text, void* pointer, void* userdata) {
        // The producer still waits, so its data is valid.
        seen << text + (pointer == data && userdata == ud(5) && !returned ? "" : ":wrong");
    };
    using C = MessageCenter;
    connect(center_, &C::bucketACPOwner, &context,
            [&](KorvanACPOwner* p, unsigned long op, void* u) {
                check(QStringLiteral("owner:-:%1").arg(op), p, u);
            });
    connect(center_, &C::bucketACLList, &context,
            [&](KorvanACLItem* p, size_t n, unsigned long op, void* u) {
                check(QStringLiteral("bucketACL:%1:%2").arg(n).arg(op), p, u);
            });
    connect(center_, &C::objectsACLList, &context,
            [&](KorvanACLItem* p, size_t n, unsigned long op, bool final, void* u) {
                check(QStringLiteral("objectsACL:%1:%2:%3").arg(n).arg(op).arg(int(final)), p, u);
            });
    connect(center_, &C::imageLaunchPermissionList, &context,
            [&](KorvanLaunchPermission* p, size_t n, unsigned long op, void* u) {
                check(QStringLiteral("launch:%1:%2").arg(n).arg(op), p, u);
            });
    connect(center_, &C::ipPermissionList, &context,
            [&](KorvanIPPermission* p, size_t n, unsigned long op, void* u) {
                check(QStringLiteral("ip:%1:%2").arg(n).arg(op), p, u);
            });
    connect(center_, &C::consoleOutput, &context, [&](KorvanConsoleOutput* p, size_t n, void* u) {
        check(QStringLiteral("console:%1:-").arg(n), p, u);
    });

    std::thread producer([&] {
        center_->postResult(kind, data, 3, 7, ud(5));
        returned = true;
    });
    const bool handed = dispatchUntil([&] { return !seen.isEmpty(); });
    // The signal comes before the release, so the producer may still be blocked when the first
    // loop ends; further ticks give it the chance to return.
    const bool released = dispatchUntil([&] { return returned.load(); });
    // Joined before the checks: a failing QVERIFY returns from the function, and destroying a
    // thread that is still joinable terminates the program.
    producer.join();
    QVERIFY(handed);
    QVERIFY(released);
    QCOMPARE(seen, QStringList({expected}));
}

void MessageCenterTest::releasesResultsWithoutSignal() {
    // Two named kinds and two other numbers, none of which may lead to an entry in the log. Their
    // producers have to be released all the same, or an operation thread would stay blocked for
    // good.
    for (int kind : {int(KorvanResultBlockDeviceMappings), int(KorvanResultKeyPair), 0, 99}) {
        SignalLog log(center_);
        std::atomic<bool> returned{false};
        int data = 0;
        std::thread producer([&] {
            center_->postResult(kind, &data, 1, 1, nullptr);
            returned = true;
        });
        const bool released = dispatchUntil([&] { return returned.load(); });
        producer.join();
        QVERIFY2(released, qPrintable(QString::number(kind)));
        QVERIFY(log.entries.isEmpty());
    }
}

// Two threads wait with a result at the same time. Each has to be handed over exactly once, while
// its own producer still waits, and no tick may hand over both.
void MessageCenterTest::handsOverResultsOfTwoProducers() {
    struct Producer {
        KorvanIPPermission rules[2] = {};
        std::atomic<bool> returned{false};
        int handedOver = 0;
        bool stillWaiting = false;
    } producers[2];
    QObject context;
    int emittedThisTick = 0;
    connect(center_, &MessageCenter::ipPermissionList, &context,
            [&](KorvanIPPermission* rules, size_t, unsigned long, void* userdata) {
                // The userdata is the index into producers, which tells whose result this is,
                // whatever order the two threads posted in.
                Producer& p = producers[quintptr(userdata)];
                // On a mismatch QVERIFY leaves only this lambda. The count below then stays
                // behind, so the checks at the end fail as well.
                QVERIFY(rules == p.rules);
                ++p.handedOver;
                p.stillWaiting = !p.returned;
                ++emittedThisTick;
            });
    std::thread first([&] {
        center_->postResult(KorvanResultIPPermissions, producers[0].rules, 2, 1, ud(0));
        producers[0].returned = true;
    });
    std::thread second([&] {
        center_->postResult(KorvanResultIPPermissions, producers[1].rules, 2, 2, ud(1));
        producers[1].returned = true;
    });
    int mostPerTick = 0;
    const bool done = dispatchUntil([&] { return producers[0].returned && producers[1].returned; },
                                    [&] {
                                        // Takes the count of the tick just done and resets it.
                                        // Without the reset the two results would add up to 2 even
                                        // when they came in separate ticks.
                                        mostPerTick = std::max(mostPerTick, emittedThisTick);
                                        emittedThisTick = 0;
                                    });
    first.join();
    second.join();
    QVERIFY(done);
    QCOMPARE(mostPerTick, 1);
    for (const Producer& p : producers) {
        QCOMPARE(p.handedOver, 1);
        QVERIFY(p.stillWaiting);
    }
}

// Two errors are queued, and each tick shows one box and sends one signal for the same error; the
// third tick has nothing left to show.
void MessageCenterTest::showsOneErrorPerTick() {
    QStringList listed;
    QObject context;
    connect(
        center_, &MessageCenter::errorOccured, &context,
        [&](const QString& message, unsigned long number, void* userdata) {
            listed << QStringLiteral("%1:%2:%3").arg(message).arg(number).arg(quintptr(userdata));
        });
    center_->postError("Access Denied for bucket \"grüße\".", 4, ud(2));
    center_->postError("Second failure.", 0, nullptr);

    center_->dispatch();
    QCOMPARE(presenter_->boxes.size(), 1);
    QCOMPARE(presenter_->boxes[0].title, QStringLiteral("Korvan"));
    // The message is posted as bytes and has to be read as UTF-8, which the umlauts show. The box
    // adds nothing to the text although operation 4 is named.
    QCOMPARE(presenter_->boxes[0].text, QString::fromUtf8("Access Denied for bucket \"grüße\"."));
    QCOMPARE(listed, QStringList({QString::fromUtf8("Access Denied for bucket \"grüße\".:4:2")}));
    center_->dispatch();
    QCOMPARE(presenter_->boxes.size(), 2);
    QCOMPARE(listed.last(), QStringLiteral("Second failure.:0:0"));
    center_->dispatch();
    QCOMPARE(presenter_->boxes.size(), 2);
}

// Ticks from inside an open box, as happens when a modal loop keeps the timer running. A text
// equal to that of the open box is only listed, while a different text opens a second box inside
// the first.
void MessageCenterTest::sendsRepeatsOfAnOpenBoxOnlyToTheList() {
    QStringList listed;
    QObject context;
    connect(center_, &MessageCenter::errorOccured, &context,
            [&](const QString& message) { listed << message; });
    bool nested = false;
    presenter_->whileOpen = [&](const RecordedBox&) {
        // The box for "Disk full." calls this hook too, and so does the later third box; without
        // the flag each would post the errors again.
        if (nested)
            return;
        nested = true;
        // The timer keeps firing inside the modal loop of the open box.
        center_->postError("Network down.", 0, nullptr);
        center_->postError("Network down.", 0, nullptr);
        center_->postError("Disk full.", 0, nullptr);
        // Three ticks for three errors, as one tick handles one error.
        for (int i = 0; i < 3; ++i)
            center_->dispatch();
        // The error of the outer box is missing here: it is listed only after its box has closed,
        // which is why it comes fourth and last below.
        QCOMPARE(listed, QStringList({"Network down.", "Network down.", "Disk full."}));
    };
    center_->postError("Network down.", 0, nullptr);
    center_->dispatch();

    QCOMPARE(presenter_->boxes.size(), 2);
    QCOMPARE(presenter_->boxes[0].text, QStringLiteral("Network down."));
    QCOMPARE(presenter_->boxes[1].text, QStringLiteral("Disk full."));
    QCOMPARE(listed.size(), 4);
    QCOMPARE(listed.last(), QStringLiteral("Network down."));

    // Once closed, the same text opens a box again.
    center_->postError("Network down.", 0, nullptr);
    center_->dispatch();
    QCOMPARE(presenter_->boxes.size(), 3);
}

void MessageCenterTest::boxesShowPlainText_data() {
    QTest::addColumn<bool>("question");
    QTest::newRow("warning") << false;
    QTest::newRow("question") << true;
}

// Uses the real message boxes instead of the recording ones. They block in a modal loop, so a
// timer set beforehand has to find the box, read it and click it.
void MessageCenterTest::boxesShowPlainText() {
    QFETCH(bool, question);
    // Takes the recording presenter out, so that current() opens a real QMessageBox.
    MessagePresenter::setCurrent(nullptr);
    const QString text = QStringLiteral("<b>bucket</b> &amp; <a href=\"x\">key</a>");
    // Starts with a value other than the expected one, so the comparison fails if no box was ever
    // found.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QDeadlineTimer deadline(korvan::test::kWaitBound);
    // A std::function rather than auto, because the lambda names itself to try again. It looks
    // every 10 milliseconds until a message box is active or the deadline has passed.
    std::function<void()> closeBox = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (!deadline.hasExpired())
                QTimer::singleShot(10, closeBox);
            return;
        }
        // Read before the click, since the box may be gone once the call has returned. The format
        // is what matters: text() gives back the raw string even for a box that would render it as
        // HTML.
        format = box->textFormat();
        shown = box->text();
        // Yes makes question() return true, which the test verifies; the warning has just an Ok
        // button to close it.
        box->button(question ? QMessageBox::Yes : QMessageBox::Ok)->click();
    };
    QTimer::singleShot(0, closeBox);
    if (question)
        QVERIFY(MessagePresenter::current().question("Korvan", text));
    else
        MessagePresenter::current().warning("Korvan", text);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);
}

// Starts a refresh with two accounts and the gate closed, so that its listings stay running. It
// checks their order, then refreshes again and expects no further request, neither at once nor
// after the gate has opened.
void MessageCenterTest::refreshesEveryAccountInOrder() {
    QCOMPARE(korvan::test::initLibrary(), 0);
    // Has to come before refreshAccounts(), which would otherwise start the library's own listings
    // instead of the gated ones.
    registerGatedListKinds();
    // The center learns which listings run from the notifications it is posted.
    MessageCenter* center = center_;
    // Passes the library's notifications on to the center. The pointer is captured by value, so
    // the hook depends on neither the test object nor the locals of this function.
    korvan::test::Recorder::instance().onNotification = [center](int id, uint32_t value) {
        center->postEvent(id, value, nullptr);
    };
    uint32_t first = 0;
    uint32_t second = 0;
    QCOMPARE(korvan_account_add(&first, "one", "AKID1", "secret1", 0, nullptr), 0);
    QCOMPARE(korvan_account_add(&second, "two", "AKID2", "secret2", 0, nullptr), 0);
    // Earlier tests posted list-started notifications of their own: end them.
    for (uint32_t account : {first, second}) {
        for (int table = KorvanTableBuckets; table <= KorvanTableSnapshots; ++table)
            center_->postEvent(3 * table - 1, account, nullptr);
    }
    for (int i = 0; i < 50; ++i)
        center_->dispatch();

    center_->refreshAccounts();

    // Account by account, and within an account in this fixed order. Addresses have a gated kind
    // but are not among the expected requests. Eight tables for two accounts make the 16 used
    // below.
    std::vector<std::pair<int, uint32_t>> expected;
    for (uint32_t account : {first, second}) {
        for (int table :
             {KorvanTableBuckets, KorvanTableImages, KorvanTableGroups, KorvanTableInstances,
              KorvanTableZones, KorvanTableKeyPairs, KorvanTableVolumes, KorvanTableSnapshots})
            expected.emplace_back(table, account);
    }
    {
        std::unique_lock<std::mutex> guard(gate.lock);
        // Can be compared right away, as the requests are recorded while refreshAccounts() runs.
        // The count below needs a wait, because operations reach the gate on their own threads.
        QCOMPARE(gate.requested, expected);
        QVERIFY(gate.changed.wait_for(guard, std::chrono::seconds(20),
                                      [] { return gate.performed == 16; }));
    }

    // A refresh while all sixteen still run starts none of them again.
    center_->refreshAccounts();
    {
        std::lock_guard<std::mutex> guard(gate.lock);
        QCOMPARE(gate.performed, 16);
        gate.open = true;
        gate.changed.notify_all();
    }
    // Waits before the hook is removed, so that no operation is still sending notifications
    // through it.
    QVERIFY(korvan::test::waitForOperations());
    korvan::test::Recorder::instance().onNotification = nullptr;
    std::lock_guard<std::mutex> guard(gate.lock);
    QCOMPARE(gate.mostAtOnce, 1);
    QCOMPARE(gate.requested.size(), expected.size()); // nothing queued for later either
}

namespace {

// The library with the gated list kinds, whichever test started it.
bool ensureLibrary() {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    const int rc = korvan_get_records(&records, &count, KorvanTableAccounts, 0, nullptr);
    if (rc == KorvanErrorNone) {
        korvan_free_records(records, count);
        return true;
    }
    if (rc != KorvanErrorNotInitialized || korvan::test::initLibrary() != 0)
        return false;
    registerGatedListKinds();
    return true;
}

// Call it only when no gated operation is running. One still waiting would lower its count in the
// cleared map from 0 to -1 when it leaves. Clearing performed lets awaitPerformed() count from
// here.
void closeGate() {
    std::lock_guard<std::mutex> guard(gate.lock);
    gate.open = false;
    gate.requested.clear();
    gate.running.clear();
    gate.performed = 0;
}

void openGate() {
    std::lock_guard<std::mutex> guard(gate.lock);
    gate.open = true;
    gate.changed.notify_all();
}

// Once this returns true, that many operations have entered gatedListPerform() since the gate was
// closed, and with the gate still closed they are held there.
bool awaitPerformed(int count) {
    std::unique_lock<std::mutex> guard(gate.lock);
    return gate.changed.wait_for(guard, std::chrono::seconds(20),
                                 [count] { return gate.performed >= count; });
}

// The running activities of the account, in the order they were started.
std::vector<uint32_t> activitiesOf(uint32_t account) {
    std::vector<uint32_t> ids;
    KorvanRecord* records = nullptr;
    size_t count = 0;
    if (korvan_get_records(&records, &count, KorvanTableActivities, 0, nullptr) != 0)
        return ids;
    for (size_t i = 0; i < count; ++i) {
        uint32_t owner = 0;
        if (korvan_record_get_ref(&owner, &records[i], KorvanAttrAccount) == 0 && owner == account)
            ids.push_back(records[i].id);
    }
    korvan_free_records(records, count);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

// A service that cannot be reached fails every operation of the account at
// about the same time: one box counts them, each is listed; the same text of
// another account and another text of the same account get boxes of their
// own.
void MessageCenterTest::foldsABurstOfOneAccountsFailures() {
    QVERIFY(ensureLibrary());
    closeGate();
    // A failing check returns at once. The guard then opens the gate, so the held operations need
    // not wait out their time limit.
    auto gateOpener = qScopeGuard([] { openGate(); });
    uint32_t first = 0;
    uint32_t second = 0;
    QCOMPARE(korvan_account_add(&first, "fold-one", "AKIDF1", "s1", 0, nullptr), 0);
    QCOMPARE(korvan_account_add(&second, "fold-two", "AKIDF2", "s2", 0, nullptr), 0);
    for (int table : {KorvanTableImages, KorvanTableGroups, KorvanTableZones})
        QCOMPARE(korvan_refresh_records(table, first, nullptr), 0);
    QCOMPARE(korvan_refresh_records(KorvanTableImages, second, nullptr), 0);
    // Three listings of the first account and one of the second are now held, so their activity
    // records exist and can be looked up.
    QVERIFY(awaitPerformed(4));
    const std::vector<uint32_t> ofFirst = activitiesOf(first);
    const std::vector<uint32_t> ofSecond = activitiesOf(second);
    QCOMPARE(ofFirst.size(), size_t(3));
    QCOMPARE(ofSecond.size(), size_t(1));

    QStringList listed;
    QObject context;
    connect(center_, &MessageCenter::errorOccured, &context,
            [&](const QString& message, unsigned long number) {
                listed << QStringLiteral("%1:%2").arg(message).arg(number);
            });
    const char* refused = "Failed to perform request. Couldn't connect to server (127.0.0.1:9). "
                          "(rarIRA)";
    // The same text comes three times for the first account, with another account's failure and
    // another text in between. Equal failures need not be neighbours to share a box.
    center_->postError(refused, ofFirst[0], nullptr);
    center_->postError(refused, ofFirst[1], nullptr);
    center_->postError(refused, ofSecond[0], nullptr);
    center_->postError("User not authorized.", ofFirst[2], nullptr);
    center_->postError(refused, ofFirst[2], nullptr);
    // More of the burst may come while the account's operations run.
    for (int i = 0; i < 3; ++i)
        center_->dispatch();
    // Three ticks without a box, although one tick was enough for an error in the tests above: a
    // failure waits while its account still has operations running.
    QVERIFY(presenter_->boxes.isEmpty());

    openGate();
    QVERIFY(korvan::test::waitForOperations());
    // All five errors are listed one by one, though they share three boxes.
    QVERIFY(dispatchUntil([&] { return listed.size() == 5; }));
    QCOMPARE(presenter_->boxes.size(), 3);
    QCOMPARE(presenter_->boxes[0].text,
             QString::fromUtf8(refused) +
                 QStringLiteral("\n\n3 operations failed this way; the Activity Window lists "
                                "them."));
    // A failure that stands alone names its activity instead of a count. The check stops there
    // because the description of the listing is not the subject of this test.
    QVERIFY(presenter_->boxes[1].text.startsWith(QString::fromUtf8(refused) +
                                                 QStringLiteral("\n\nActivity: ")));
    QVERIFY(presenter_->boxes[2].text.startsWith(
        QStringLiteral("User not authorized.\n\nActivity: ")));
    const QString text = QString::fromUtf8(refused);
    // The list follows the boxes, not the order of posting: the third equal failure was posted
    // last but is listed with its group, before the other account's.
    QCOMPARE(listed, QStringList({text + ":" + QString::number(ofFirst[0]),
                                  text + ":" + QString::number(ofFirst[1]),
                                  text + ":" + QString::number(ofFirst[2]),
                                  text + ":" + QString::number(ofSecond[0]),
                                  "User not authorized.:" + QString::number(ofFirst[2])}));

    // Once the burst is boxed, the same failure later is boxed again.
    center_->postError(refused, ofFirst[0], nullptr);
    // A single tick is enough now, as no operation of the account runs any more.
    center_->dispatch();
    QCOMPARE(presenter_->boxes.size(), 4);

    // An operation that never ends keeps a failure from its box only a
    // few seconds.
    closeGate();
    QCOMPARE(korvan_refresh_records(KorvanTableVolumes, first, nullptr), 0);
    QVERIFY(awaitPerformed(1));
    const std::vector<uint32_t> running = activitiesOf(first);
    QCOMPARE(running.size(), size_t(1));
    // The gate stays closed, so this operation cannot end while the loop below waits for the box.
    center_->postError("Disk full.", running[0], nullptr);
    QVERIFY(dispatchUntil([&] { return presenter_->boxes.size() == 5; }));
    // Shows that the box came through the passing of time: the operation is still running when it
    // appears.
    QVERIFY(!activitiesOf(first).empty());
    QVERIFY(presenter_->boxes[4].text.startsWith(QStringLiteral("Disk full.")));
    openGate();
    QVERIFY(korvan::test::waitForOperations());
    QCOMPARE(korvan_account_remove(first, nullptr), 0);
    QCOMPARE(korvan_account_remove(second, nullptr), 0);
}

namespace {

using korvan::test::insertActivity;

// Puts the sentence, the cause, the host with its port and the closing tag together in the form of
// a refused transfer. The first arg() fills two places at once and leaves the third to the port.
QString failedTransfer(const char* message, const char* cause, int port) {
    return QStringLiteral("%1 %2 (127.0.0.1:%3). (rarIRA)").arg(message, cause).arg(port);
}

const char* const kPerform = "Failed to perform request.";
const char* const kLost = "The answer to a change was lost: the change may have been made.";

struct Posted {
    QString text;
    int activity; // index into the case's activities
};

// boxes holds the full text of each expected box in order, so a case also fixes which failures
// share one.
struct HostFoldCase {
    const char* name;
    QVector<Posted> posted;
    QStringList boxes;
};

} // namespace

// Failed transfers of one account to one host are one box whatever
// libcurl names as their cause; the box names the host once. Another host,
// another account or another failure is a box of its own. A batch's own
// message after its items' failures ends their box.
void MessageCenterTest::foldsFailedTransfersByHostWhateverTheirCause() {
    QVERIFY(ensureLibrary());
    uint32_t first = 0;
    uint32_t second = 0;
    QCOMPARE(korvan_account_add(&first, "host-one", "AKIDH1", "s1", 0, nullptr), 0);
    QCOMPARE(korvan_account_add(&second, "host-two", "AKIDH2", "s2", 0, nullptr), 0);
    const QString counted = QStringLiteral("\n\n%1 operations failed this way; the Activity "
                                           "Window lists them.");
    // Activities 0 to 2 of the first account, 3 of the second; 4 a batch of
    // the first account with the items 5 and 6.
    const HostFoldCase cases[] = {
        {"one host, three causes",
         {{failedTransfer(kPerform, "Couldn't connect to server", 9), 0},
          {failedTransfer(kPerform, "Server returned nothing (no headers, no data)", 9), 1},
          {failedTransfer(kPerform, "Failure when receiving data from the peer", 9), 2}},
         {QStringLiteral("Failed to perform request. (rarIRA)\nHost: 127.0.0.1:9\nCauses: "
                         "Couldn't connect to server; Server returned nothing (no headers, no "
                         "data); Failure when receiving data from the peer") +
          counted.arg(3)}},
        {"a lost change and a refused listing",
         {{failedTransfer(kLost, "Timeout was reached", 9), 0},
          {failedTransfer(kPerform, "Couldn't connect to server", 9), 1}},
         {QStringLiteral("The answer to a change was lost: the change may have been made. "
                         "(rarIRA)\nFailed to perform request. (rarIRA)\nHost: "
                         "127.0.0.1:9\nCauses: Timeout was reached; Couldn't connect to server") +
          counted.arg(2)}},
        {"two hosts",
         {{failedTransfer(kPerform, "Couldn't connect to server", 9), 0},
          {failedTransfer(kPerform, "Couldn't connect to server", 10), 1}},
         {failedTransfer(kPerform, "Couldn't connect to server", 9) + "\n\nActivity: zero (detail)",
          failedTransfer(kPerform, "Couldn't connect to server", 10) +
              "\n\nActivity: one (detail)"}},
        {"two accounts",
         {{failedTransfer(kPerform, "Couldn't connect to server", 9), 0},
          {failedTransfer(kPerform, "Server returned nothing (no headers, no data)", 9), 3}},
         {failedTransfer(kPerform, "Couldn't connect to server", 9) + "\n\nActivity: zero (detail)",
          failedTransfer(kPerform, "Server returned nothing (no headers, no data)", 9) +
              "\n\nActivity: three (detail)"}},
        {"another failure",
         {{failedTransfer(kPerform, "Couldn't connect to server", 9), 0},
          {QStringLiteral("Access Denied"), 1}},
         {failedTransfer(kPerform, "Couldn't connect to server", 9) + "\n\nActivity: zero (detail)",
          QStringLiteral("Access Denied\n\nActivity: one (detail)")}},
        {"a batch says what it left after its items",
         {{failedTransfer(kPerform, "Couldn't connect to server", 9), 5},
          {failedTransfer(kPerform, "Transferred a partial file", 9), 6},
          {QStringLiteral("3 of 5 objects were not downloaded."), 4}},
         {QStringLiteral("Failed to perform request. (rarIRA)\nHost: 127.0.0.1:9\nCauses: "
                         "Couldn't connect to server; Transferred a partial file") +
          counted.arg(2) + "\n\n3 of 5 objects were not downloaded."}},
    };
    QStringList listed;
    QObject context;
    connect(center_, &MessageCenter::errorOccured, &context,
            [&](const QString& message) { listed << message; });
    for (const HostFoldCase& c : cases) {
        presenter_->boxes.clear();
        listed.clear();
        // New records for each case, since the previous case deleted its own. Their order matters:
        // Posted::activity is an index into this vector.
        std::vector<uint32_t> activities = {
            insertActivity(0, "zero", -1, first), insertActivity(0, "one", -1, first),
            insertActivity(0, "two", -1, first), insertActivity(0, "three", -1, second)};
        const uint32_t batch = insertActivity(0, "batch", -1, first);
        activities.push_back(batch);
        // The items are tied to the batch as their parent and name no account here, yet their
        // failures have to end up in the box that also carries the batch's message.
        activities.push_back(insertActivity(batch, "five"));
        activities.push_back(insertActivity(batch, "six"));
        // Posted while the records still exist. No tick runs before they are deleted, yet boxes
        // still say "Activity: zero (detail)", so these details have to be picked up at posting.
        for (const Posted& p : c.posted)
            center_->postError(p.text.toUtf8().constData(), activities[p.activity], nullptr);
        // The operations end: nothing more of the burst will come.
        for (uint32_t id : activities)
            store_delete(KorvanTableActivities, id, nullptr);
        // Every posted error is listed, folded or not, so the number of entries tells when the
        // case is complete; the number of boxes would not.
        QVERIFY2(dispatchUntil([&] { return listed.size() == c.posted.size(); }), c.name);
        QStringList shown;
        for (const RecordedBox& box : presenter_->boxes)
            shown << box.text;
        QCOMPARE(shown, c.boxes);
    }
    QCOMPARE(korvan_account_remove(first, nullptr), 0);
    QCOMPARE(korvan_account_remove(second, nullptr), 0);
}

// Creates the application object, which the real message boxes and their timer need, and runs the
// test slots.
QTEST_MAIN(MessageCenterTest)
#include "message_center_test.moc"
