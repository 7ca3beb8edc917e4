/*
 * Supports tests of the storage pages from two sides: some functions query the library's records
 * directly, others read or operate the widgets, so a test can check one against the other.
 * BrowsedBucket ties them together: startBrowsing() brings up peers, program and an empty bucket,
 * fillBucket() uploads a small tree, openFilled() shows it in a page and stopBrowsing() takes
 * everything down. whenModal() and whenMenu() must be called before the action that opens the
 * dialog or menu. The QVERIFY family returns only from the method it stands in, so callers have to
 * look at currentTestFailed().
 */
#include "storage_pages.h"

#include "program_session.h"
#include "recording_presenter.h"
#include "waits.h"

#include "peers/moto_peer.h"

#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "message_center.h"
#include "storage/acp_table_widget_item.h"
#include "storage/bucket_viewer.h"
#include "storage/lister_tree_widget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace storage_pages {

namespace {

constexpr int kBound = korvan::test::kWaitBound;

// The library hands over a malloc'ed copy that is freed here. An attribute that cannot be read
// gives a null string.
QString stringOf(const KorvanRecord& record, int attribute) {
    char* value = nullptr;
    if (korvan_record_get_string(&value, &record, attribute) != 0)
        return QString();
    QString text = QString::fromUtf8(value);
    std::free(value);
    return text;
}

// One digit per permission in a fixed order: read and readAcp set, the others not, gives "1010".
QString states(int read, int write, int readAcp, int writeAcp) {
    return QString("%1%2%3%4").arg(read).arg(write).arg(readAcp).arg(writeAcp);
}

// 2 stands for partially checked and -1 for no box at all, so neither can pass for an unchecked
// one.
int stateOf(QCheckBox* box) {
    if (!box)
        return -1;
    switch (box->checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

QTreeWidgetItem* parentOf(QTreeWidget* tree, QTreeWidgetItem* folder) {
    return folder ? folder : tree->invisibleRootItem();
}

// Answers the widget found() gives once it is visible, polling every 10 ms
// from the event loop that shows it.
template <typename Shown>
void whenShown(std::function<Shown*()> found, std::function<void(Shown*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, found, answer] {
        Shown* widget = found();
        if (!widget || !widget->isVisible())
            return;
        // Stopped before answer runs, because answer may enter an event loop in which a live timer
        // would fire again and answer twice.
        timer->stop();
        timer->deleteLater();
        answer(widget);
    });
    timer->start();
}

} // namespace

// Returns 0 both when the query fails and when no bucket has the name. The loop runs to the end,
// so of several matches the last one counts.
uint bucketId(uint accountId, const QString& name) {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    if (korvan_get_records(&records, &count, KorvanTableBuckets, accountId, nullptr) != 0)
        return 0;
    uint found = 0;
    for (size_t i = 0; i < count; ++i) {
        if (stringOf(records[i], KorvanAttrName) == name)
            found = records[i].id;
    }
    if (count)
        korvan_free_records(records, count);
    return found;
}

// Buckets are listed by account, so finding one by id alone means going through the accounts until
// a root folder turns up. An account whose listing fails is skipped; 0 means nothing was found.
uint rootFolderId(uint bucket) {
    KorvanRecord* accounts = nullptr;
    size_t accountCount = 0;
    if (korvan_get_records(&accounts, &accountCount, KorvanTableAccounts, 0, nullptr) != 0)
        return 0;
    uint root = 0;
    for (size_t a = 0; a < accountCount && !root; ++a) {
        KorvanRecord* buckets = nullptr;
        size_t count = 0;
        if (korvan_get_records(&buckets, &count, KorvanTableBuckets, accounts[a].id, nullptr) != 0)
            continue;
        for (size_t i = 0; i < count; ++i) {
            if (buckets[i].id == bucket)
                korvan_record_get_ref(&root, &buckets[i], KorvanAttrRootFolder);
        }
        if (count)
            korvan_free_records(buckets, count);
    }
    korvan_free_records(accounts, accountCount);
    return root;
}

QMap<QString, uint> objectIds(uint folderId) {
    QMap<QString, uint> ids;
    KorvanRecord* records = nullptr;
    size_t count = 0;
    if (korvan_get_records(&records, &count, KorvanTableObjects, folderId, nullptr) != 0)
        return ids;
    for (size_t i = 0; i < count; ++i) {
        // Preset to 0 so that a record whose kind cannot be read is left out.
        int32_t kind = 0;
        korvan_record_get_int(&kind, &records[i], KorvanAttrKind);
        if (kind == 1)
            ids.insert(stringOf(records[i], KorvanAttrKey), records[i].id);
    }
    if (count)
        korvan_free_records(records, count);
    return ids;
}

// A failed query also gives 0, which the waiting functions take as idle.
size_t topLevelActivities() {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    if (korvan_get_records(&records, &count, KorvanTableActivities, 0, nullptr) != 0)
        return 0;
    if (count)
        korvan_free_records(records, count);
    return count;
}

bool awaitNoActivities() {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < korvan::test::kWaitBound && topLevelActivities() != 0)
        QTest::qWait(20);
    // Asked once more after the loop, so that activities ending during the last wait still count
    // as success.
    return topLevelActivities() == 0;
}

// Sends a request and runs the event loop until the answer arrives as a signal. A refused request,
// a timeout and an object without grants all give an empty map.
QMap<QString, QString> objectGrants(uint objectId) {
    QMap<QString, QString> grants;
    bool final = false;
    int tag = 0;
    // Declared after the variables the slot refers to, so it is destroyed first and ends the
    // connection: an answer arriving after a timeout cannot touch dead locals.
    QObject receiver;
    QObject::connect(MessageCenter::instance(), &MessageCenter::objectsACLList, &receiver,
                     [&](KorvanACLItem* acl, size_t size, unsigned long, bool last, void* userdata) {
                         // The address of tag tells this call's answer from those to other
                         // requests.
                         if (userdata != &tag || !last)
                             return;
                         for (size_t i = 0; i < size; ++i) {
                             // Type 2 with id "x" becomes the key "2:x", the same form that
                             // tableRows() gives a grantee.
                             const QString who = QString("%1:%2").arg(acl[i].granteeType).arg(
                                 QString::fromUtf8(acl[i].id));
                             grants.insert(who, states(acl[i].read, acl[i].write,
                                                       acl[i].readAcp, acl[i].writeAcp));
                         }
                         final = true;
                     });
    const uint32_t id = objectId;
    if (korvan_get_objects_acp(&id, 1, &tag) != 0)
        return grants;
    (void)QTest::qWaitFor([&] { return final; }, kBound);
    return grants;
}

QTableWidget* table(QWidget* editor) {
    return editor->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
}

QCheckBox* permissionBox(QWidget* editor, int row, int column) {
    // Null when the cell holds no widget or one that is not itself a check box; stateOf() accepts
    // that.
    return qobject_cast<QCheckBox*>(table(editor)->cellWidget(row, column));
}

// Turns each row into text|kind:grantee|boxes, for example "Owner|2:x|1010". A first cell of
// another item class shows as "|?|" before the boxes, so it stands out in a comparison.
QStringList tableRows(QWidget* editor) {
    QStringList rows;
    QTableWidget* grants = table(editor);
    for (int row = 0; row < grants->rowCount(); ++row) {
        auto* cell = dynamic_cast<AcpTableWidgetItem*>(grants->item(row, 0));
        const QString grantee =
            cell ? QString("%1:%2").arg(cell->granteeKind).arg(cell->grantee) : QString("?");
        QString boxes;
        for (int column = 1; column <= 4; ++column)
            boxes += QString::number(stateOf(permissionBox(editor, row, column)));
        rows << QString("%1|%2|%3").arg(cell ? cell->text() : QString(), grantee, boxes);
    }
    return rows;
}

int rowOf(QWidget* editor, const QString& text) {
    QTableWidget* grants = table(editor);
    for (int row = 0; row < grants->rowCount(); ++row) {
        if (grants->item(row, 0) && grants->item(row, 0)->text() == text)
            return row;
    }
    return -1;
}

// A missing child also gives false, and so does a child whose parent widget is disabled.
bool enabled(QWidget* editor, const char* childName) {
    auto* child = editor->findChild<QWidget*>(QString::fromLatin1(childName));
    return child && child->isEnabled();
}

void whenModal(std::function<void(QDialog*)> answer) {
    whenShown<QDialog>([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); },
                       std::move(answer));
}

void whenMenu(const QString& entry) {
    whenShown<QMenu>([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                     [entry](QMenu* menu) {
                         for (QAction* action : menu->actions()) {
                             if (action->text() == entry) {
                                 QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                                   menu->actionGeometry(action).center());
                                 return;
                             }
                         }
                         // Without the entry the menu is closed, so that the code blocked in it
                         // goes on and the test can fail in its own checks.
                         menu->close();
                     });
}

void clickRow(QAbstractItemView* view, const QRect& rowRect, Qt::KeyboardModifiers modifiers) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rowRect.center());
}

// The row has to be laid out in the view: one in a collapsed folder has an empty rectangle and no
// place to click.
void clickRow(QTreeWidget* tree, QTreeWidgetItem* row, Qt::KeyboardModifiers modifiers) {
    clickRow(tree, tree->visualItemRect(row), modifiers);
}

void openContextMenu(QTreeWidget* tree, QTreeWidgetItem* row) {
    const QPoint pos = centreOf(tree, row);
    QTest::mouseClick(tree->viewport(), Qt::RightButton, Qt::NoModifier, pos);
    // A simulated mouse click does not bring about a context menu event by itself, so it is sent
    // separately, after the click has acted on the row.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(tree->viewport(), &event);
}

ListerTreeWidget* treeOf(QWidget* page) {
    return page->findChild<ListerTreeWidget*>("treeWidget");
}

QAction* action(QWidget* page, const char* name) {
    return page->findChild<QAction*>(QString::fromLatin1(name));
}

QStringList names(QTreeWidget* tree, QTreeWidgetItem* folder) {
    QStringList texts;
    QTreeWidgetItem* parent = parentOf(tree, folder);
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* row = parent->child(i);
        // The placeholder of a folder still loading is listed as "*", which lets callers tell it
        // from real rows.
        texts << (row->type() == KorvanItemLoading ? QString("*") : row->text(0));
    }
    return texts;
}

// Skips the loading placeholder even if its text matches, and returns the first row of that name.
KorvanTreeWidgetItem* rowNamed(QTreeWidget* tree, const QString& name,
                               QTreeWidgetItem* folder) {
    QTreeWidgetItem* parent = parentOf(tree, folder);
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->type() != KorvanItemLoading && parent->child(i)->text(0) == name)
            return static_cast<KorvanTreeWidgetItem*>(parent->child(i));
    }
    return nullptr;
}

// Creates missing folders and replaces an existing file. Size 0 succeeds with an empty file; the
// size must fit an int.
bool writeFile(const QString& path, qint64 size, char fill) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(QByteArray(int(size), fill)) == size;
}

// Unlike objectIds(), takes records of any kind. The keys are sorted so that comparisons do not
// depend on the order in which the library lists them.
QStringList keysIn(uint folderId) {
    QStringList keys;
    KorvanRecord* records = nullptr;
    size_t count = 0;
    if (korvan_get_records(&records, &count, KorvanTableObjects, folderId, nullptr) != 0)
        return keys;
    for (size_t i = 0; i < count; ++i) {
        char* value = nullptr;
        if (korvan_record_get_string(&value, &records[i], KorvanAttrKey) == 0) {
            keys << QString::fromUtf8(value);
            std::free(value);
        }
    }
    if (count)
        korvan_free_records(records, count);
    keys.sort();
    return keys;
}

QPoint centreOf(QTreeWidget* tree, QTreeWidgetItem* row) {
    return tree->visualItemRect(row).center();
}

// Near the lower edge, (10, 395) for a viewport 400 high; it is empty only while the rows end
// above it.
QPoint emptySpace(QTreeWidget* tree) {
    return QPoint(10, tree->viewport()->height() - 5);
}

// Defined where the classes held by the unique_ptr members are complete, as destroying them
// requires.
BrowsedBucket::BrowsedBucket() = default;
BrowsedBucket::~BrowsedBucket() = default;

void BrowsedBucket::startBrowsing() {
    s3_ = std::make_unique<korvan::test::MotoPeer>("s3");
    ec2_ = std::make_unique<korvan::test::MotoPeer>("ec2");
    files_ = std::make_unique<QTemporaryDir>();
    session_ = std::make_unique<ProgramSession>(s3_->endpoint(), ec2_->endpoint());
    QVERIFY(session_->valid());
    session_->storeAccounts({{"Production", korvan::test::kTestAccessKeyId, korvan::test::kTestSecretAccessKey},
                             {"Backup", korvan::test::kTestAccessKeyId, korvan::test::kTestSecretAccessKey}});
    QVERIFY(session_->start());
    for (KorvanWindow* window : ProgramSession::windows())
        window->hide();
    account_ = ProgramSession::accountNode(ProgramSession::windows().first(), "Production")->recordId;
    QCOMPARE(korvan_create_bucket("browse", KorvanLocationUS, account_, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(bucketId(account_, "browse") != 0, kBound);
    // The listing the start-up began may end after the one that followed
    // the creation, and take the bucket's record away for a moment.
    waitIdle();
    // The id is kept from this second look, after the listings have ended, and not from the first,
    // whose record may since have gone.
    QTRY_VERIFY_WITH_TIMEOUT((bucket_ = bucketId(account_, "browse")) != 0, kBound);
    waitIdle();
    root_ = rootFolderId(bucket_);
    QVERIFY(root_);
}

void BrowsedBucket::stopBrowsing() {
    // Also runs after a startBrowsing() that failed early, when there may be no session yet. The
    // boxes are logged first because the presenter goes with the session.
    if (session_) {
        for (const RecordedBox& box : session_->presenter()->boxes)
            qInfo("box: %s", qPrintable(box.text));
    }
    // The program goes first, while the files and peers it may still be using exist.
    session_.reset();
    files_.reset();
    s3_.reset();
    ec2_.reset();
}

void BrowsedBucket::waitIdle() {
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
}

void BrowsedBucket::uploadInto(uint folder, const QStringList& paths) {
    // Owns the UTF-8 bytes that pointers refers to, so it has to live until the upload call has
    // returned.
    std::vector<QByteArray> names;
    std::vector<const char*> pointers;
    for (const QString& path : paths)
        names.push_back(path.toUtf8());
    for (const QByteArray& name : names)
        pointers.push_back(name.constData());
    QCOMPARE(korvan_upload_files(pointers.data(), pointers.size(), nullptr, 0, 0, folder, nullptr),
             0);
    waitIdle();
}

void BrowsedBucket::fillBucket(bool docs) {
    QVERIFY(writeFile(files_->filePath("a/b/c.txt"), 3));
    QVERIFY(writeFile(files_->filePath("a/d.txt"), 1024));
    QVERIFY(writeFile(files_->filePath("top.txt"), 0));
    // Only the top entries are passed; folder a brings c.txt and d.txt along. This gives the two
    // rows showFilled() waits for, whereas docs adds a third that it does not expect.
    QStringList paths = {files_->filePath("a"), files_->filePath("top.txt")};
    if (docs) {
        QVERIFY(writeFile(files_->filePath("docs/keep.txt"), 4));
        paths << files_->filePath("docs");
    }
    uploadInto(root_, paths);
}

void BrowsedBucket::expand(QTreeWidget* tree, QTreeWidgetItem* folder, int rows) {
    QVERIFY(folder);
    tree->expandItem(folder);
    // The count alone is not enough: with one row expected, the loading placeholder would already
    // satisfy it.
    QTRY_VERIFY_WITH_TIMEOUT(names(tree, folder).size() == rows && !names(tree, folder).contains("*"),
                             kBound);
}

void BrowsedBucket::showFilled(BucketViewer* page) {
    page->resize(700, 600);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page, kBound));
    QTRY_COMPARE_WITH_TIMEOUT(names(treeOf(page)), QStringList({"a", "top.txt"}), kBound);
}

std::unique_ptr<BucketViewer> BrowsedBucket::openFilled() {
    fillBucket();
    // A failed check inside fillBucket() has only left that method, so it must be noticed here
    // before a page is opened on a half-filled bucket.
    if (QTest::currentTestFailed())
        return nullptr;
    auto page = std::make_unique<BucketViewer>(nullptr, bucket_, root_);
    showFilled(page.get());
    if (QTest::currentTestFailed())
        return nullptr;
    return page;
}

// Questions are included, unlike in removed_account::warningsShown(). Needs a session that has not
// been stopped.
QStringList BrowsedBucket::storageBoxes() const {
    QStringList texts;
    for (const RecordedBox& box : session_->presenter()->boxes)
        texts << box.text;
    return texts;
}

} // namespace storage_pages
