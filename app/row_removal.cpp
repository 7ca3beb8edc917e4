/*
 * Takes the rows that go out of a view's selection and current row before the model removes them.
 * Each removal hands releaseRows() a test for its rows; that function walks the selection, gathers
 * the rows that leave, unsets the current index and deselects them in one call. Trees and tables
 * share this path and differ only in the test. The release has to come first, because the gathered
 * indexes hold only while the rows still stand.
 */
#include "row_removal.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"

#include <QAbstractItemView>
#include <QItemSelection>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using GoingIndex = std::function<bool(const QModelIndex&)>;

// Climbs from the index to its top-level ancestor, so a test that matches only a parent also
// covers the rows below it.
bool goesWith(QModelIndex index, const GoingIndex& going) {
    for (; index.isValid(); index = index.parent()) {
        if (going(index))
            return true;
    }
    return false;
}

// The rows (column 0) as few ranges as possible: one per run of adjacent
// rows under one parent.
QItemSelection asRanges(std::vector<QModelIndex> rows) {
    // Groups siblings, then orders them by row. Top-level rows get parent key 0, and the + 1 keeps
    // a parent whose id is 0 apart from them.
    const auto key = [](const QModelIndex& index) {
        const QModelIndex parent = index.parent();
        return std::make_pair(parent.isValid() ? parent.internalId() + 1 : 0, index.row());
    };
    std::sort(rows.begin(), rows.end(),
              [&key](const QModelIndex& a, const QModelIndex& b) { return key(a) < key(b); });
    QItemSelection ranges;
    // Equal rows count as adjacent, because a selection made of several column ranges yields a row
    // more than once: rows 2, 3, 3, 4, 7 become the ranges 2-4 and 7-7.
    for (size_t first = 0; first < rows.size();) {
        size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1].parent() == rows[first].parent() &&
               rows[last + 1].row() <= rows[last].row() + 1)
            ++last;
        ranges.select(rows[first], rows[last]);
        first = last + 1;
    }
    return ranges;
}

void releaseRows(QAbstractItemView* view, const GoingIndex& going) {
    QItemSelectionModel* selection = view->selectionModel();
    if (!selection)
        return;
    std::vector<QModelIndex> leaving;
    bool anyStays = false;
    for (const QItemSelectionRange& range : selection->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QModelIndex index = range.model()->index(row, 0, range.parent());
            if (goesWith(index, going))
                leaving.push_back(index);
            else
                anyStays = true;
        }
    }
    const QModelIndex current = selection->currentIndex();
    // Qt would move the current row to a neighbour (and select it in a
    // single-selection view).
    if (current.isValid() && goesWith(current, going))
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    if (leaving.empty())
        return;
    // Otherwise the Rows flag widens the column 0 indexes to whole rows.
    if (!anyStays)
        selection->clearSelection();
    else
        selection->select(asRanges(std::move(leaving)),
                          QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

} // namespace

void RowRemoval::release(QTreeWidget* tree, const Going& going) {
    releaseRows(tree, [tree, &going](const QModelIndex& index) {
        return going(tree->itemFromIndex(index));
    });
}

void RowRemoval::remove(QTreeWidget* tree, QTreeWidgetItem* row) {
    release(tree, [row](const QTreeWidgetItem* item) { return item == row; });
    tree->removeItemWidget(row, 0);
    // Out of the tree before it dies: Qt would otherwise emit selection
    // signals from inside the row's destructor.
    (row->parent() ? row->parent() : tree->invisibleRootItem())->removeChild(row);
    // removeChild() only detaches the row, which leaves it and its children to be deleted here.
    delete row;
}

bool RowRemoval::unmarkedTopLevel(const QTreeWidgetItem* row) {
    const auto* item = dynamic_cast<const KorvanTreeWidgetItem*>(row);
    return item && !item->parent() && !item->seen;
}

void RowRemoval::removeUnmarked(QTreeWidget* tree) {
    release(tree, unmarkedTopLevel);
    KorvanUtils::removeUnmarkedTopLevelItems(tree);
}

void RowRemoval::removeRow(QTableWidget* table, int row) {
    releaseRows(table, [row](const QModelIndex& index) { return index.row() == row; });
    table->removeRow(row);
}
