// The object browser of one bucket: its folders as a tree listed lazily,
// one folder at a time when it is first expanded, objects with their dates
// and sizes; uploads of files dropped onto a folder, downloads, deletion
// and re-listing of the selection; the listing delimiter kept per bucket;
// the access policy and the metadata of the selection below the tree.
#ifndef KORVAN_STORAGE_BUCKET_VIEWER_H
#define KORVAN_STORAGE_BUCKET_VIEWER_H

#include "asked_targets.h"
#include "object_tree.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <memory>

class AcpWidget;
class KorvanTreeWidgetItem;
class QAction;
class QTreeWidgetItem;
class Ui_BucketViewerClass;

class BucketViewer : public QWidget {
    Q_OBJECT

  public:
    // rootPrefixId is the bucket's root folder record, whose children are
    // the top-level rows; reading it starts its listing when it was never
    // listed.
    BucketViewer(QWidget* parent, uint bucketId, uint rootPrefixId);
    ~BucketViewer() override;

  private slots:
    void itemDidExpand(QTreeWidgetItem* item);
    void itemDidCollapse(QTreeWidgetItem* item);
    void updateAnimation();
    // The tree's context menu (not QWidget's event handler).
    void contextMenuEvent(QPoint pos);
    void deleteObjects();
    void downloadObjects();
    void refreshObjects();
    void uploadFiles(QStringList paths, KorvanTreeWidgetItem* dropTarget);
    void objectListListingChanged(uint parentPrefix, void* userdata);
    void objectListListingFinished(uint parentPrefix, void* userdata);
    void objectListListingStarted(uint parentPrefix, void* userdata);
    void objectRemoved(uint number, void* userdata);
    void objectListCancelled(uint number, void* userdata);
    void metaListChanged(uint objectID, void* userdata);
    void selectionDidChange();
    void setDelimiter();
    void updateBucketInfo();

  private:
    using QWidget::contextMenuEvent;

    void listPrefix(uint prefixId);
    // Empties the access-control editor when a row it shows is gone.
    void forgetGoneTargets();
    // The record ids of the selected rows, placeholders left out, in the
    // order the tree gives its selection.
    QVector<uint> selectedIds() const;
    // Puts the combo box on delimiter without running setDelimiter.
    void showDelimiter(const QString& delimiter);
    // The bucket is gone from the store: nothing of it is shown or asked for.
    void bucketVanished();
    // What a command asks about: the bucket of its account, and the rows
    // of ids.
    AskedTargets askedAbout(const QVector<uint>& ids) const;

    std::unique_ptr<Ui_BucketViewerClass> ui_;
    uint bucketId;
    uint rootPrefixId;
    // The account that holds the bucket; 0 until the bucket was found.
    uint accountId_ = 0;
    QString delimiter;
    QString bucketName;
    QTimer animationTimer;
    std::unique_ptr<ObjectTree> rows_; // made once the form has its tree
    // Folders whose listing has started and not yet finished.
    QSet<uint> busyPrefixes;
    // Folders whose listing this page cancelled when they were collapsed;
    // the library lists them again only when asked to explicitly.
    QSet<uint> cancelledPrefixes_;
    QAction* deleteAction = nullptr;
    QAction* downloadAction = nullptr;
    QAction* refreshAction = nullptr;
    AcpWidget* acpWidget = nullptr;
    bool vanished_ = false;
    // The combo box is being moved to the delimiter in force.
    bool showingDelimiter_ = false;
};

#endif
