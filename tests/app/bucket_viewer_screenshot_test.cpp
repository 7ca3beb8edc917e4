// A picture of the bucket browser for a person to look at: a bucket's
// folder tree with one folder open and the metadata of the selected
// object, on a virtual X display. Saved as bucket_viewer.png next to this
// test.
#include "support/peered_session.h"
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/storage_pages.h"
#include "support/test_process.h"
#include "support/waits.h"

#include "peers/moto_peer.h"

#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "storage/bucket_viewer.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <vector>

using namespace storage_pages;

namespace {

// Creates a bucket, uploads generated files with metadata, opens the page on it and grabs the
// window once its rows are in. The order matters: the bucket's record must exist before its id and
// root folder can be asked for, the upload must be over before the page opens, and a folder must
// be listed before its child rows can be found. Waiting until no top-level activity is left
// separates these stages. The checks on the image stay coarse, since its look is for a person to
// judge.
constexpr int kBound = korvan::test::kWaitBound;

// A folder not yet listed can hold a placeholder row of type KorvanItemLoading, so a child count
// above zero is not enough. A folder without rows counts as not listed either.
bool listed(QTreeWidgetItem* folder) {
    return folder->childCount() > 0 && folder->child(0)->type() != KorvanItemLoading;
}

} // namespace

class BucketViewerScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void browserWithFoldersAndMetadata();
};

void BucketViewerScreenshotTest::initTestCase() {
    prepareTestProcess();
}

void BucketViewerScreenshotTest::browserWithFoldersAndMetadata() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "run on an X display (the CTest entry starts one with xvfb-run)");
    PeeredSession session("Production");
    QVERIFY(session.started());
    const uint account = session.account();
    QCOMPARE(korvan_create_bucket("photos", KorvanLocationUS, account, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(bucketId(account, "photos") != 0, kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QTRY_VERIFY_WITH_TIMEOUT(bucketId(account, "photos") != 0, kBound);
    // Looked up only after the activities have ended, so the id comes from the settled list of
    // buckets.
    const uint bucket = bucketId(account, "photos");
    const uint root = rootFolderId(bucket);

    QTemporaryDir files;
    const struct {
        const char* path;
        int size;
    } made[] = {{"2008/holiday/beach.jpg", 183211}, {"2008/holiday/hotel.jpg", 96004},
                {"2008/family.png", 2400512},       {"2008/notes.txt", 812},
                {"2009/spring.jpg", 140200},        {"index.html", 2048},
                {"README.txt", 0}};
    for (const auto& file : made) {
        const QString path = files.filePath(file.path);
        // The parent directories are made first, because opening a file for writing does not
        // create them.
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(file.size, 'k'));
    }
    std::vector<QByteArray> paths;
    for (const char* name : {"2008", "2009", "index.html", "README.txt"})
        paths.push_back(files.filePath(name).toUtf8());
    // Holds plain pointers into the byte arrays of paths, which must stay unchanged until the
    // upload call has been made. Four names are enough for the seven files, as the two directories
    // stand for what lies below them.
    std::vector<const char*> pointers;
    for (const QByteArray& path : paths)
        pointers.push_back(path.constData());
    QByteArray names[] = {"camera", "photographer", "place"};
    QByteArray values[] = {"Rangefinder 35", "Ada Mercer", "Dune coast"};
    // The pairs borrow their text from names and values, which therefore have to outlive the
    // upload call.
    KorvanMetadataPair pairs[3];
    for (int i = 0; i < 3; ++i)
        pairs[i] = {names[i].data(), values[i].data()};
    QCOMPARE(korvan_upload_files(pointers.data(), pointers.size(), pairs, 3, 0, root, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);

    BucketViewer page(nullptr, bucket, root);
    page.setWindowTitle("Korvan - photos");
    page.resize(720, 560);
    page.move(0, 0);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    auto* tree = page.findChild<QTreeWidget*>("treeWidget");
    // The four uploaded names: two folders and two files.
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 4, kBound);
    QTreeWidgetItem* year = rowNamed(tree, "2008", nullptr);
    QVERIFY(year);
    tree->expandItem(year);
    QTRY_VERIFY_WITH_TIMEOUT(listed(year), kBound);
    // This row exists only once the listing of 2008 has arrived, hence the wait before it;
    // beach.jpg needs the same for holiday.
    QTreeWidgetItem* holiday = rowNamed(tree, "holiday", year);
    QVERIFY(holiday);
    tree->expandItem(holiday);
    QTRY_VERIFY_WITH_TIMEOUT(listed(holiday), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    page.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    tree->setCurrentItem(rowNamed(tree, "beach.jpg", holiday));
    auto* meta = page.findChild<QTableWidget*>("metaTableWidget");
    // One row for each of the three pairs sent with the upload; they arrive some time after the
    // object is selected.
    QTRY_COMPARE_WITH_TIMEOUT(meta->rowCount(), 3, kBound);
    QCoreApplication::processEvents();

    const QImage shot = saveScreenshot(&page, "bucket_viewer.png");
    QVERIFY(!shot.isNull());
    // A blank or unpainted window would have only a few colours, so this catches a picture with
    // nothing in it.
    QVERIFY(distinctColours(shot) > 16);
    QVERIFY(session.program().presenter()->boxes.isEmpty());
}

QTEST_MAIN(BucketViewerScreenshotTest)
#include "bucket_viewer_screenshot_test.moc"
