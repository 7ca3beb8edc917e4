// The bucket browser against the local storage peer: folders listed as they
// are expanded, names, dates and sizes of the rows, the delimiter kept per
// bucket, metadata, uploads of dropped files, deletion, download and
// re-listing, a page whose bucket is gone, and a large folder's rows added
// over several turns while other changes arrive.
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/removed_account.h"
#include "support/sorted_rows.h"
#include "support/storage_pages.h"
#include "support/test_process.h"
#include "support/waits.h"

#include "peers/moto_peer.h"

#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "message_center.h"
#include "startup.h"
#include "storage/acp_widget.h"
#include "storage/bucket_viewer.h"
#include "storage/lister_tree_widget.h"
#include "storage/object_tree.h"

#include "record_copy.h"
#include "store/record.h"
#include "store/store.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace storage_pages;
using korvan::test::MotoRequest;

namespace {

constexpr int kBound = korvan::test::kWaitBound;

QComboBox* delimiterBox(QWidget* page) {
    return page->findChild<QComboBox*>("delimiterComboBox");
}

QTableWidget* metaTable(QWidget* page) {
    return page->findChild<QTableWidget*>("metaTableWidget");
}

QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString("<none>");
}

QList<QUrl> localUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

enum DragEnd { Drop, Leave, Hover };

// A drag from another program: enter, a move to each point, then a drop at
// the last one, a leave, or nothing (the drag still hovers).
void dragFiles(QTreeWidget* tree, const QList<QUrl>& urls, const QList<QPoint>& points,
               DragEnd end = Drop) {
    QMimeData data;
    data.setUrls(urls);
    QWidget* viewport = tree->viewport();
    QDragEnterEvent enter(points.first(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    for (const QPoint& point : points) {
        QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    if (end == Drop) {
        QDropEvent event(points.last(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    } else if (end == Leave) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(viewport, &leave);
    }
}

// The record id of the entry with that key directly in the folder, 0 when none.
uint idOf(uint folderId, const QString& key) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    uint found = 0;
    if (korvan_get_records(&records, &count, KorvanTableObjects, folderId, nullptr) != 0)
        return 0;
    for (size_t i = 0; i < count; ++i) {
        char* value = nullptr;
        if (korvan_record_get_string(&value, &records[i], KorvanAttrKey) == 0) {
            if (QString::fromUtf8(value) == key)
                found = records[i].id;
            std::free(value);
        }
    }
    if (count)
        korvan_free_records(records, count);
    return found;
}

const MotoRequest* putOf(const std::vector<MotoRequest>& log, const std::string& key) {
    for (const MotoRequest& request : log) {
        const std::string path =
            QUrl::fromPercentEncoding(QByteArray::fromStdString(request.path)).toStdString();
        if (request.method == "PUT" && request.host.rfind("browse.", 0) == 0 && path == "/" + key)
            return &request;
    }
    return nullptr;
}

QString storedDelimiter(const QString& bucket) {
    QSettings settings;
    settings.beginGroup("Delimiters");
    return settings.contains(bucket) ? settings.value(bucket).toString() : QString("<none>");
}

QString recordDelimiter(uint accountId, uint bucket) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    QString found("<gone>");
    if (korvan_get_records(&records, &count, KorvanTableBuckets, accountId, nullptr) != 0)
        return found;
    for (size_t i = 0; i < count; ++i) {
        char* value = nullptr;
        if (records[i].id == bucket &&
            korvan_record_get_string(&value, &records[i], KorvanAttrDelimiter) == 0) {
            found = QString::fromUtf8(value);
            std::free(value);
        }
    }
    if (count)
        korvan_free_records(records, count);
    return found;
}

// A folder of the store that no bucket holds, with objects inserted as a
// finished listing leaves them: big/00000.jpg ... in a shuffled order of
// record ids, and the folder big/sub/.
class StoreFolder {
  public:
    StoreFolder() {
        KorvanRecord* root = record_new(KorvanTableObjects);
        record_set_ref(root, KorvanAttrParent, 0);
        record_set_int(root, KorvanAttrKind, 0);
        record_set_string(root, KorvanAttrKey, "");
        id_ = root->id;
        ok_ = store_insert(root, nullptr) == 0 &&
              store_create_child_set(KorvanTableObjects, id_) == 0;
    }
    ~StoreFolder() { store_delete(KorvanTableObjects, id_, nullptr); }
    uint id() const { return id_; }
    bool ok() const { return ok_; }

    // modified 0: the record has no date.
    uint add(const QString& key, bool folder = false, quint64 size = 0,
             korvan_time_t modified = 1210082823) {
        KorvanRecord* record = record_new(KorvanTableObjects);
        record_set_ref(record, KorvanAttrParent, id_);
        record_set_int(record, KorvanAttrKind, folder ? 0 : 1);
        record_set_string(record, KorvanAttrKey, key.toUtf8().constData());
        record_set_uint(record, KorvanAttrSize, size);
        if (modified != 0)
            record_set_time(record, KorvanAttrLastModified, modified);
        const uint id = record->id;
        ok_ = ok_ && store_insert(record, nullptr) == 0;
        return id;
    }
    void addObjects(int first, int count) {
        for (int i = 0; i < count; ++i) {
            const int n = first + (i * 7919) % count;
            ids_.push_back(add(QString::asprintf("big/%05d.jpg", n), false, quint64(n % 500)));
        }
    }
    // Every tenth object gives way to a new one (another record id).
    void replaceTenth(int first) {
        for (size_t i = 0; i < ids_.size(); i += 10) {
            store_delete(KorvanTableObjects, ids_[i], nullptr);
            ids_[i] = add(QString::asprintf("big/%05d.jpg", first + int(i)));
        }
    }
    const std::vector<uint>& objects() const { return ids_; }
    std::unique_ptr<RecordCopy> copy() const {
        auto records = std::make_unique<RecordCopy>();
        return records->read(KorvanTableObjects, id_) ? std::move(records) : nullptr;
    }
    // The names the folder's rows should show, in the view's order.
    QStringList names() const {
        QStringList names;
        const std::unique_ptr<RecordCopy> records = copy();
        for (const KorvanRecord& record : *records) {
            char* key = nullptr;
            korvan_record_get_string(&key, &record, KorvanAttrKey);
            int kind = 1;
            korvan_record_get_int(&kind, &record, KorvanAttrKind);
            names << ObjectTree::displayName(QString::fromUtf8(key), "/", kind == 0);
            std::free(key);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    uint id_ = 0;
    bool ok_ = false;
    std::vector<uint> ids_;
};

// A tree on screen as the bucket browser shows it: three columns, sorted by
// name.
void showSortedByName(QTreeWidget& tree) {
    tree.setColumnCount(3);
    tree.setSortingEnabled(true);
    tree.sortByColumn(0, Qt::AscendingOrder);
    tree.show();
}

// The folder's records merged into the top-level rows (named by "/"); true
// once every row is in.
bool mergedWhole(ObjectTree& rows, const StoreFolder& folder) {
    rows.setDelimiter("/");
    rows.merge(nullptr, folder.copy());
    return QTest::qWaitFor([&] { return !rows.adding(); }, kBound);
}

} // namespace

class BucketViewerTest : public QObject, protected BrowsedBucket {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sizeTextsAndNames();
    void foldersListedAsTheyAreExpanded();
    void delimiterStoredAndAppliedAgain();
    void otherDelimiterAndItsCancel();
    void metadataOfOneObject();
    void dropTargets();
    void droppedFilesUploadedWithTypesAndPolicy();
    void aFileDroppedAgainShowsItsNewDate();
    void aDropThatLeavesFilesOutSaysSo();
    void deleteDownloadAndRefresh();
    void twoSelectedObjectsGoWithoutAReadOfEither();
    void aFileDragOverALargeSelectionIsOneChange();
    void aVanishedBucketIsNotShown();
    void aFailedFolderIsNotListedAgainByItself();
    void anEmptyFolderKeepsItsAnimatedPlaceholder();
    void aLargeMergeEndsWithTheRowsOfTheLastChange_data();
    void aLargeMergeEndsWithTheRowsOfTheLastChange();
    void aLargeSweepLeavesTheOtherRowsAsTheyWere_data();
    void aLargeSweepLeavesTheOtherRowsAsTheyWere();
    void aLargeFolderLosesItsRowsInATurnOfTheirOwn();
    void aDialogAnsweredAfterItsAccountWentDoesNothing_data();
    void aDialogAnsweredAfterItsAccountWentDoesNothing();
    void headerClicksSortByTheRowsRules();
    void namesRankedWhileIdleGiveWayToRowsChangedSince();
    void rowsComingLaterLeaveTheSelectionAlone();
    void rowsOfOneSizeComingInTurnsShowInTheOrderTheListingNamedThem();
    void turnsThatTakeTheirTimeStillBringEveryRow();

  private:
    // The bucket's record under the other account, its root folder listed.
    uint otherRoot();
};

void BucketViewerTest::init() {
    startBrowsing();
}

void BucketViewerTest::cleanup() {
    stopBrowsing();
    ObjectTree::setTurnNs(ObjectTree::kTurnNs);
}

void BucketViewerTest::initTestCase() {
    prepareTestProcess();
    qputenv("TZ", "Asia/Kolkata");
    setApplicationNames();
}

uint BucketViewerTest::otherRoot() {
    const uint backup =
        ProgramSession::accountNode(ProgramSession::windows().first(), "Backup")->recordId;
    if (korvan_refresh_records(KorvanTableBuckets, backup, nullptr) != 0)
        return 0;
    if (!QTest::qWaitFor([&] { return bucketId(backup, "browse") != 0; }, kBound))
        return 0;
    const uint root = rootFolderId(bucketId(backup, "browse"));
    if (korvan_refresh_records(KorvanTableObjects, root, nullptr) != 0)
        return 0;
    return QTest::qWaitFor([] { return topLevelActivities() == 0; }, kBound) ? root : 0;
}

void BucketViewerTest::sizeTextsAndNames() {
    const struct {
        quint64 size;
        const char* text;
    } sizes[] = {{0, "0 B "},          {1024, "1024 B "},         {1025, "1 KB"},
                 {1048576, "1024 KB"}, {1049600, "1 MB"},         {4294967295u, "3 GB"},
                 {1ull << 50, "1024 TB"}, {(1ull << 50) + (1ull << 41), "1 PB"}};
    for (const auto& c : sizes)
        QCOMPARE(ObjectTree::sizeText(c.size), QString(c.text));

    const struct {
        const char* key;
        const char* delimiter;
        bool folder;
        const char* name;
    } names[] = {{"a/b/c.txt", "/", false, "c.txt"}, {"a/b/", "/", true, "b"},
                 {"/x/", "/", true, "x"},             {"c.txt", "/", false, "c.txt"},
                 {"/", "/", true, ""},                {"a/b/c.txt", "", false, "a/b/c.txt"},
                 {"a/b/", "", true, "a/b/"},          {"a--b--", "--", true, "b"},
                 {"a--b--c", "--", false, "c"},       {"a--", "--", true, "a"},
                 {"a.b.", ".", true, "b"},            {"x\\y.txt", "\\", false, "y.txt"}};
    for (const auto& c : names) {
        QCOMPARE(ObjectTree::displayName(c.key, c.delimiter, c.folder), QString(c.name));
    }
}

void BucketViewerTest::foldersListedAsTheyAreExpanded() {
    fillBucket();
    QVERIFY(writeFile(files_->filePath("sizes/empty.bin"), 0));
    QVERIFY(writeFile(files_->filePath("sizes/kilo.bin"), 1024));
    QVERIFY(writeFile(files_->filePath("sizes/over.bin"), 1025));
    QVERIFY(writeFile(files_->filePath("sizes/mega.bin"), 1049600));
    uploadInto(root_, {files_->filePath("sizes")});
    if (QTest::currentTestFailed())
        return;

    BucketViewer page(nullptr, bucket_, root_);
    QTreeWidget* tree = treeOf(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a", "sizes", "top.txt"}), kBound);
    KorvanTreeWidgetItem* a = rowNamed(tree, "a");
    QCOMPARE(a->type(), int(KorvanItemFolder));
    QCOMPARE(a->flags(), Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled);
    // Not listed yet: one placeholder, so that it can be expanded.
    QCOMPARE(names(tree, a), QStringList({"*"}));
    QVERIFY(!a->child(0)->icon(0).isNull());
    QCOMPARE(a->child(0)->text(0), QString());
    QCOMPARE(rowNamed(tree, "top.txt")->text(2), QString("0 B "));

    expand(tree, a, 2);
    QCOMPARE(names(tree, a), QStringList({"b", "d.txt"}));
    KorvanTreeWidgetItem* d = rowNamed(tree, "d.txt", a);
    QCOMPARE(d->recordId, objectIds(a->recordId).value("a/d.txt"));
    QCOMPARE(d->size, quint64(1024));
    QCOMPARE(d->text(2), QString("1024 B "));
    QVERIFY(d->lastModified > 0);
    QCOMPARE(d->text(1), QLocale::system().toString(
                             QDateTime::fromSecsSinceEpoch(d->lastModified).toLocalTime(),
                             QLocale::ShortFormat));
    KorvanTreeWidgetItem* b = rowNamed(tree, "b", a);
    QCOMPARE(b->text(1), QString());
    QCOMPARE(names(tree, b), QStringList({"*"}));
    expand(tree, b, 1);
    QCOMPARE(names(tree, b), QStringList({"c.txt"}));

    KorvanTreeWidgetItem* sizes = rowNamed(tree, "sizes");
    expand(tree, sizes, 4);
    const struct {
        const char* name;
        const char* text;
    } shown[] = {{"empty.bin", "0 B "}, {"kilo.bin", "1024 B "}, {"over.bin", "1 KB"},
                 {"mega.bin", "1 MB"}};
    for (const auto& c : shown)
        QCOMPARE(rowNamed(tree, c.name, sizes)->text(2), QString(c.text));
    tree->sortByColumn(2, Qt::AscendingOrder);
    QCOMPARE(names(tree, sizes), QStringList({"empty.bin", "kilo.bin", "over.bin", "mega.bin"}));
    tree->sortByColumn(2, Qt::DescendingOrder);
    QCOMPARE(names(tree, sizes), QStringList({"mega.bin", "over.bin", "kilo.bin", "empty.bin"}));
    QVERIFY2(storageBoxes().isEmpty(), qPrintable(storageBoxes().join(" | ")));
}

void BucketViewerTest::delimiterStoredAndAppliedAgain() {
    fillBucket();
    if (QTest::currentTestFailed())
        return;
    {
        BucketViewer page(nullptr, bucket_, root_);
        QTreeWidget* tree = treeOf(&page);
        QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a", "top.txt"}), kBound);
        QCOMPARE(delimiterBox(&page)->currentIndex(), 0);
        QCOMPARE(storedDelimiter("browse"), QString("<none>"));

        delimiterBox(&page)->setCurrentIndex(2); // "."
        QCOMPARE(storedDelimiter("browse"), QString("."));
        QCOMPARE(recordDelimiter(account_, bucket_), QString("."));
        QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a/b/c", "a/d", "top"}), kBound);
        QCOMPARE(delimiterBox(&page)->currentIndex(), 2);

        // Set elsewhere: the box follows without storing, and the stored
        // delimiter is applied again.
        QCOMPARE(korvan_set_bucket_delimiter(bucket_, "/", nullptr), 0);
        QTRY_COMPARE_WITH_TIMEOUT(recordDelimiter(account_, bucket_), QString("."), kBound);
        QCOMPARE(storedDelimiter("browse"), QString("."));
        QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a/b/c", "a/d", "top"}), kBound);
        QCOMPARE(delimiterBox(&page)->currentIndex(), 2);

        delimiterBox(&page)->setCurrentIndex(3); // "None"
        QCOMPARE(storedDelimiter("browse"), QString(""));
        QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a/b/c.txt", "a/d.txt", "top.txt"}),
                                  kBound);
        delimiterBox(&page)->setCurrentIndex(2);
        QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a/b/c", "a/d", "top"}), kBound);
    }
    waitIdle();

    // A new page finds the record on "/" and applies the stored "." at once.
    QCOMPARE(korvan_set_bucket_delimiter(bucket_, "/", nullptr), 0);
    BucketViewer page(nullptr, bucket_, root_);
    QCOMPARE(recordDelimiter(account_, bucket_), QString("."));
    QTreeWidget* tree = treeOf(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a/b/c", "a/d", "top"}), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(delimiterBox(&page)->currentIndex(), 2, kBound);
    QVERIFY2(storageBoxes().isEmpty(), qPrintable(storageBoxes().join(" | ")));
}

void BucketViewerTest::otherDelimiterAndItsCancel() {
    QVERIFY(writeFile(files_->filePath("x--y--z.txt"), 1));
    QVERIFY(writeFile(files_->filePath("plain.txt"), 1));
    uploadInto(root_, {files_->filePath("x--y--z.txt"), files_->filePath("plain.txt")});
    if (QTest::currentTestFailed())
        return;
    BucketViewer page(nullptr, bucket_, root_);
    QTreeWidget* tree = treeOf(&page);
    QComboBox* box = delimiterBox(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"plain.txt", "x--y--z.txt"}), kBound);

    // Cancelled: back on "/", nothing stored, the listed rows stay.
    KorvanTreeWidgetItem* plain = rowNamed(tree, "plain.txt");
    whenModal([](QDialog* dialog) { dialog->reject(); });
    box->setCurrentIndex(4);
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->count(), 5);
    QCOMPARE(storedDelimiter("browse"), QString("<none>"));
    QCOMPARE(objectIds(root_).size(), 2); // the listing was not dropped
    QCOMPARE(rowNamed(tree, "plain.txt"), plain);

    // A delimiter of two characters becomes the sixth entry.
    whenModal([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("delimiterLineEdit")->setText("--");
        dialog->accept();
    });
    box->setCurrentIndex(4);
    QCOMPARE(storedDelimiter("browse"), QString("--"));
    QCOMPARE(box->count(), 6);
    QCOMPARE(box->currentIndex(), 5);
    QCOMPARE(box->itemText(5), QString("--"));
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"plain.txt", "x"}), kBound);
    KorvanTreeWidgetItem* x = rowNamed(tree, "x");
    expand(tree, x, 1);
    QCOMPARE(names(tree, x), QStringList({"y"}));

    // The delimiter in force again through the dialog: the box leaves "Other...".
    whenModal([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("delimiterLineEdit")->setText("--");
        dialog->accept();
    });
    box->setCurrentIndex(4);
    QCOMPARE(box->currentIndex(), 5);

    box->setCurrentIndex(0);
    QCOMPARE(box->count(), 5);
    QCOMPARE(storedDelimiter("browse"), QString("/"));
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"plain.txt", "x--y--z.txt"}), kBound);
    QVERIFY2(storageBoxes().isEmpty(), qPrintable(storageBoxes().join(" | ")));
}

void BucketViewerTest::metadataOfOneObject() {
    QVERIFY(writeFile(files_->filePath("docs/report.txt"), 10));
    QVERIFY(writeFile(files_->filePath("docs/other.txt"), 10));
    QByteArray path = files_->filePath("docs").toUtf8();
    const char* paths[] = {path.constData()};
    QByteArray metaNames[] = {"zeta", "alpha", "mid"};
    QByteArray metaValues[] = {"last", "first", "middle"};
    KorvanMetadataPair pairs[3];
    for (int i = 0; i < 3; ++i)
        pairs[i] = {metaNames[i].data(), metaValues[i].data()};
    QCOMPARE(korvan_upload_files(paths, 1, pairs, 3, 0, root_, nullptr), 0);
    waitIdle();

    BucketViewer page(nullptr, bucket_, root_);
    QTreeWidget* tree = treeOf(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"docs"}), kBound);
    KorvanTreeWidgetItem* docs = rowNamed(tree, "docs");
    expand(tree, docs, 2);
    QTableWidget* meta = metaTable(&page);

    tree->setCurrentItem(rowNamed(tree, "report.txt", docs));
    QTRY_COMPARE_WITH_TIMEOUT(meta->rowCount(), 3, kBound);
    QVERIFY(meta->isEnabled());
    QStringList shown;
    for (int row = 0; row < meta->rowCount(); ++row) {
        shown << meta->item(row, 0)->text() + "=" + meta->item(row, 1)->text();
        QCOMPARE(meta->item(row, 0)->flags(), Qt::ItemIsEnabled);
    }
    QCOMPARE(shown, QStringList({"alpha=first", "mid=middle", "zeta=last"}));

    // A folder, and two rows, show none.
    tree->setCurrentItem(docs);
    QCOMPARE(meta->rowCount(), 0);
    QVERIFY(!meta->isEnabled());
    tree->setCurrentItem(rowNamed(tree, "other.txt", docs));
    QTRY_COMPARE_WITH_TIMEOUT(meta->rowCount(), 3, kBound);
    rowNamed(tree, "report.txt", docs)->setSelected(true);
    QCOMPARE(tree->selectedItems().size(), 2);
    QCOMPARE(meta->rowCount(), 0);
    QVERIFY(!meta->isEnabled());
    QVERIFY2(storageBoxes().isEmpty(), qPrintable(storageBoxes().join(" | ")));
}

void BucketViewerTest::dropTargets() {
    std::unique_ptr<BucketViewer> page = openFilled();
    if (!page)
        return;
    ListerTreeWidget* tree = treeOf(page.get());
    KorvanTreeWidgetItem* a = rowNamed(tree, "a");
    expand(tree, a, 2);
    KorvanTreeWidgetItem* b = rowNamed(tree, "b", a);

    const struct {
        const char* where;
        QTreeWidgetItem* row; // null: empty space
        KorvanTreeWidgetItem* target;
    } cases[] = {{"empty space", nullptr, nullptr},
                 {"a folder", a, a},
                 {"a folder inside a folder", b, b},
                 {"an object inside a folder", rowNamed(tree, "d.txt", a), a},
                 {"a top-level object", rowNamed(tree, "top.txt"), nullptr}};
    // The drops are only recorded: the page does not upload them.
    QObject::disconnect(tree, &ListerTreeWidget::dropReceived, page.get(), nullptr);
    QList<QPair<QStringList, KorvanTreeWidgetItem*>> drops;
    QObject::connect(tree, &ListerTreeWidget::dropReceived, page.get(),
                     [&](QStringList paths, KorvanTreeWidgetItem* target) {
                         drops.append({paths, target});
                     });
    for (const auto& c : cases) {
        const QPoint point = c.row ? centreOf(tree, c.row) : emptySpace(tree);
        QVERIFY2(tree->itemAt(point) == c.row, c.where);
        QCOMPARE(tree->dropTarget(point), c.target);
        // Moving there selects the target alone (nothing for the root).
        dragFiles(tree, localUrls({"/nonexistent/x"}), {centreOf(tree, a), point}, Leave);
        QList<QTreeWidgetItem*> expected;
        if (c.target)
            expected << c.target;
        QCOMPARE(tree->selectedItems(), expected);
    }
    QCOMPARE(drops.size(), 0);

    // Only files of this machine are handed on, in the order of the drag.
    const QList<QUrl> mixed = {QUrl::fromLocalFile("/nowhere/one"),
                               QUrl("http://127.0.0.1:9/remote"),
                               QUrl::fromLocalFile("/nowhere/two words")};
    dragFiles(tree, mixed, {centreOf(tree, a)});
    QCOMPARE(drops.size(), 1);
    QCOMPARE(drops[0].first, QStringList({"/nowhere/one", "/nowhere/two words"}));
    QCOMPARE(drops[0].second, a);
    dragFiles(tree, localUrls({"/nowhere/three"}), {emptySpace(tree)});
    QCOMPARE(drops.size(), 2);
    QCOMPARE(drops[1].second, static_cast<KorvanTreeWidgetItem*>(nullptr));
    // Nothing of this machine: nothing to hand on.
    dragFiles(tree, {QUrl("http://127.0.0.1:9/remote")}, {centreOf(tree, a)});
    QCOMPARE(drops.size(), 2);

    // Text from another program is refused on entry.
    QMimeData text;
    text.setText("just text");
    QDragEnterEvent enter(centreOf(tree, a), Qt::CopyAction, &text, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
}

void BucketViewerTest::droppedFilesUploadedWithTypesAndPolicy() {
    fillBucket();
    if (QTest::currentTestFailed())
        return;
    QSettings().setValue("BucketACL/browse", int(KorvanCannedACLPublicRead));
    QVERIFY(writeFile(files_->filePath("drop/notes.txt"), 5));
    QVERIFY(writeFile(files_->filePath("drop/photo.png"), 7));
    QVERIFY(writeFile(files_->filePath("tree/x/y.txt"), 2));
    QVERIFY(writeFile(files_->filePath("tree/z.txt"), 2));

    BucketViewer page(nullptr, bucket_, root_);
    showFilled(&page);
    if (QTest::currentTestFailed())
        return;
    ListerTreeWidget* tree = treeOf(&page);
    KorvanTreeWidgetItem* a = rowNamed(tree, "a");
    expand(tree, a, 2);
    waitIdle();

    // Crossing folders with the drag reads no policies, nor does the drop.
    const QList<QUrl> dropped =
        localUrls({files_->filePath("drop/notes.txt"), files_->filePath("drop/photo.png")});
    dragFiles(tree, dropped,
              {centreOf(tree, rowNamed(tree, "b", a)), centreOf(tree, a),
               centreOf(tree, rowNamed(tree, "b", a)), centreOf(tree, a)},
              Hover);
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({a}));
    QCOMPARE(topLevelActivities(), size_t(0)); // no policy read started
    auto* editor = page.findChild<AcpWidget*>();
    QCOMPARE(editor->targets(), QVector<uint>());
    // The drop ends the preview: the editor shows the target folder.
    dragFiles(tree, dropped, {centreOf(tree, a)});
    QCOMPARE(editor->targets(), QVector<uint>({a->recordId}));
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(tree, "notes.txt", a) && rowNamed(tree, "photo.png", a),
                             kBound);
    waitIdle();
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    QCOMPARE(editor->targets(), QVector<uint>({a->recordId}));
    const std::vector<MotoRequest> log = s3_->requests();
    const struct {
        const char* key;
        const char* type;
    } puts[] = {{"a/notes.txt", "text/plain"}, {"a/photo.png", "image/png"}};
    for (const auto& c : puts) {
        const MotoRequest* put = putOf(log, c.key);
        QVERIFY2(put, c.key);
        QCOMPARE(put->header("content-type"), std::string(c.type));
        QCOMPARE(put->header("x-amz-acl"), std::string("public-read"));
    }
    QCOMPARE(rowNamed(tree, "notes.txt", a)->text(2), QString("5 B "));

    // A directory onto empty space keeps its structure under the root.
    dragFiles(tree, localUrls({files_->filePath("tree")}), {emptySpace(tree)});
    QVERIFY(tree->selectedItems().isEmpty());
    QCOMPARE(editor->targets(), QVector<uint>());
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(tree, "tree"), kBound);
    waitIdle();
    QVERIFY(putOf(s3_->requests(), "tree/x/y.txt"));
    QVERIFY(putOf(s3_->requests(), "tree/z.txt"));
    KorvanTreeWidgetItem* treeRow = rowNamed(tree, "tree");
    expand(tree, treeRow, 2);
    QCOMPARE(names(tree, treeRow), QStringList({"x", "z.txt"}));
    QVERIFY2(storageBoxes().isEmpty(), qPrintable(storageBoxes().join(" | ")));
}

void BucketViewerTest::aFileDroppedAgainShowsItsNewDate() {
    fillBucket();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeFile(files_->filePath("again/same.txt"), 9));
    BucketViewer page(nullptr, bucket_, root_);
    showFilled(&page);
    if (QTest::currentTestFailed())
        return;
    ListerTreeWidget* tree = treeOf(&page);
    const QList<QUrl> dropped = localUrls({files_->filePath("again/same.txt")});
    dragFiles(tree, dropped, {emptySpace(tree)});
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(tree, "same.txt"), kBound);
    waitIdle();
    const uint id = rowNamed(tree, "same.txt")->recordId;
    const qint64 first = rowNamed(tree, "same.txt")->lastModified;
    const QString firstText = rowNamed(tree, "same.txt")->text(1);
    QVERIFY(first > 0);

    // The same bytes once the service's clock is a second further: the row
    // keeps its record and shows the date the service lists now.
    QVERIFY(QTest::qWaitFor([&] { return s3_->clock() > first; }, kBound));
    dragFiles(tree, dropped, {emptySpace(tree)});
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(tree, "same.txt") &&
                                 rowNamed(tree, "same.txt")->text(1) != firstText,
                             kBound);
    waitIdle();
    KorvanTreeWidgetItem* row = rowNamed(tree, "same.txt");
    QCOMPARE(row->recordId, id);
    QCOMPARE(objectIds(root_).value("same.txt"), id);
    KorvanRecord* records = nullptr;
    size_t count = 0;
    QCOMPARE(korvan_get_records(&records, &count, KorvanTableObjects, root_, nullptr), 0);
    korvan_time_t listed = 0;
    for (size_t i = 0; i < count; ++i) {
        if (records[i].id == id)
            korvan_record_get_time(&listed, &records[i], KorvanAttrLastModified);
    }
    korvan_free_records(records, count);
    QVERIFY(listed > first);
    QCOMPARE(row->text(1), QLocale::system().toString(
                               QDateTime::fromSecsSinceEpoch(listed).toLocalTime(),
                               QLocale::ShortFormat));
    QVERIFY2(storageBoxes().isEmpty(), qPrintable(storageBoxes().join(" | ")));
}

// Dropped folders that hold no files, links (never followed below a dropped
// folder) or pipes: one box per drop says what was left out and why.
void BucketViewerTest::aDropThatLeavesFilesOutSaysSo() {
    const QString base = files_->path();
    QVERIFY(QDir(base).mkpath("empty"));
    QVERIFY(QDir(base).mkpath("also empty"));
    QVERIFY(writeFile(files_->filePath("outside.txt"), 3));
    QVERIFY(writeFile(files_->filePath("mixed/kept.txt"), 4));
    QVERIFY(QDir(base).mkpath("only links"));
    const QByteArray outside = QFile::encodeName(files_->filePath("outside.txt"));
    QCOMPARE(::symlink(outside.constData(), QFile::encodeName(base + "/mixed/file link")), 0);
    QCOMPARE(::symlink("..", QFile::encodeName(base + "/mixed/folder link")), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(base + "/mixed/pipe"), 0600), 0);
    QCOMPARE(::symlink(outside.constData(), QFile::encodeName(base + "/only links/link")), 0);

    BucketViewer page(nullptr, bucket_, root_);
    page.resize(700, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    waitIdle();
    ListerTreeWidget* tree = treeOf(&page);
    const QString links = "2 links were left out: links inside a dropped folder are not followed.";
    const struct {
        QStringList dropped;
        const char* uploaded; // the row the drop makes, "" for none
        QString text;
    } cases[] = {
        {{"empty"}, "", "Nothing was uploaded: \"empty\" holds no files."},
        {{"empty", "also empty"}, "", "Nothing was uploaded: the 2 dropped items hold no files."},
        {{"only links"},
         "",
         "Nothing was uploaded: \"only links\" holds no files.\n1 link was left out: links "
         "inside a dropped folder are not followed."},
        {{"mixed"},
         "mixed",
         links + "\n1 special file (a pipe, socket or device) was left out: only regular files "
                 "are uploaded."},
    };
    for (const auto& c : cases) {
        const int before = storageBoxes().size();
        const size_t puts = s3_->requests().size();
        QStringList paths;
        for (const QString& name : c.dropped)
            paths << files_->filePath(name);
        dragFiles(tree, localUrls(paths), {emptySpace(tree)});
        QTRY_COMPARE_WITH_TIMEOUT(storageBoxes().size(), before + 1, kBound);
        QCOMPARE(storageBoxes().last(), c.text);
        QCOMPARE(session_->presenter()->boxes.last().parent.data(), &page);
        if (*c.uploaded) {
            QTRY_VERIFY_WITH_TIMEOUT(rowNamed(tree, c.uploaded), kBound);
            waitIdle();
            const std::vector<MotoRequest> log = s3_->requests();
            QVERIFY(putOf(log, "mixed/kept.txt"));
            const auto sent = std::count_if(log.begin() + long(puts), log.end(),
                                            [](const MotoRequest& r) { return r.method == "PUT"; });
            QCOMPARE(sent, 1); // the linked file, the linked folder and the pipe stay out
        } else {
            // Nothing started, nothing sent.
            QCOMPARE(topLevelActivities(), size_t(0));
            QCOMPARE(s3_->requests().size(), puts);
        }
        QCOMPARE(storageBoxes().size(), before + 1); // one box for the whole drop
    }
}

void BucketViewerTest::deleteDownloadAndRefresh() {
    fillBucket(true);
    if (QTest::currentTestFailed())
        return;
    BucketViewer page(nullptr, bucket_, root_);
    QTreeWidget* tree = treeOf(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a", "docs", "top.txt"}), kBound);
    KorvanTreeWidgetItem* a = rowNamed(tree, "a");
    KorvanTreeWidgetItem* docs = rowNamed(tree, "docs");
    expand(tree, a, 2);
    expand(tree, docs, 1);

    // Keys added at the peer through the other account's record of the
    // bucket: this page's folders learn of them only when listed again.
    const uint backup =
        ProgramSession::accountNode(ProgramSession::windows().first(), "Backup")->recordId;
    QCOMPARE(korvan_refresh_records(KorvanTableBuckets, backup, nullptr), 0);
    uint otherBucket = 0;
    QTRY_VERIFY_WITH_TIMEOUT((otherBucket = bucketId(backup, "browse")) != 0, kBound);
    waitIdle();
    QVERIFY(writeFile(files_->filePath("more/a/new.txt"), 1));
    QVERIFY(writeFile(files_->filePath("more/docs/added.txt"), 1));
    uploadInto(rootFolderId(otherBucket),
               {files_->filePath("more/a"), files_->filePath("more/docs")});
    QCOMPARE(names(tree, a), QStringList({"b", "d.txt"}));
    tree->clearSelection();
    a->setSelected(true);
    docs->setSelected(true);
    rowNamed(tree, "top.txt")->setSelected(true); // an object: not listed
    action(&page, "refreshAction")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(names(tree, a), QStringList({"b", "d.txt", "new.txt"}), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree, docs), QStringList({"added.txt", "keep.txt"}), kBound);
    waitIdle();

    // Download of a folder recreates it below the chosen directory.
    QTemporaryDir target;
    tree->clearSelection();
    a->setSelected(true);
    session_->presenter()->files = QStringList({target.path()});
    action(&page, "downloadAction")->trigger();
    QCOMPARE(session_->presenter()->choices.size(), 1);
    QCOMPARE(session_->presenter()->choices[0].mode, FileChoice::Directory);
    waitIdle();
    QTRY_COMPARE_WITH_TIMEOUT(readFile(target.filePath("a/b/c.txt")), QString("xxx"), kBound);
    QCOMPARE(readFile(target.filePath("a/d.txt")).size(), 1024);
    QCOMPARE(readFile(target.filePath("a/new.txt")), QString("x"));
    // Cancelled: nothing.
    action(&page, "downloadAction")->trigger();
    QCOMPARE(session_->presenter()->choices.size(), 2);

    // No keeps everything; Yes removes every key below the folder.
    session_->presenter()->answers = {false};
    action(&page, "deleteAction")->trigger();
    QCOMPARE(storageBoxes(), QStringList({"Are you sure you want to delete the selected items?"}));
    QCOMPARE(topLevelActivities(), size_t(0));
    session_->presenter()->answers = {true};
    action(&page, "deleteAction")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"docs", "top.txt"}), kBound);
    waitIdle();
    QCOMPARE(korvan_refresh_records(KorvanTableObjects, root_, nullptr), 0);
    waitIdle();
    // Listed afresh from the peer: nothing is left below the folder.
    QTRY_COMPARE_WITH_TIMEOUT(keysIn(root_), QStringList({"docs/", "top.txt"}), kBound);
    QCOMPARE(storageBoxes().size(), 2);
}

void BucketViewerTest::twoSelectedObjectsGoWithoutAReadOfEither() {
    fillBucket();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(writeFile(files_->filePath("one.txt"), 1));
    QVERIFY(writeFile(files_->filePath("two.txt"), 2));
    uploadInto(root_, {files_->filePath("one.txt"), files_->filePath("two.txt")});
    BucketViewer page(nullptr, bucket_, root_);
    page.resize(700, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    ListerTreeWidget* tree = treeOf(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a", "one.txt", "top.txt", "two.txt"}),
                              kBound);
    clickRow(tree, rowNamed(tree, "one.txt"));
    clickRow(tree, rowNamed(tree, "two.txt"), Qt::ControlModifier);
    QCOMPARE(tree->selectedItems().size(), 2);
    // The reads the selection started are over before the delete.
    waitIdle();
    const size_t before = s3_->requests().size();

    session_->presenter()->modal = true;
    QString asked;
    whenModal([&asked](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        QVERIFY(box);
        asked = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    whenMenu("&Delete");
    openContextMenu(tree, rowNamed(tree, "two.txt"));
    QCOMPARE(asked, QString("Are you sure you want to delete the selected items?"));
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a", "top.txt"}), kBound);
    QVERIFY(tree->selectedItems().isEmpty());
    waitIdle();
    // A failure still queued reaches its box now.
    for (int i = 0; i < 10; ++i)
        MessageCenter::instance()->dispatch();
    const QStringList boxes = storageBoxes();

    // Each key was deleted, and neither was read (metadata, policy) after.
    QStringList touched;
    const std::vector<MotoRequest> log = s3_->requests();
    for (size_t i = before; i < log.size(); ++i) {
        const QString path = QUrl::fromPercentEncoding(QByteArray::fromStdString(log[i].path));
        const QString key = path.section('?', 0, 0);
        if (key == "/one.txt" || key == "/two.txt")
            touched << QString::fromStdString(log[i].method) + " " + path;
    }
    touched.sort();
    QCOMPARE(touched, QStringList({"DELETE /one.txt", "DELETE /two.txt"}));
    QCOMPARE(boxes, QStringList({asked}));
    QCOMPARE(korvan_refresh_records(KorvanTableObjects, root_, nullptr), 0);
    waitIdle();
    QTRY_COMPARE_WITH_TIMEOUT(keysIn(root_), QStringList({"a/", "top.txt"}), kBound);
}

// Files dragged over a large selection: each move that changes what is
// selected is one change of the selection, which the page follows once.
void BucketViewerTest::aFileDragOverALargeSelectionIsOneChange() {
    constexpr int kObjects = 4000;
    StoreFolder top;
    const uint folderId = top.add("big/sub/", true);
    top.addObjects(0, kObjects);
    QVERIFY(top.ok());
    ListerTreeWidget tree(nullptr);
    tree.setColumnCount(3);
    tree.setSortingEnabled(true);
    tree.sortByColumn(0, Qt::AscendingOrder);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree.resize(600, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree, kBound));
    ObjectTree rows(&tree);
    QVERIFY(mergedWhole(rows, top));
    KorvanTreeWidgetItem* folder = rows.row(folderId);
    QVERIFY(folder);
    tree.scrollToItem(folder);
    QSignalSpy changes(&tree, &QTreeWidget::itemSelectionChanged);
    QTest::keyClick(&tree, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(tree.selectedItems().size(), kObjects + 1);
    QCOMPARE(changes.count(), 1);

    // Enter, then moves over the folder, over it again, and over a top-level
    // object (the root folder: nothing selected).
    QMimeData data;
    data.setUrls(localUrls({"/nonexistent/x"}));
    QWidget* viewport = tree.viewport();
    const QPoint over = centreOf(&tree, folder);
    const QPoint object = centreOf(&tree, tree.itemAbove(folder));
    QCOMPARE(tree.itemAt(object)->type(), int(KorvanItemObject));
    QDragEnterEvent enter(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    const struct {
        QPoint point;
        int changes;
        int selected;
    } moves[] = {{over, 2, 1}, {over, 2, 1}, {object, 3, 0}};
    for (const auto& move : moves) {
        QDragMoveEvent event(move.point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
        QCOMPARE(changes.count(), move.changes);
        QCOMPARE(tree.selectedItems().size(), move.selected);
    }
    QCOMPARE(changes.count(), 3);
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
}

void BucketViewerTest::aVanishedBucketIsNotShown() {
    fillBucket();
    QCOMPARE(korvan_create_bucket("gone", KorvanLocationUS, account_, nullptr), 0);
    uint gone = 0;
    QTRY_VERIFY_WITH_TIMEOUT((gone = bucketId(account_, "gone")) != 0, kBound);
    waitIdle();
    const uint goneRoot = rootFolderId(gone);

    BucketViewer page(nullptr, gone, goneRoot);
    QTreeWidget* tree = treeOf(&page);
    waitIdle();
    QVERIFY(tree->isEnabled());
    QCOMPARE(korvan_delete_bucket(gone, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!tree->isEnabled(), kBound);
    waitIdle();
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(!delimiterBox(&page)->isEnabled());
    QVERIFY(!action(&page, "deleteAction")->isEnabled());
    QVERIFY(!action(&page, "refreshAction")->isEnabled());
    QCOMPARE(storedDelimiter("gone"), QString("<none>"));

    // Later announcements change nothing and start nothing.
    const size_t before = s3_->requests().size();
    QCOMPARE(korvan_refresh_records(KorvanTableBuckets, account_, nullptr), 0);
    waitIdle();
    QCOMPARE(tree->topLevelItemCount(), 0);
    QCOMPARE(storedDelimiter("gone"), QString("<none>"));
    size_t listings = 0;
    for (size_t i = before; i < s3_->requests().size(); ++i)
        listings += s3_->requests()[i].path.find("delimiter=") != std::string::npos;
    QCOMPARE(listings, size_t(0));
    QVERIFY2(storageBoxes().isEmpty(), qPrintable(storageBoxes().join(" | ")));
}

void BucketViewerTest::aFailedFolderIsNotListedAgainByItself() {
    fillBucket();
    if (QTest::currentTestFailed())
        return;
    BucketViewer page(nullptr, bucket_, root_);
    QTreeWidget* tree = treeOf(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a", "top.txt"}), kBound);
    waitIdle();

    // The bucket goes at the peer through the other account's record of
    // it; this account's record stays until its buckets are listed again.
    const uint backup =
        ProgramSession::accountNode(ProgramSession::windows().first(), "Backup")->recordId;
    QCOMPARE(korvan_refresh_records(KorvanTableBuckets, backup, nullptr), 0);
    uint other = 0;
    QTRY_VERIFY_WITH_TIMEOUT((other = bucketId(backup, "browse")) != 0, kBound);
    waitIdle();
    const uint otherRoot = rootFolderId(other);
    QCOMPARE(korvan_delete_objects(&otherRoot, 1, nullptr), 0);
    waitIdle();
    QCOMPARE(korvan_delete_bucket(other, nullptr), 0);
    waitIdle();
    // Boxes of the set-up itself (the library may report the deleted
    // bucket's root folder as gone) are not the page's.
    const int before = storageBoxes().size();

    KorvanTreeWidgetItem* a = rowNamed(tree, "a");
    tree->expandItem(a);
    QTRY_COMPARE_WITH_TIMEOUT(storageBoxes().size(), before + 1, kBound);
    waitIdle();
    // A later listing of another folder, asked for on purpose, fails on its
    // own; by its end a listing of the failed folder restarted by the page
    // would have come too.
    QCOMPARE(korvan_refresh_records(KorvanTableObjects, root_, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(storageBoxes().size(), before + 2, kBound);
    waitIdle();
    int folderListings = 0;
    for (const MotoRequest& request : s3_->requests())
        folderListings += request.path.find("prefix=a%2F") != std::string::npos;
    QCOMPARE(folderListings, 1);
    QCOMPARE(storageBoxes().size(), before + 2);
}

void BucketViewerTest::anEmptyFolderKeepsItsAnimatedPlaceholder() {
    fillBucket();
    if (QTest::currentTestFailed())
        return;
    BucketViewer page(nullptr, bucket_, root_);
    QTreeWidget* tree = treeOf(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a", "top.txt"}), kBound);
    waitIdle();
    // Everything below "a" goes at the peer, through the other account's
    // record of the bucket.
    const uint other = otherRoot();
    QVERIFY(other);
    const uint otherA = idOf(other, "a/");
    QVERIFY(otherA);
    QCOMPARE(korvan_delete_objects(&otherA, 1, nullptr), 0);
    waitIdle();

    KorvanTreeWidgetItem* a = rowNamed(tree, "a");
    tree->expandItem(a);
    QTRY_VERIFY_WITH_TIMEOUT(a->recordId && keysIn(a->recordId).isEmpty() &&
                                 !MessageCenter::instance()->listingRunning(KorvanTableObjects,
                                                                            a->recordId),
                             kBound);
    waitIdle();
    QCoreApplication::processEvents();
    QCOMPARE(names(tree, a), QStringList({"*"}));
    const QImage first = a->child(0)->icon(0).pixmap(16, 16).toImage();
    QTRY_VERIFY_WITH_TIMEOUT(a->child(0)->icon(0).pixmap(16, 16).toImage() != first, kBound);
    // Collapsed, it is not drawn; expanded again, it moves on again.
    tree->collapseItem(a);
    tree->expandItem(a);
    const QImage again = a->child(0)->icon(0).pixmap(16, 16).toImage();
    QTRY_VERIFY_WITH_TIMEOUT(a->child(0)->icon(0).pixmap(16, 16).toImage() != again, kBound);
    QVERIFY2(storageBoxes().isEmpty(), qPrintable(storageBoxes().join(" | ")));
}

enum Midway { NoChange, SecondListing, Removals, TreeCleared, SortedBySize };
Q_DECLARE_METATYPE(Midway)

void BucketViewerTest::aLargeMergeEndsWithTheRowsOfTheLastChange_data() {
    QTest::addColumn<Midway>("midway");
    QTest::newRow("nothing arrives") << NoChange;
    QTest::newRow("a second listing with a tenth replaced") << SecondListing;
    QTest::newRow("objects removed") << Removals;
    QTest::newRow("the tree cleared") << TreeCleared;
    QTest::newRow("the view sorted by size") << SortedBySize;
}

void BucketViewerTest::aLargeMergeEndsWithTheRowsOfTheLastChange() {
    QFETCH(Midway, midway);
    constexpr int kObjects = 10 * ObjectTree::kRowsAtOnce;
    StoreFolder folder;
    folder.addObjects(0, kObjects);
    folder.add("big/sub/", true);
    QVERIFY(folder.ok());

    ListerTreeWidget tree(nullptr);
    showSortedByName(tree);
    ObjectTree rows(&tree);
    rows.setDelimiter("/");
    QVERIFY(!rows.merge(nullptr, folder.copy()));
    QVERIFY(rows.adding());
    // Until the first rows are in the tree, and more are to come.
    QVERIFY(QTest::qWaitFor([&] { return tree.topLevelItemCount() > 0 || !rows.adding(); },
                            kBound));
    QVERIFY(rows.adding());

    QStringList expected = folder.names();
    switch (midway) {
    case NoChange:
        break;
    case SecondListing:
        folder.replaceTenth(kObjects);
        expected = folder.names();
        // The replaced rows already in the tree go at once.
        rows.merge(nullptr, folder.copy());
        break;
    case Removals:
        // The first and last rows in the view's order, whichever have come.
        for (const QString& key : {QString("big/00000.jpg"),
                                   QString::asprintf("big/%05d.jpg", kObjects - 1),
                                   QString("big/sub/")}) {
            const uint id = idOf(folder.id(), key);
            QVERIFY(id);
            store_delete(KorvanTableObjects, id, nullptr);
            rows.removeRow(id);
        }
        expected = folder.names();
        break;
    case TreeCleared:
        rows.clear();
        expected.clear();
        break;
    case SortedBySize:
        tree.sortByColumn(2, Qt::DescendingOrder);
        break;
    }
    QVERIFY(QTest::qWaitFor([&] { return !rows.adding(); }, kBound));
    QCoreApplication::processEvents();

    if (midway == SortedBySize) {
        // The objects that came later went where their sizes put them.
        quint64 last = ~quint64(0);
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            auto* row = static_cast<KorvanTreeWidgetItem*>(tree.topLevelItem(i));
            if (row->type() != KorvanItemObject)
                continue;
            QVERIFY2(row->size <= last, qPrintable(row->text(0)));
            last = row->size;
        }
        tree.sortByColumn(0, Qt::AscendingOrder);
    }
    QCOMPARE(names(&tree), expected);
    QCOMPARE(rows.rowCount(), expected.size());
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        auto* row = static_cast<KorvanTreeWidgetItem*>(tree.topLevelItem(i));
        QCOMPARE(rows.row(row->recordId), row);
    }
    // The folder row came with its placeholder; no placeholder is left at
    // the top.
    if (KorvanTreeWidgetItem* sub = rowNamed(&tree, "sub"))
        QCOMPARE(names(&tree, sub), QStringList({"*"}));
    // The view's own sort, asked for again, changes nothing.
    tree.sortByColumn(0, Qt::DescendingOrder);
    tree.sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(names(&tree), expected);
}

void BucketViewerTest::aLargeSweepLeavesTheOtherRowsAsTheyWere_data() {
    QTest::addColumn<bool>("nested");
    QTest::newRow("top-level rows") << false;
    QTest::newRow("rows of a folder") << true;
}

// Half of a large folder's objects gone at once (the sweep gathers them
// before taking them): the rows that stay keep their order, selection,
// current row and expansion, and only the selection of a removed row ends.
void BucketViewerTest::aLargeSweepLeavesTheOtherRowsAsTheyWere() {
    QFETCH(bool, nested);
    constexpr int kObjects = 16000;
    StoreFolder top;
    const uint subId = top.add("big/sub/", true);
    StoreFolder inner;
    StoreFolder& swept = nested ? inner : top;
    swept.addObjects(0, kObjects);
    const uint keptFolderId = swept.add("big/kept/", true);
    QVERIFY(top.ok() && inner.ok());

    ListerTreeWidget tree(nullptr);
    showSortedByName(tree);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    ObjectTree rows(&tree);
    QVERIFY(mergedWhole(rows, top));
    KorvanTreeWidgetItem* parent = nullptr;
    if (nested) {
        parent = rows.row(subId);
        QVERIFY(parent);
        tree.expandItem(parent);
        rows.merge(parent, inner.copy());
        QVERIFY(QTest::qWaitFor([&] { return !rows.adding(); }, kBound));
    }
    KorvanTreeWidgetItem* keptFolder = rows.row(keptFolderId);
    QVERIFY(keptFolder);
    tree.expandItem(keptFolder);
    const std::vector<uint>& objects = swept.objects();
    KorvanTreeWidgetItem* current = rows.row(objects[1]);
    KorvanTreeWidgetItem* alsoSelected = rows.row(objects[kObjects - 1]);
    QVERIFY(current && alsoSelected && rows.row(objects[0]));
    tree.setCurrentItem(current);
    alsoSelected->setSelected(true);
    rows.row(objects[0])->setSelected(true);
    QCoreApplication::processEvents();

    for (size_t i = 0; i < objects.size(); i += 2)
        store_delete(KorvanTableObjects, objects[i], nullptr);
    QSignalSpy selection(&tree, &QTreeWidget::itemSelectionChanged);
    QVERIFY(rows.merge(parent, swept.copy()));
    QVERIFY(!rows.adding());

    QCOMPARE(names(&tree, parent), swept.names());
    QCOMPARE(rows.rowCount(), (nested ? top.names().size() : 0) + swept.names().size());
    for (size_t i = 0; i < objects.size(); ++i)
        QCOMPARE(rows.row(objects[i]) != nullptr, i % 2 == 1);
    QCOMPARE(tree.currentItem(), current);
    QCOMPARE(tree.selectedItems().size(), 2);
    QVERIFY(current->isSelected() && alsoSelected->isSelected());
    QVERIFY(selection.count() >= 1);
    QVERIFY(keptFolder->isExpanded());
    QCOMPARE(names(&tree, keptFolder), QStringList({"*"}));
    if (parent)
        QVERIFY(parent->isExpanded());
    // The view's own sort, asked for again, changes nothing.
    tree.sortByColumn(0, Qt::DescendingOrder);
    tree.sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(names(&tree, parent), swept.names());
}

// A folder too large to sweep in the turn of its listing's merge keeps its
// rows until the next turn, which removes them before any new row comes and
// then calls the removal handler; the rows that stay keep the selection and
// the current row. A second listing before that turn ends with the rows of
// the second one, not with those the first one kept.
void BucketViewerTest::aLargeFolderLosesItsRowsInATurnOfTheirOwn() {
    constexpr int kObjects = ObjectTree::kSweptAtOnceMost + 4000;
    StoreFolder folder;
    folder.addObjects(0, kObjects);
    QVERIFY(folder.ok());
    ListerTreeWidget tree(nullptr);
    showSortedByName(tree);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    ObjectTree rows(&tree);
    QVERIFY(mergedWhole(rows, folder));
    const std::vector<uint> listed = folder.objects();
    KorvanTreeWidgetItem* current = rows.row(listed[1]);
    QVERIFY(current && rows.row(listed[0]));
    tree.setCurrentItem(current);
    rows.row(listed[0])->setSelected(true);
    QCoreApplication::processEvents();
    int removals = 0;
    bool goneWhenCalled = false;
    rows.setRemovalHandler([&] {
        ++removals;
        goneWhenCalled = !rows.row(listed[0]) && !rows.row(listed[2]);
    });
    QStringList changes; // of the model, in order
    QObject::connect(tree.model(), &QAbstractItemModel::rowsRemoved, &tree,
                     [&] { changes << "removed"; });
    QObject::connect(tree.model(), &QAbstractItemModel::rowsInserted, &tree,
                     [&] { changes << "inserted"; });

    folder.replaceTenth(kObjects);
    QVERIFY(!rows.merge(nullptr, folder.copy()));
    QCOMPARE(tree.topLevelItemCount(), kObjects);
    QVERIFY(rows.adding());
    for (size_t i = 2; i < listed.size(); i += 10)
        store_delete(KorvanTableObjects, listed[i], nullptr);
    QVERIFY(!rows.merge(nullptr, folder.copy()));
    QCOMPARE(tree.topLevelItemCount(), kObjects);
    QVERIFY(changes.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !rows.adding(); }, kBound));

    QCOMPARE(names(&tree), folder.names());
    QCOMPARE(rows.rowCount(), int(folder.names().size()));
    QCOMPARE(changes.first(), QString("removed"));
    QCOMPARE(changes.lastIndexOf("removed"), 0);
    QCOMPARE(removals, 1);
    QVERIFY(goneWhenCalled);
    QCOMPARE(tree.currentItem(), current);
    QCOMPARE(tree.selectedItems(), QList<QTreeWidgetItem*>({current}));
}

// The account removed while a command's real dialog is open, the dialog
// answered afterwards: the records are gone, the page's rows not yet.
void BucketViewerTest::aDialogAnsweredAfterItsAccountWentDoesNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Delete, Yes") << "&Delete";
    QTest::newRow("Download into a folder") << "&Download";
    QTest::newRow("Other..., |, OK") << "Other...";
}

void BucketViewerTest::aDialogAnsweredAfterItsAccountWentDoesNothing() {
    QFETCH(QString, command);
    std::unique_ptr<BucketViewer> page = openFilled();
    if (!page)
        return;
    ListerTreeWidget* tree = treeOf(page.get());
    KorvanTreeWidgetItem* top = rowNamed(tree, "top.txt");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centreOf(tree, top));
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({top}));
    waitIdle();
    QTemporaryDir into;
    session_->presenter()->modal = true;
    const size_t logged = s3_->requests().size();

    std::shared_ptr<bool> answered;
    if (command == "Other...") {
        answered = removed_account::whileModal(account_, [](QDialog* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>("delimiterLineEdit"), "|");
            dialog->findChild<QPushButton*>("okPushButton")->click();
        });
        QComboBox* box = delimiterBox(page.get());
        box->setFocus();
        QTest::keyClick(box, Qt::Key_End); // "Other..." is the last entry
    } else if (command == "&Download") {
        answered = removed_account::whileModal(account_, [&into](QDialog* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            QVERIFY(chooser);
            chooser->selectFile(into.path());
            dialog->accept();
        });
        removed_account::chooseFromMenu(tree, centreOf(tree, top), command);
    } else {
        answered = removed_account::whileModal(
            account_, [](QDialog* dialog) { removed_account::answerBox(dialog, true); });
        removed_account::chooseFromMenu(tree, centreOf(tree, top), command);
    }
    QVERIFY(*answered);
    QTRY_VERIFY_WITH_TIMEOUT(
        !ProgramSession::accountNode(ProgramSession::windows().first(), "Production"), kBound);
    waitIdle();
    const QStringList warnings = removed_account::warningsShown(session_->presenter());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    // Nothing reached the peer about the objects, and no delimiter was
    // stored for the other account's bucket of the same name.
    const std::vector<MotoRequest> log = s3_->requests();
    for (size_t i = logged; i < log.size(); ++i) {
        const QString path = QString::fromStdString(log[i].path);
        QVERIFY2(!path.contains("top.txt") && !path.contains("?delete") &&
                     log[i].method != "DELETE",
                 qPrintable(QString::fromStdString(log[i].method) + " " + path));
    }
    QCOMPARE(QDir(into.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(storedDelimiter("browse"), QString("<none>"));
}

// Clicks on the headers as the user makes them, over folders, objects with
// and without a date, equal sizes, dates and names, and an expanded folder:
// each level ends in the order the rows' rules give, and the selection, the
// current row and the expansion stay as they were.
void BucketViewerTest::headerClicksSortByTheRowsRules() {
    StoreFolder top;
    const uint subId = top.add("big/sub/", true);
    const uint keptId = top.add("big/kept/", true);
    // A folder and an object of the same name.
    top.add("big/dup/", true);
    top.add("big/dup", false, 3000);
    StoreFolder inner;
    for (int i = 0; i < 40; ++i) {
        const korvan_time_t modified = i % 7 == 0 ? 0 : korvan_time_t(1210082823 + (i % 5) * 3600);
        top.add(QString::asprintf("big/%02d.jpg", (i * 17) % 40), false, quint64(i % 4) * 1500,
                modified);
        inner.add(QString::asprintf("big/sub/%02d.txt", i), false, quint64(i % 3), modified);
    }
    inner.add("big/sub/deeper/", true);
    QVERIFY(top.ok() && inner.ok());

    ListerTreeWidget tree(nullptr);
    showSortedByName(tree);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree.resize(600, 400);
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    ObjectTree rows(&tree);
    rows.setDelimiter("/");
    rows.merge(nullptr, top.copy());
    KorvanTreeWidgetItem* sub = rows.row(subId);
    QVERIFY(sub && rows.row(keptId));
    tree.expandItem(sub);
    rows.merge(sub, inner.copy());
    QVERIFY(!rows.adding());
    QTreeWidgetItem* current = sorted_rows::rowsOf(&tree, sub).at(5);
    QTreeWidgetItem* alsoSelected = sorted_rows::rowsOf(&tree).at(12);
    tree.setCurrentItem(current);
    alsoSelected->setSelected(true);
    const QList<QTreeWidgetItem*> selected = tree.selectedItems();
    QCOMPARE(selected.size(), 2);
    QSignalSpy selection(&tree, &QTreeWidget::itemSelectionChanged);

    // Size twice (both orders), the date twice, the name twice, and the
    // name again after the date, from the other order.
    for (int section : {2, 2, 1, 1, 0, 0, 1, 0, 2, 0}) {
        const QList<QTreeWidgetItem*> topBefore = sorted_rows::rowsOf(&tree);
        const QList<QTreeWidgetItem*> subBefore = sorted_rows::rowsOf(&tree, sub);
        sorted_rows::clickHeader(&tree, section);
        QCOMPARE(tree.sortColumn(), section);
        const Qt::SortOrder order = tree.header()->sortIndicatorOrder();
        const QString step = QString("column %1, order %2").arg(section).arg(int(order));
        QVERIFY2(sorted_rows::rowsOf(&tree) ==
                     sorted_rows::sortedByRules(topBefore, section, order),
                 qPrintable(step));
        QVERIFY2(sorted_rows::rowsOf(&tree, sub) ==
                     sorted_rows::sortedByRules(subBefore, section, order),
                 qPrintable(step));
        QCOMPARE(tree.currentItem(), current);
        QCOMPARE(tree.selectedItems().size(), 2);
        QVERIFY(current->isSelected() && alsoSelected->isSelected());
        QVERIFY(sub->isExpanded());
        QVERIFY(!rows.row(keptId)->isExpanded());
        QCOMPARE(names(&tree, rows.row(keptId)), QStringList({"*"}));
    }
    QCOMPARE(selection.count(), 0);
}

// The rows that a large merge adds in later turns go among the rows there,
// many of them before the selected one: nothing reports a change of the
// selection, which a page would take for a new selection (reading its
// policy and metadata again, dropping unsaved edits of its policy).
// The names are ranked while the tree waits in the order by name; rows
// that come before the next click leave those ranks out: a click on
// "Size" and back on the name still shows the rows by name.
void BucketViewerTest::namesRankedWhileIdleGiveWayToRowsChangedSince() {
    StoreFolder top;
    for (int i = 0; i < 40; i += 2)
        top.add(QString::asprintf("big/%02d.jpg", i), false, quint64(40 - i));
    QVERIFY(top.ok());
    ListerTreeWidget tree(nullptr);
    showSortedByName(tree);
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    ObjectTree rows(&tree);
    rows.setDelimiter("/");
    rows.merge(nullptr, top.copy());
    QTest::qWait(300);

    const auto clicks = [&](std::initializer_list<int> sections) {
        for (int section : sections) {
            const QList<QTreeWidgetItem*> before = sorted_rows::rowsOf(&tree);
            sorted_rows::clickHeader(&tree, section);
            const Qt::SortOrder order = tree.header()->sortIndicatorOrder();
            QVERIFY2(sorted_rows::rowsOf(&tree) ==
                         sorted_rows::sortedByRules(before, section, order),
                     qPrintable(QString("column %1, order %2").arg(section).arg(int(order))));
        }
    };
    top.add("big/01.jpg", false, 7);
    top.add("big/21.jpg", false, 9);
    rows.merge(nullptr, top.copy());
    clicks({2, 0});
    if (QTest::currentTestFailed())
        return;
    // Ranked in the descending order by name this time.
    clicks({0});
    QTest::qWait(300);
    top.add("big/11.jpg", false, 5);
    rows.merge(nullptr, top.copy());
    clicks({2, 0});
    QCOMPARE(rows.rowCount(), 23);
}

void BucketViewerTest::rowsComingLaterLeaveTheSelectionAlone() {
    constexpr int kObjects = ObjectTree::kRowsAtOnce + 1000;
    StoreFolder folder;
    folder.addObjects(0, kObjects);
    QVERIFY(folder.ok());

    ListerTreeWidget tree(nullptr);
    showSortedByName(tree);
    ObjectTree rows(&tree);
    QVERIFY(mergedWhole(rows, folder));
    // The last row: every row to come goes before it.
    QTreeWidgetItem* chosen = tree.topLevelItem(kObjects - 1);
    tree.setCurrentItem(chosen);

    // As many new objects, each named to sort just before one there.
    for (int i = 0; i < kObjects; ++i)
        folder.add(QString::asprintf("big/%05d-b.jpg", i));
    rows.merge(nullptr, folder.copy());
    QVERIFY(rows.adding());
    QSignalSpy selection(&tree, &QTreeWidget::itemSelectionChanged);
    QVERIFY(QTest::qWaitFor([&] { return !rows.adding(); }, kBound));
    QCOMPARE(tree.topLevelItemCount(), 2 * kObjects);
    QCOMPARE(names(&tree), folder.names());
    QCOMPARE(tree.topLevelItem(2 * kObjects - 1), chosen);
    QCOMPARE(tree.selectedItems(), QList<QTreeWidgetItem*>({chosen}));
    QCOMPARE(tree.currentItem(), chosen);
    QCOMPARE(selection.count(), 0);
}

// Objects that come in turns into a tree sorted by size show as a click on
// "Size" would show them from the order by name: by size, and each size by
// name.
void BucketViewerTest::rowsOfOneSizeComingInTurnsShowInTheOrderTheListingNamedThem() {
    constexpr int objects = ObjectTree::kRowsAtOnce + 1000;
    StoreFolder folder;
    for (int i = 0; i < objects; ++i)
        folder.add(QString::asprintf("big/%05d.jpg", i), false, quint64(i % 3));
    QVERIFY(folder.ok());
    ListerTreeWidget tree(nullptr);
    tree.setColumnCount(3);
    tree.setSortingEnabled(true);
    tree.sortByColumn(2, Qt::AscendingOrder);
    tree.show();
    ObjectTree rows(&tree);
    QVERIFY(mergedWhole(rows, folder));
    QStringList expected;
    for (int size = 0; size < 3; ++size) {
        for (int i = size; i < objects; i += 3)
            expected << ObjectTree::displayName(QString::asprintf("big/%05d.jpg", i), "/", false);
    }
    QCOMPARE(names(&tree), expected);
}

// A turn can spend its time before it makes or places a row: sorting the
// rows to come, or passing over the rows of a very large folder. Each turn
// still moves on, here with no time at all for any turn (the turns are
// taken back to back).
void BucketViewerTest::turnsThatTakeTheirTimeStillBringEveryRow() {
    constexpr int kObjects = ObjectTree::kRowsAtOnce + 200;
    StoreFolder folder;
    folder.addObjects(0, kObjects);
    QVERIFY(folder.ok());
    ListerTreeWidget tree(nullptr);
    showSortedByName(tree);
    ObjectTree rows(&tree);
    rows.setDelimiter("/");
    ObjectTree::setTurnNs(0);
    const auto everyRowIn = [&] {
        QElapsedTimer timer;
        timer.start();
        while (rows.adding() && timer.elapsed() < kBound)
            QCoreApplication::processEvents();
        return !rows.adding();
    };
    rows.merge(nullptr, folder.copy());
    QVERIFY(everyRowIn());
    QCOMPARE(names(&tree), folder.names());
    // A second listing brings as many rows to a folder that has rows.
    for (int i = 0; i < kObjects; ++i)
        folder.add(QString::asprintf("big/%05d-b.jpg", i));
    rows.merge(nullptr, folder.copy());
    QVERIFY(everyRowIn());
    QCOMPARE(tree.topLevelItemCount(), 2 * kObjects);
    QCOMPARE(names(&tree), folder.names());
}

QTEST_MAIN(BucketViewerTest)
#include "bucket_viewer_test.moc"
