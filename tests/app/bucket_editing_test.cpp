// The bucket browser's access-control editor and commands as the user
// moves the selection: a save of a folder's objects runs to its end
// whatever is listed or selected meanwhile, the editor empties only when a
// row it shows goes, the context menu acts on what is pointed at, and a
// deletion says nothing false.
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/removed_account.h"
#include "support/storage_pages.h"
#include "support/test_process.h"
#include "support/waits.h"

#include "peers/moto_peer.h"

#include "korvan_tree_widget_item.h"
#include "message_center.h"
#include "startup.h"
#include "storage/acp_requests.h"
#include "storage/acp_widget.h"
#include "storage/bucket_viewer.h"
#include "storage/lister_tree_widget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <signal.h>

using namespace storage_pages;

namespace {

// Runs the bucket page against the local storage peer and checks that listings, selections,
// deletions and an account's removal leave its access-control editor consistent. Tests open a
// BucketViewer on the bucket's root folder, select rows in the tree and read the AcpWidget that
// follows the selection. waitIdle separates the steps, except where a step is meant to overlap a
// running save. The folder test compares what the editor shows with the grants held by the store's
// records, and the last test puts WatchedAcpRequests between editor and library to follow one save
// by its token.
constexpr int kBound = korvan::test::kWaitBound;

// The library's own calls, watched: the save's token, whether the editor
// was told that the save ended, and the readings it asked for afterwards.
class WatchedAcpRequests : public AcpRequests {
  public:
    // The userdata of the latest save, which is the token that running is later asked about. It is
    // null until a save is sent, which keeps earlier readings out of the count.
    void* save = nullptr;
    bool saveSeenEnded = false;
    int readsAfterSave = 0;

    int setObjectsAcp(const KorvanACLItem* items, size_t itemCount, const uint32_t* ids,
                      size_t idCount, void* userdata) override {
        // Noted before the call is passed on, so a question about this token that comes while the
        // save is being started already matches.
        save = userdata;
        return AcpRequests::setObjectsAcp(items, itemCount, ids, idCount, userdata);
    }
    int getObjectsAcp(const uint32_t* ids, size_t count, void* userdata) override {
        // Counts from the moment the save is sent, not from its end, so a reading made while it
        // still runs is counted too.
        readsAfterSave += save ? 1 : 0;
        return AcpRequests::getObjectsAcp(ids, count, userdata);
    }
    bool running(const void* userdata) override {
        const bool runs = AcpRequests::running(userdata);
        // Turns true only when someone asks about the token after the save has ended. Waiting for
        // it therefore waits until the editor side has learned of the end, not merely until the
        // library is done.
        if (save && userdata == save && !runs)
            saveSeenEnded = true;
        return runs;
    }
};

} // namespace

class BucketEditingTest : public QObject, protected BrowsedBucket {
    Q_OBJECT

  private slots:
    void initTestCase() { prepareTestProcess(); setApplicationNames(); }
    void init() { startBrowsing(); }
    void cleanup() { stopBrowsing(); }

    void editorKeptByUnrelatedListings();
    void aFolderSaveOutlivesListingsAndNewSelections();
    void rightClickOnEmptySpaceClearsTheSelection();
    void anObjectDeletedWithAnUnopenedFolderSaysNothing();
    void aSaveEndedByItsAccountsRemovalReadsNothing();
};

void BucketEditingTest::editorKeptByUnrelatedListings() {
    fillBucket(true);
    // A failed check inside a helper leaves only that helper, so the test has to look for the
    // failure itself before it goes on.
    if (QTest::currentTestFailed())
        return;
    BucketViewer page(nullptr, bucket_, root_);
    QTreeWidget* tree = treeOf(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"a", "docs", "top.txt"}), kBound);
    auto* editor = page.findChild<AcpWidget*>();
    tree->setCurrentItem(rowNamed(tree, "top.txt"));
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    waitIdle();
    QVERIFY(table(editor)->rowCount() > 0);
    // An edit not yet applied.
    permissionBox(editor, 0, 2)->click();
    QVERIFY(enabled(editor, "applyPushButton"));
    // Taken after the click, so an equal table later on proves that the unsaved edit survived and
    // not just the rows.
    const QStringList edited = tableRows(editor);

    // A folder of no row of this page, and a folder that only gains rows.
    emit MessageCenter::instance()->objectListChanged(root_ + 100000, nullptr);
    expand(tree, rowNamed(tree, "docs"), 1);
    waitIdle();
    // Delivers what is still queued, so that a wrongly emptied editor would show before the
    // comparison.
    QCoreApplication::processEvents();
    QCOMPARE(tableRows(editor), edited);
    QVERIFY(enabled(editor, "applyPushButton"));
    QVERIFY2(storageBoxes().isEmpty(), qPrintable(storageBoxes().join(" | ")));
}

void BucketEditingTest::aFolderSaveOutlivesListingsAndNewSelections() {
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        // The number is padded to two digits, giving many/00.txt to many/11.txt.
        const QString path = files_->filePath(QString("many/%1.txt").arg(i, 2, 10, QChar('0')));
        QVERIFY(writeFile(path, 1));
    }
    QVERIFY(writeFile(files_->filePath("x.txt"), 1));
    QVERIFY(writeFile(files_->filePath("other.txt"), 1));
    uploadInto(root_, {files_->filePath("many"), files_->filePath("x.txt"),
                       files_->filePath("other.txt")});
    if (QTest::currentTestFailed())
        return;
    BucketViewer page(nullptr, bucket_, root_);
    QTreeWidget* tree = treeOf(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"many", "other.txt", "x.txt"}), kBound);
    KorvanTreeWidgetItem* many = rowNamed(tree, "many");
    // Copied out because the checks below need the folder's id after the listing around its row
    // has changed.
    const uint manyId = many->recordId;
    auto* editor = page.findChild<AcpWidget*>();
    tree->setCurrentItem(many);
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    waitIdle();
    const QString allUsers = QString("%1:").arg(KorvanGranteeAllUsers);
    // Counts the objects whose grant for the group has exactly these states. The result is text,
    // so a failure shows how far the save got, such as "7 of 12"; an empty folder gives "0 of 0"
    // and cannot pass for a match.
    const auto grantedEverywhere = [&](const QString& states) {
        const QMap<QString, uint> objects = objectIds(manyId);
        int granted = 0;
        for (uint id : objects)
            granted += objectGrants(id).value(allUsers) == states;
        return QString("%1 of %2").arg(granted).arg(objects.size());
    };

    // A group grant applied; an unrelated object deleted at that moment.
    whenModal([](QDialog* dialog) {
        dialog->findChild<QComboBox*>("groupComboBox")->setCurrentIndex(1);
        dialog->findChild<QAbstractButton*>("okButton")->click();
    });
    // This click opens the dialog that the whenModal above answers, so the answer has to be
    // arranged first.
    editor->findChild<QAbstractButton*>("addGroupAcpToolButton")->click();
    // The last argument picks the permission box: 1 turns the states into "1000", and 2, clicked
    // further down, makes them "1100".
    permissionBox(editor, rowOf(editor, "All Users"), 1)->click();
    editor->findChild<QAbstractButton*>("applyPushButton")->click();
    const uint x = rowNamed(tree, "x.txt")->recordId;
    // Sent right after Apply with no wait in between, so the deletion's changes reach the page
    // while the folder's save may still be under way.
    QCOMPARE(korvan_delete_objects(&x, 1, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"many", "other.txt"}), kBound);
    waitIdle();
    // The editor still shows the folder, with the reading after the save.
    QCOMPARE(editor->targets(), QVector<uint>({manyId}));
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    QVERIFY2(tableRows(editor).contains("All Users|2:|1000"),
             qPrintable(tableRows(editor).join(" | ")));
    // The folder is never expanded in this test, so its listing is asked for here;
    // grantedEverywhere then walks the twelve records.
    QCOMPARE(korvan_refresh_records(KorvanTableObjects, manyId, nullptr), 0);
    waitIdle();
    QCOMPARE(grantedEverywhere("1000"), QString("12 of 12"));

    // Write added, and the selection moved while the save runs.
    permissionBox(editor, rowOf(editor, "All Users"), 2)->click();
    editor->findChild<QAbstractButton*>("applyPushButton")->click();
    // The selection leaves the folder straight after Apply. A save tied to what is selected would
    // stop short, and the count below would be under 12.
    tree->setCurrentItem(rowNamed(tree, "other.txt"));
    waitIdle();
    QCOMPARE(grantedEverywhere("1100"), QString("12 of 12"));
    // Back on the folder: its policy as the save left it.
    tree->setCurrentItem(rowNamed(tree, "many"));
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    QVERIFY2(tableRows(editor).contains("All Users|2:|1100"),
             qPrintable(tableRows(editor).join(" | ")));

    // A removed row the editor shows empties it.
    const uint other = rowNamed(tree, "other.txt")->recordId;
    tree->setCurrentItem(rowNamed(tree, "other.txt"));
    QCOMPARE(editor->targets(), QVector<uint>({other}));
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    waitIdle();
    QCOMPARE(korvan_delete_objects(&other, 1, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"many"}), kBound);
    // Unlike the deletion of x.txt, which the editor did not show, this one removes the editor's
    // own target, so no target may be left.
    QCOMPARE(editor->targets(), QVector<uint>());
    waitIdle();
    QVERIFY2(storageBoxes().isEmpty(), qPrintable(storageBoxes().join(" | ")));
}

void BucketEditingTest::rightClickOnEmptySpaceClearsTheSelection() {
    std::unique_ptr<BucketViewer> page = openFilled();
    if (!page)
        return;
    ListerTreeWidget* tree = treeOf(page.get());
    KorvanTreeWidgetItem* top = rowNamed(tree, "top.txt");

    // Each menu is closed once it shows.
    const auto menuAt = [&](const QPoint& point) {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer] {
            QWidget* menu = QApplication::activePopupWidget();
            if (!menu || !menu->isVisible())
                return;
            // Stopped before the menu is closed, so that a further tick cannot act on another
            // popup.
            timer->stop();
            timer->deleteLater();
            menu->close();
        });
        // Has to run before the menu is asked for, since the selection is checked as soon as the
        // call below returns.
        timer->start();
        // Called by name through the meta-object with a position in place of an event;
        // invokeMethod returns false if no such method takes a QPoint.
        QVERIFY(QMetaObject::invokeMethod(page.get(), "contextMenuEvent", Q_ARG(QPoint, point)));
    };
    tree->setCurrentItem(top);
    menuAt(centreOf(tree, top));
    // Pointing at the selected row keeps it selected, so the empty selection after the next menu
    // is the work of the empty space.
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({top}));
    menuAt(emptySpace(tree));
    QVERIFY(tree->selectedItems().isEmpty());
    QCOMPARE(page->findChild<AcpWidget*>()->targets(), QVector<uint>());
}

void BucketEditingTest::anObjectDeletedWithAnUnopenedFolderSaysNothing() {
    QVERIFY(writeFile(files_->filePath("single.bin"), 5));
    QVERIFY(writeFile(files_->filePath("updir/inner.txt"), 5));
    uploadInto(root_, {files_->filePath("single.bin"), files_->filePath("updir")});
    if (QTest::currentTestFailed())
        return;
    BucketViewer page(nullptr, bucket_, root_);
    QTreeWidget* tree = treeOf(&page);
    QTRY_COMPARE_WITH_TIMEOUT(names(tree), QStringList({"single.bin", "updir"}), kBound);
    waitIdle();
    // setCurrentItem selects the object alone and setSelected adds the folder, so one deletion
    // covers both an object and a folder whose contents the page has not listed.
    tree->setCurrentItem(rowNamed(tree, "single.bin"));
    rowNamed(tree, "updir")->setSelected(true);
    session_->presenter()->answers = {true};
    action(&page, "deleteAction")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(names(tree).isEmpty(), kBound);
    waitIdle();
    // Listed again from the service, so the empty result speaks for the bucket and not only for
    // the rows of the tree.
    QCOMPARE(korvan_refresh_records(KorvanTableObjects, root_, nullptr), 0);
    waitIdle();
    QCOMPARE(keysIn(root_), QStringList());
    // The question is the only box allowed; a report about a key already gone would make the list
    // longer.
    QCOMPARE(storageBoxes(), QStringList({"Are you sure you want to delete the selected items?"}));
}

// A folder's policy applied, then the account removed while the page's
// download chooser is open: the removal cancels the save, which had no
// answer yet from the service (stopped meanwhile); the ended save reads
// nothing of the folder that went with the account.
void BucketEditingTest::aSaveEndedByItsAccountsRemovalReadsNothing() {
    std::unique_ptr<BucketViewer> page = openFilled();
    if (!page)
        return;
    ListerTreeWidget* tree = treeOf(page.get());
    KorvanTreeWidgetItem* folder = rowNamed(tree, "a");
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centreOf(tree, folder));
    auto* editor = page->findChild<AcpWidget*>();
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    waitIdle();
    auto owned = std::make_unique<WatchedAcpRequests>();
    // setCurrent takes over the ownership; this plain pointer serves to read the counters while
    // the object is installed.
    WatchedAcpRequests* requests = owned.get();
    AcpRequests::setCurrent(std::move(owned));

    QCheckBox* write = permissionBox(editor, 0, 2);
    // The box's indicator sits at its left.
    QTest::mouseClick(write, Qt::LeftButton, {}, QPoint(6, write->height() / 2));
    QVERIFY(enabled(editor, "applyPushButton"));
    QTest::mouseClick(editor->findChild<QAbstractButton*>("applyPushButton"), Qt::LeftButton);
    // The token is there as soon as the click returns, so the save has been handed to the library
    // before the peer is halted.
    QVERIFY(requests->save);
    const pid_t peer = s3_->process().pid();
    // A stopped process answers nothing, which keeps the save open until the account's removal
    // cancels it.
    QCOMPARE(::kill(peer, SIGSTOP), 0);
    QTemporaryDir into;
    session_->presenter()->modal = true;
    // Arranged before the menu opens the chooser; the shared flag is read once the command has
    // returned.
    std::shared_ptr<bool> answered =
        removed_account::whileModal(account_, [&into](QDialog* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            QVERIFY(chooser);
            chooser->selectFile(into.path());
            dialog->accept();
        });
    removed_account::chooseFromMenu(tree, centreOf(tree, folder), "&Download");
    // The peer has to run again before waitIdle, or work that still needs its answer could not
    // finish.
    QCOMPARE(::kill(peer, SIGCONT), 0);
    QVERIFY(*answered);
    waitIdle();
    QTRY_VERIFY_WITH_TIMEOUT(requests->saveSeenEnded, kBound);
    const QStringList warnings = removed_account::warningsShown(session_->presenter());
    // Both results are copied before setCurrent(nullptr) gives up the watcher. The checks come
    // after that, because a failing one returns at once and would leave the watcher installed.
    const int reads = requests->readsAfterSave;
    AcpRequests::setCurrent(nullptr);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    QCOMPARE(reads, 0);
}

QTEST_MAIN(BucketEditingTest)
#include "bucket_editing_test.moc"
