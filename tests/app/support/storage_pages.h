// What the tests of the storage pages share: the store's buckets and
// objects as the pages see them, the access-control editor's table read
// back as text, and answers to the modal dialogs a page opens.
#ifndef KORVAN_TESTS_STORAGE_PAGES_H
#define KORVAN_TESTS_STORAGE_PAGES_H

#include "korvan.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <QPoint>
#include <QRect>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace korvan::test {
class MotoPeer;
}
class BucketViewer;
class KorvanTreeWidgetItem;
class ListerTreeWidget;
class ProgramSession;
class QAbstractItemView;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class QCheckBox;
class QDialog;
class QTableWidget;
class QWidget;

namespace storage_pages {

// The bucket record of that name under the account, 0 when there is none.
uint bucketId(uint accountId, const QString& name);
uint rootFolderId(uint bucketId);
// The record ids of the objects (kind 1) directly in the folder, by key.
QMap<QString, uint> objectIds(uint folderId);
size_t topLevelActivities();
// Waits (bounded) until no top-level operation runs; false when some still do.
bool awaitNoActivities();

// The grants of one object, read through the library: "kind:id" -> the
// four states as digits ("1000"); empty when the read failed.
QMap<QString, QString> objectGrants(uint objectId);

// The editor's table: one "text|kind:id|states" line per row, states as
// digits (0 unchecked, 1 checked, 2 partially checked).
QStringList tableRows(QWidget* editor);
QTableWidget* table(QWidget* editor);
QCheckBox* permissionBox(QWidget* editor, int row, int column);
// The row whose grantee cell shows text, -1 when none does.
int rowOf(QWidget* editor, const QString& text);
bool enabled(QWidget* editor, const char* childName);

// Runs answer on the next modal dialog once it is open (from the event
// loop that exec() runs).
void whenModal(std::function<void(QDialog*)> answer);
// The same for the next popup menu: the entry with that text is clicked.
void whenMenu(const QString& entry);
// A mouse click on the row's centre, as the user makes it (the view must
// be on screen); with Qt::ControlModifier it adds to the selection.
void clickRow(QAbstractItemView* view, const QRect& rowRect,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void clickRow(QTreeWidget* tree, QTreeWidgetItem* row,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A right click on the row and the context menu event the window system
// sends after it.
void openContextMenu(QTreeWidget* tree, QTreeWidgetItem* row);

// The bucket browser's tree, actions and rows.
ListerTreeWidget* treeOf(QWidget* page);
QAction* action(QWidget* page, const char* name);
// The names of the rows below folder (null: the top level) in view order;
// a placeholder shows as "*".
QStringList names(QTreeWidget* tree, QTreeWidgetItem* folder = nullptr);
KorvanTreeWidgetItem* rowNamed(QTreeWidget* tree, const QString& name,
                               QTreeWidgetItem* folder = nullptr);
QPoint centreOf(QTreeWidget* tree, QTreeWidgetItem* row);
QPoint emptySpace(QTreeWidget* tree);
bool writeFile(const QString& path, qint64 size, char fill = 'x');
// Every key listed directly in the folder, folders' prefixes included.
QStringList keysIn(uint folderId);

// The program on storage and compute peers of its own with the accounts
// "Production" and "Backup", and the bucket "browse" of Production, for
// the bucket browser's suites (init and cleanup of each test).
class BrowsedBucket {
  protected:
    BrowsedBucket();
    ~BrowsedBucket();

    void startBrowsing();
    void stopBrowsing();
    // a/b/c.txt, a/d.txt and top.txt in the bucket (and docs/keep.txt),
    // uploaded through the library.
    void fillBucket(bool docs = false);
    void uploadInto(uint folder, const QStringList& paths);
    void waitIdle();
    void expand(QTreeWidget* tree, QTreeWidgetItem* folder, int rows);
    // Shows the page on screen once its top level of fillBucket is listed.
    void showFilled(BucketViewer* page);
    // fillBucket, then the bucket's page shown with it; null when a step
    // failed (the test has failed then).
    std::unique_ptr<BucketViewer> openFilled();
    // The texts of the boxes shown so far.
    QStringList storageBoxes() const;

    std::unique_ptr<korvan::test::MotoPeer> s3_;
    std::unique_ptr<korvan::test::MotoPeer> ec2_;
    std::unique_ptr<ProgramSession> session_;
    std::unique_ptr<QTemporaryDir> files_;
    uint account_ = 0;
    uint bucket_ = 0;
    uint root_ = 0;
};

} // namespace storage_pages

#endif
