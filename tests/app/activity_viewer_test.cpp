// The activity window against a running library: operations with their
// title, detail and progress, batches' items, cancelling, the error list.
#include "activity_viewer.h"
#include "korvan_tree_widget_item.h"
#include "message_center.h"
#include "support/activity_records.h"
#include "support/held_operation.h"
#include "support/recorder.h"
#include "support/recording_presenter.h"
#include "support/waits.h"

#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"

#include <QAction>
#include <QLocale>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

using korvan::test::HeldOperations;
using korvan::test::insertActivity;

namespace {

// The tree is looked up afresh on each call because instanceIsNeverADeletedWindow deletes the
// window partway through the run, and a kept pointer would then dangle. The tests read column 0 as
// the title, 1 as the detail and 2 as the progress.
QTreeWidget* operationsTree() {
    return ActivityViewer::instance()->findChild<QTreeWidget*>("operationsTreeWidget");
}

// In this tree column 0 holds the date and time and column 1 the message.
QTreeWidget* errorTree() {
    return ActivityViewer::instance()->findChild<QTreeWidget*>("errorTreeWidget");
}

// Changes only the stored record. The row in the window is checked after a following
// updateActivity().
void setProgress(uint32_t id, double progress) {
    store_set_double(KorvanTableActivities, id, KorvanAttrProgress, progress, nullptr);
}

// Titles come back in display order, so comparing the list checks the sorting as well as which
// rows exist.
QStringList rowTitles(QTreeWidgetItem* parent) {
    QStringList titles;
    for (int i = 0; i < parent->childCount(); ++i)
        titles << parent->child(i)->text(0);
    return titles;
}

QStringList topTitles() {
    QStringList titles;
    for (int i = 0; i < operationsTree()->topLevelItemCount(); ++i)
        titles << operationsTree()->topLevelItem(i)->text(0);
    return titles;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, all against one library and
// normally one window. Error rows therefore pile up from test to test, while the operations tree
// has to be empty again before the next test counts its rows.
class ActivityViewerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void showsRunningOperationUntilItEnds();
    void cancelsOperationFromTheWindow();
    void showsProgress_data();
    void showsProgress();
    void animatesUnknownProgressInStep();
    void showsBatchItemsBelowTheirBatch();
    void listsErrorsWithDateAndTime();
    void instanceIsNeverADeletedWindow();
    void errorKeepsTheTimeItHappened();
    void errorBoxNamesItsActivity();

  private:
    // Top-level activities that a test put into the store itself. Held operations are not listed
    // here, as they end through release or cancelling.
    QVector<uint32_t> inserted_;
};

void ActivityViewerTest::initTestCase() {
    RecordingPresenter::install();
    QCOMPARE(korvan::test::initLibrary(), 0);
    HeldOperations::registerKind(KorvanOpGetConsoleOutput);
    ActivityViewer::instance();
}

// Held operations must be let go first, or the wait below would sit on them until it fails. The
// window goes before the library shuts down because it reads the library's records.
void ActivityViewerTest::cleanupTestCase() {
    HeldOperations::releaseAll();
    QVERIFY(korvan::test::waitForOperations());
    delete ActivityViewer::instance();
    korvan_shutdown();
}

// Runs before every test and every data row. Clearing the recorder is what lets
// cancelsOperationFromTheWindow expect no messages at all.
void ActivityViewerTest::init() {
    HeldOperations::reset();
    korvan::test::Recorder::instance().clear();
}

// Also runs after a failed check has left a test early, so ids belong in inserted_ as soon as they
// exist. The update at the end takes the rows out of the window now, without waiting for the next
// poll.
void ActivityViewerTest::cleanup() {
    for (uint32_t id : inserted_)
        store_delete(KorvanTableActivities, id, nullptr);
    inserted_.clear();
    ActivityViewer::instance()->updateActivity();
}

void ActivityViewerTest::showsRunningOperationUntilItEnds() {
    ActivityViewer* viewer = ActivityViewer::instance();
    QCOMPARE(viewer->windowTitle(), QStringLiteral("ActivityViewer"));
    QVERIFY(viewer->isHidden());
    // The operation stays held at 42 until releaseAll(), which gives the polling a steady row to
    // find.
    QCOMPARE(HeldOperations::start(KorvanOpGetConsoleOutput, "i-0abc", 42.0, nullptr), 0);
    QVERIFY(HeldOperations::awaitWaiting(1));

    // Polled while the window is hidden.
    QTRY_COMPARE_WITH_TIMEOUT(operationsTree()->topLevelItemCount(), 1, korvan::test::kWaitBound);
    QTreeWidgetItem* row = operationsTree()->topLevelItem(0);
    QCOMPARE(row->type(), int(KorvanItemActivity));
    QCOMPARE(row->text(0), QStringLiteral("Getting console output"));
    QCOMPARE(row->text(1), QStringLiteral("Instance: i-0abc"));
    // Retried separately, since the row being there does not prove that its progress has arrived
    // too.
    QTRY_COMPARE_WITH_TIMEOUT(row->text(2), QStringLiteral("42%"), korvan::test::kWaitBound);
    // The cast is unchecked. Comparing the id ties the row to this very operation, not just to one
    // with the same title.
    QCOMPARE(static_cast<KorvanTreeWidgetItem*>(row)->recordId, HeldOperations::waiting().front());

    HeldOperations::releaseAll();
    QTRY_COMPARE_WITH_TIMEOUT(operationsTree()->topLevelItemCount(), 0, korvan::test::kWaitBound);
}

void ActivityViewerTest::cancelsOperationFromTheWindow() {
    QCOMPARE(HeldOperations::start(KorvanOpGetConsoleOutput, "i-0def", -1.0, nullptr), 0);
    QVERIFY(HeldOperations::awaitWaiting(1));
    QTRY_COMPARE_WITH_TIMEOUT(operationsTree()->topLevelItemCount(), 1, korvan::test::kWaitBound);
    auto* cancel = ActivityViewer::instance()->findChild<QAction*>("cancelOperationAction");
    QVERIFY(cancel);
    // With no row selected there is nothing to cancel, so the action has to start out disabled.
    QVERIFY(!cancel->isEnabled());

    operationsTree()->topLevelItem(0)->setSelected(true);
    QVERIFY(cancel->isEnabled());
    cancel->trigger();

    // Nothing here calls releaseAll(), so the waiting list can only empty because the cancel
    // reached the operation.
    QTRY_VERIFY_WITH_TIMEOUT(HeldOperations::waiting().empty(), korvan::test::kWaitBound);
    QTRY_COMPARE_WITH_TIMEOUT(operationsTree()->topLevelItemCount(), 0, korvan::test::kWaitBound);
    // The recorder is read only after the operation has fully ended; a message sent late would
    // otherwise be missed.
    QVERIFY(korvan::test::waitForOperations());
    // A cancelled operation reports nothing.
    QVERIFY(korvan::test::Recorder::instance().messages().empty());
}

// Each row gives the values to store in turn, then the text and the animation expected after the
// last one. A value of -1 stands for unknown progress.
void ActivityViewerTest::showsProgress_data() {
    QTest::addColumn<QList<double>>("progress");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("animated");
    QTest::newRow("99.9 is cut to 99") << QList<double>{99.9} << "99%" << false;
    QTest::newRow("zero") << QList<double>{0.0} << "0%" << false;
    QTest::newRow("unknown") << QList<double>{-1.0} << "" << true;
    QTest::newRow("known, then unknown keeps the text")
        << QList<double>{50.0, -1.0} << "50%" << true;
    QTest::newRow("unknown, then known drops the frame")
        << QList<double>{-1.0, 30.0} << "30%" << false;
}

void ActivityViewerTest::showsProgress() {
    QFETCH(QList<double>, progress);
    QFETCH(QString, text);
    QFETCH(bool, animated);
    ActivityViewer* viewer = ActivityViewer::instance();
    const uint32_t id = insertActivity(0, "progress", progress.first());
    QVERIFY(id);
    inserted_ << id;
    // The window is updated after every value so that the row passes through each state. Storing
    // 50 and -1 before a single update would never show the 50% that has to remain.
    for (double value : progress) {
        setProgress(id, value);
        viewer->updateActivity();
    }
    KorvanTreeWidgetItem* row = viewer->findActivityItem(id);
    QVERIFY(row);
    QCOMPARE(row->text(2), text);
    // The progress column carries an icon only while the progress is unknown.
    QCOMPARE(!row->icon(2).isNull(), animated);
}

void ActivityViewerTest::animatesUnknownProgressInStep() {
    ActivityViewer* viewer = ActivityViewer::instance();
    const uint32_t first = insertActivity(0, "first", -1.0);
    const uint32_t second = insertActivity(0, "second", -1.0);
    QVERIFY(first && second);
    inserted_ << first << second;
    QVector<qint64> frames;
    // Thirteen updates give frames 0 to 12. Frame 12 must equal frame 0 and the set must hold 12
    // different keys, so the cycle is exactly 12 long.
    for (int tick = 0; tick < 13; ++tick) {
        viewer->updateActivity();
        const qint64 key = viewer->findActivityItem(first)->icon(2).cacheKey();
        // Equal cache keys mean both rows share the same icon, not merely a similar picture.
        // Building new icons on each update would fail here and in the comparison of frames 12 and
        // 0.
        QCOMPARE(viewer->findActivityItem(second)->icon(2).cacheKey(), key);
        QVERIFY(!viewer->findActivityItem(first)->icon(2).pixmap(16).isNull());
        frames << key;
    }
    QCOMPARE(frames[12], frames[0]);
    QCOMPARE(QSet<qint64>(frames.begin(), frames.end()).size(), 12);
}

void ActivityViewerTest::showsBatchItemsBelowTheirBatch() {
    ActivityViewer* viewer = ActivityViewer::instance();
    const uint32_t existing = insertActivity(0, "existing", 1.0);
    const uint32_t batch = insertActivity(0, "batch", -1.0);
    inserted_ << existing << batch;
    const uint32_t a = insertActivity(batch, "a", 10.0);
    const uint32_t b = insertActivity(batch, "b", 20.0);
    QVERIFY(existing && batch && a && b);
    viewer->updateActivity();
    QCOMPARE(topTitles(), QStringList({"existing", "batch"}));
    KorvanTreeWidgetItem* batchRow = viewer->findActivityItem(batch);
    QCOMPARE(rowTitles(batchRow), QStringList({"a", "b"}));
    QCOMPARE(batchRow->child(0)->type(), int(KorvanItemChildActivity));
    QCOMPARE(batchRow->child(1)->text(2), QStringLiteral("20%"));

    // One item is added and another removed between two updates, so both changes must be handled
    // in a single pass. batchRow is used again afterwards, which requires the update to keep the
    // existing row instead of rebuilding the tree.
    const uint32_t c = insertActivity(batch, "c", 30.0);
    QVERIFY(c);
    QCOMPARE(store_delete(KorvanTableActivities, a, nullptr), 0);
    const uint32_t later = insertActivity(0, "later", 5.0);
    QVERIFY(later);
    inserted_ << later;
    viewer->updateActivity();
    QCOMPARE(rowTitles(batchRow), QStringList({"b", "c"}));
    QCOMPARE(topTitles(), QStringList({"existing", "batch", "later"}));

    // Items b and c were still listed under the batch. Their rows must vanish with it and not move
    // up to the top level. batchRow must not be touched after the next update.
    QCOMPARE(store_delete(KorvanTableActivities, batch, nullptr), 0);
    inserted_.removeAll(batch);
    viewer->updateActivity();
    QCOMPARE(topTitles(), QStringList({"existing", "later"}));
}

void ActivityViewerTest::listsErrorsWithDateAndTime() {
    ActivityViewer* viewer = ActivityViewer::instance();
    viewer->hide();
    // Errors from earlier tests may still be listed, so only the growth is checked.
    const int before = errorTree()->topLevelItemCount();
    const QDateTime start = QDateTime::currentDateTime();
    MessageCenter::instance()->postError("Bucket \"logs\" not found.", 12, nullptr);
    // The same text is posted twice on purpose: repeated errors each get a row of their own.
    MessageCenter::instance()->postError("Bucket \"logs\" not found.", 12, nullptr);
    MessageCenter::instance()->dispatch();
    MessageCenter::instance()->dispatch();

    QCOMPARE(errorTree()->topLevelItemCount(), before + 2);
    for (int i = before; i < before + 2; ++i) {
        QTreeWidgetItem* row = errorTree()->topLevelItem(i);
        QCOMPARE(row->text(1), QStringLiteral("Bucket \"logs\" not found."));
        const QDateTime stamp = QLocale::system().toDateTime(row->text(0), QLocale::ShortFormat);
        QVERIFY2(stamp.isValid(), qPrintable(row->text(0)));
        QVERIFY(stamp.date() == start.date() || stamp.date() == start.date().addDays(1));
        // The short format usually drops the seconds: an error at 10:15:50 reads back as 10:15:00,
        // 50 seconds before start. The bound of 120 leaves room for that, and the date check above
        // allows for passing midnight.
        QVERIFY(qAbs(stamp.secsTo(start)) < 120);
    }
    viewer->showWindow();
    QVERIFY(viewer->isVisible());
    QCOMPARE(errorTree()->topLevelItemCount(), before + 2);
    // Closing may only hide the window; instance() must still return the same object.
    viewer->close();
    QCOMPARE(ActivityViewer::instance(), viewer);
}

void ActivityViewerTest::instanceIsNeverADeletedWindow() {
    QPointer<ActivityViewer> first = ActivityViewer::instance();
    delete first.data();
    ActivityViewer* second = ActivityViewer::instance();
    QVERIFY(second);
    // The two pointers are not compared, because a new window may be given the old one's address.
    QVERIFY(second->isHidden());
    // The new window is connected and polling.
    MessageCenter::instance()->postError("After the restart.", 0, nullptr);
    MessageCenter::instance()->dispatch();
    // A count of exactly 1 also shows that the new window starts with an empty error list.
    QCOMPARE(errorTree()->topLevelItemCount(), 1);
}

void ActivityViewerTest::errorKeepsTheTimeItHappened() {
    MessageCenter* center = MessageCenter::instance();
    QDateTime seen;
    // Declared after seen and so destroyed before it. That ends the connection, and the lambda
    // cannot write to a dead local when later tests post errors.
    QObject context;
    connect(center, &MessageCenter::errorOccured, &context,
            [&] { seen = center->errorTime(); });
    const QDateTime before = QDateTime::currentDateTime();
    center->postError("Slow box.", 0, nullptr);
    const QDateTime after = QDateTime::currentDateTime();
    center->dispatch();
    // The time of posting, not of the box being closed.
    QVERIFY(seen.isValid());
    QVERIFY(before <= seen && seen <= after);
    // The time can be read only while the error is being reported, which is why the lambda copies
    // it.
    QVERIFY(!center->errorTime().isValid());
}

void ActivityViewerTest::errorBoxNamesItsActivity() {
    auto* presenter = RecordingPresenter::install();
    QCOMPARE(HeldOperations::start(KorvanOpGetConsoleOutput, "i-0err", -1.0, nullptr), 0);
    QVERIFY(HeldOperations::awaitWaiting(1));
    // The id has to be taken while the operation is held, as the list no longer offers it after
    // the release.
    const uint32_t activity = HeldOperations::waiting().front();
    MessageCenter::instance()->postError("Failed to perform request. (rarIRA)", activity, nullptr);
    HeldOperations::releaseAll();
    QTRY_COMPARE_WITH_TIMEOUT(operationsTree()->topLevelItemCount(), 0, korvan::test::kWaitBound);
    // Shown after its operation ended, still naming it.
    MessageCenter::instance()->dispatch();
    QCOMPARE(presenter->boxes.size(), 1);
    QCOMPARE(presenter->boxes[0].text,
             QStringLiteral("Failed to perform request. (rarIRA)\n\nActivity: Getting console "
                            "output (Instance: i-0err)"));
    // The activity window lists the message as it came.
    QCOMPARE(errorTree()->topLevelItem(errorTree()->topLevelItemCount() - 1)->text(1),
             QStringLiteral("Failed to perform request. (rarIRA)"));
}

QTEST_MAIN(ActivityViewerTest)
#include "activity_viewer_test.moc"
