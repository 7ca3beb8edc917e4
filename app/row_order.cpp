#include "row_order.h"

#include "korvan_tree_widget_item.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace {

KorvanTreeWidgetItem* rowAt(QTreeWidgetItem* parent, int index) {
    return static_cast<KorvanTreeWidgetItem*>(parent->child(index));
}

// Whether taking the rows at the indexes gone one by one costs more than
// gathering them at the end first. A row taken from the middle moves every
// row after it down by one, a fraction of a nanosecond each; sorting the
// rows costs some hundred nanoseconds a row.
bool gatherFirst(const QTreeWidgetItem* parent, const QVector<int>& gone) {
    constexpr qint64 kMovesPerSortedRow = 1024;
    const qint64 count = parent->childCount();
    qint64 moves = 0;
    for (int j = 0; j < gone.size(); ++j)
        moves += count - gone.size() + j - gone[j];
    return moves > kMovesPerSortedRow * count;
}

// The rows that go are sorted behind the others, whose order and view
// state (selection, expansion, current row) the sort keeps, and are then
// taken from the end, where taking moves nothing. False when the rows
// could not be gathered; none was taken then.
bool takeGathered(QTreeWidget* tree, QTreeWidgetItem* parent, const QVector<int>& gone,
                  const std::function<void(KorvanTreeWidgetItem*)>& forget) {
    const int count = parent->childCount();
    for (int i = 0; i < count; ++i)
        rowAt(parent, i)->rank = i;
    for (int j = 0; j < gone.size(); ++j)
        rowAt(parent, gone[j])->rank = count + j;
    KorvanTreeWidgetItem::setSortingByRank(true);
    parent->sortChildren(0, Qt::AscendingOrder);
    KorvanTreeWidgetItem::setSortingByRank(false);
    const int first = count - int(gone.size());
    // A model in the middle of a change does not sort.
    for (int i = first; i < count; ++i) {
        if (rowAt(parent, i)->rank < count)
            return false;
    }
    for (int i = first; i < count; ++i)
        forget(rowAt(parent, i));
    const QModelIndex index =
        parent == tree->invisibleRootItem() ? QModelIndex() : tree->indexFromItem(parent);
    tree->model()->removeRows(first, int(gone.size()), index);
    return true;
}

} // namespace

namespace RowOrder {

Order of(const QTreeWidget* tree) {
    return Order{tree->sortColumn(), tree->header()->sortIndicatorOrder() == Qt::AscendingOrder};
}

bool sortedBefore(Order order, const KorvanTreeWidgetItem* row, const KorvanTreeWidgetItem* other) {
    // The comparisons of the view's own sort.
    if (order.ascending)
        return row->sortsBefore(*other, order.column);
    return other->sortsBefore(*row, order.column);
}

int insertSorted(QTreeWidget* tree, QTreeWidgetItem* parent, KorvanTreeWidgetItem* row) {
    if (!tree->isSortingEnabled()) {
        parent->addChild(row);
        return parent->childCount() - 1;
    }
    // Mostly after them all: rows mostly come sorted.
    const Order order = of(tree);
    int end = parent->childCount();
    int start = end > 0 && sortedBefore(order, row, rowAt(parent, end - 1)) ? 0 : end;
    while (start < end) {
        const int middle = (start + end) / 2;
        if (sortedBefore(order, row, rowAt(parent, middle)))
            end = middle;
        else
            start = middle + 1;
    }
    {
        // Qt reports a change of the selection for a row inserted before a
        // selected one, though nothing was selected or deselected: a page
        // would read its selection's details again, losing edits of them.
        const QSignalBlocker unchanged(tree);
        parent->insertChild(start, row);
    }
    // The row is in its place: the sort of the whole tree the view plans
    // for an insertion would change nothing (and reading a child would run
    // it at once).
    tree->model()->sort(-1);
    return start;
}

void removeChildren(QTreeWidget* tree, QTreeWidgetItem* parent, const QVector<int>& gone,
                    const std::function<void(KorvanTreeWidgetItem*)>& forget) {
    if (gone.isEmpty())
        return;
    if (gatherFirst(parent, gone) && takeGathered(tree, parent, gone, forget))
        return;
    // From the last, so that the indexes still ahead stay valid.
    for (int j = gone.size() - 1; j >= 0; --j) {
        auto* row = static_cast<KorvanTreeWidgetItem*>(parent->takeChild(gone[j]));
        forget(row);
        delete row;
    }
}

} // namespace RowOrder
