// A picture of the program for a person to look at: the main window with an
// account, its buckets and a running operation, and the activity window,
// on a virtual X display. Saved as main_window.png next to this test.
#include "support/held_operation.h"
#include "support/program_session.h"
#include "support/test_process.h"
#include "support/waits.h"

#include "peers/moto_peer.h"

#include "activity_viewer.h"
#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "startup.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

using korvan::test::HeldOperations;
using korvan::test::kTestAccessKeyId;
using korvan::test::kTestSecretAccessKey;
using korvan::test::MotoPeer;

namespace {

constexpr int kBound = korvan::test::kWaitBound;

size_t topLevelActivities() {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    if (korvan_get_records(&records, &count, KorvanTableActivities, 0, nullptr) != 0)
        return 0;
    korvan_free_records(records, count);
    return count;
}

} // namespace

class MainWindowScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void mainWindowWithBucketsAndActivities();
};

void MainWindowScreenshotTest::initTestCase() {
    prepareTestProcess();
}

void MainWindowScreenshotTest::mainWindowWithBucketsAndActivities() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "run on an X display (the CTest entry starts one with xvfb-run)");
    MotoPeer s3("s3");
    MotoPeer ec2("ec2");
    ProgramSession session(s3.endpoint(), ec2.endpoint());
    QVERIFY(session.valid());
    session.storeAccounts({{"Production", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session.start());
    QList<KorvanWindow*> windows = ProgramSession::windows();
    QCOMPARE(windows.size(), 1);
    KorvanWindow* window = windows.first();
    window->move(0, 0);

    KorvanTreeWidgetItem* account = ProgramSession::accountNode(window, "Production");
    QVERIFY(account);
    QCOMPARE(korvan_create_bucket("backups-eu", KorvanLocationEU, account->recordId, nullptr), 0);
    QCOMPARE(korvan_create_bucket("photos", KorvanLocationUS, account->recordId, nullptr), 0);
    QCOMPARE(korvan_create_bucket("website", KorvanLocationUS, account->recordId, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(ProgramSession::child(account, KorvanItemS3) &&
                                 ProgramSession::child(account, KorvanItemS3)->childCount() == 3,
                             kBound);
    KorvanTreeWidgetItem* s3Node = ProgramSession::child(account, KorvanItemS3);
    // Every location looked up, so that each bucket shows its own icon.
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QTreeWidget* tree = ProgramSession::tree(window);
    tree->expandAll();
    tree->setCurrentItem(s3Node);

    HeldOperations::registerKind(KorvanOpGetConsoleOutput);
    HeldOperations::reset();
    QCOMPARE(HeldOperations::start(KorvanOpGetConsoleOutput, "i-0f3a9c", 40.0, nullptr), 0);
    QVERIFY(HeldOperations::awaitWaiting(1));
    ActivityViewer* viewer = ActivityViewer::instance();
    viewer->move(window->frameGeometry().right() + 10, 0);
    viewer->showWindow();
    const uint32_t activity = HeldOperations::waiting().front();
    QTRY_VERIFY_WITH_TIMEOUT(viewer->findActivityItem(activity), kBound);
    QVERIFY(QTest::qWaitForWindowExposed(window, kBound));
    QVERIFY(QTest::qWaitForWindowExposed(viewer, kBound));
    QCoreApplication::processEvents();

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString file = QCoreApplication::applicationDirPath() + "/main_window.png";
    QVERIFY(screen.save(file));
    qInfo("screenshot: %s", qPrintable(file));
    // Something was drawn, not a blank screen: text, icons, frames.
    const QImage treePart = screen.copy(QRect(tree->mapToGlobal(QPoint(0, 0)), tree->size()));
    QVERIFY(distinctColours(treePart) > 8);
    QVERIFY(distinctColours(screen) > 16);

    HeldOperations::releaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(HeldOperations::waiting().empty(), kBound);
    HeldOperations::reset();
}

QTEST_MAIN(MainWindowScreenshotTest)
#include "main_window_screenshot_test.moc"
