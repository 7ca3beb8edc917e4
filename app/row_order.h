// Rows among siblings that a tree keeps sorted: a new row put where the
// view's own sort would put it, and many rows taken out of a long list at
// once. Both leave the other rows' order, selection, current row and
// expansion as they were, and neither makes the view sort the whole list.
// GUI thread only.
#ifndef KORVAN_APP_ROW_ORDER_H
#define KORVAN_APP_ROW_ORDER_H

#include <QVector>

#include <functional>

class KorvanTreeWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

namespace RowOrder {

// The tree's sort column and order at the time it was read.
struct Order {
    int column = 0;
    bool ascending = true;
};
Order of(const QTreeWidget* tree);
// Whether the view's sort puts row before other.
bool sortedBefore(Order order, const KorvanTreeWidgetItem* row, const KorvanTreeWidgetItem* other);

// Inserts row among parent's children (the tree's root item for the top
// level) after every row it does not sort before, where the view's stable
// sort leaves a row that came last; at the end when the tree does not sort.
// Returns the row's position.
int insertSorted(QTreeWidget* tree, QTreeWidgetItem* parent, KorvanTreeWidgetItem* row);

// Takes parent's children at the indexes gone (ascending) out of the tree
// and deletes them, each after forget(row). Many rows of a long list go in
// one removal: they are first sorted behind the others by rank.
void removeChildren(QTreeWidget* tree, QTreeWidgetItem* parent, const QVector<int>& gone,
                    const std::function<void(KorvanTreeWidgetItem*)>& forget);

} // namespace RowOrder

#endif
