// A picture of the storage page for a person to look at: an account's
// buckets in the US and the EU, one selected with its access policy, on a
// virtual X display. Saved as s3_service_view.png next to this test.
#include "support/peered_session.h"
#include "support/program_session.h"
#include "support/test_process.h"
#include "support/recording_presenter.h"
#include "support/storage_pages.h"
#include "support/waits.h"

#include "peers/moto_peer.h"

#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "startup.h"
#include "storage/acp_widget.h"
#include "storage/s3_service_view.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

using namespace storage_pages;

namespace {

constexpr int kBound = korvan::test::kWaitBound;

} // namespace

class S3ServiceViewScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void pageWithBuckets();
};

void S3ServiceViewScreenshotTest::initTestCase() {
    prepareTestProcess();
}

void S3ServiceViewScreenshotTest::pageWithBuckets() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "run on an X display (the CTest entry starts one with xvfb-run)");
    PeeredSession session("Production");
    QVERIFY(session.started());
    const uint account = session.account();
    QCOMPARE(korvan_create_bucket("backups-eu", KorvanLocationEU, account, nullptr), 0);
    QCOMPARE(korvan_create_bucket("photos", KorvanLocationUS, account, nullptr), 0);
    QCOMPARE(korvan_create_bucket("website", KorvanLocationUS, account, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(bucketId(account, "website") && bucketId(account, "photos") &&
                                 bucketId(account, "backups-eu"),
                             kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);

    S3ServiceView page(nullptr, account);
    page.setWindowTitle("Korvan - S3");
    page.resize(720, 520);
    page.move(0, 0);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    auto* tree = page.findChild<QTreeWidget*>("bucketTreeWidget");
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 3, kBound);
    tree->setCurrentItem(tree->topLevelItem(2));
    auto* editor = page.findChild<AcpWidget*>();
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    QCoreApplication::processEvents();

    const QImage shot = saveScreenshot(&page, "s3_service_view.png");
    QVERIFY(!shot.isNull());
    QVERIFY(distinctColours(shot) > 16);
    QVERIFY(session.program().presenter()->boxes.isEmpty());
}

QTEST_MAIN(S3ServiceViewScreenshotTest)
#include "s3_service_view_screenshot_test.moc"
