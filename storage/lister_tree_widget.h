// The bucket browser's tree of folders and objects. It takes files and
// directories dragged from outside the program: while such a drag moves it
// selects the folder the files would land in, and on the drop it hands
// their local paths and that folder to the browser. It starts nothing.
#ifndef KORVAN_STORAGE_LISTER_TREE_WIDGET_H
#define KORVAN_STORAGE_LISTER_TREE_WIDGET_H

#include <QStringList>
#include <QTreeWidget>

class KorvanTreeWidgetItem;

class ListerTreeWidget : public QTreeWidget {
    Q_OBJECT

  public:
    explicit ListerTreeWidget(QWidget* parent);

    // The folder row a drop at pos (viewport coordinates) lands in: the
    // folder under it, else the folder that holds the row under it; null
    // for the bucket's root folder.
    KorvanTreeWidgetItem* dropTarget(const QPoint& pos) const;
    // Whether a drag from outside the program is over the tree now; the
    // selection it moves is only a preview of the target.
    bool fileDragActive() const { return fileDragActive_; }

  signals:
    // paths: the local files of the drop, in the order of its URL list.
    void dropReceived(QStringList paths, KorvanTreeWidgetItem* dropTarget);
    // A drag from outside the program left the tree or was dropped: the
    // selection it left is the user's.
    void fileDragEnded();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void endFileDrag();

    bool fileDragActive_ = false;
};

#endif
