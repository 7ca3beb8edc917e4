#include "lister_tree_widget.h"

#include "korvan_tree_widget_item.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QUrl>

// None of the overrides calls QTreeWidget's: its own drop handling would
// move rows or drop onto the model.

ListerTreeWidget::ListerTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setAcceptDrops(true);
}

KorvanTreeWidgetItem* ListerTreeWidget::dropTarget(const QPoint& pos) const {
    QTreeWidgetItem* row = itemAt(pos);
    if (!row)
        return nullptr;
    if (row->type() != KorvanItemFolder)
        row = row->parent();
    return row && row->type() == KorvanItemFolder ? dynamic_cast<KorvanTreeWidgetItem*>(row)
                                                  : nullptr;
}

void ListerTreeWidget::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that starts inside the program (rows of this tree included)
    // is refused over the tree.
    if (event->source())
        return;
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    fileDragActive_ = true;
}

void ListerTreeWidget::dragMoveEvent(QDragMoveEvent* event) {
    KorvanTreeWidgetItem* target = dropTarget(event->position().toPoint());
    // The target alone, in one change of the selection however many rows
    // were selected: row by row, each row would be a change the page follows.
    if (target)
        selectionModel()->select(indexFromItem(target),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        clearSelection();
    if (!event->source())
        event->acceptProposedAction();
}

void ListerTreeWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    endFileDrag();
}

void ListerTreeWidget::endFileDrag() {
    if (!fileDragActive_)
        return;
    fileDragActive_ = false;
    emit fileDragEnded();
}

void ListerTreeWidget::dropEvent(QDropEvent* event) {
    KorvanTreeWidgetItem* target = dropTarget(event->position().toPoint());
    endFileDrag();
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) {
        // Only files of this machine can be uploaded; other URLs are left out.
        QStringList paths;
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                paths << url.toLocalFile();
        }
        if (!paths.isEmpty())
            emit dropReceived(paths, target);
    }
    event->acceptProposedAction();
}
