/*
 * Releases the selection first and removes rows second, because afterwards Qt would already have
 * moved the current row to a neighbour.
 */
#include "unmarked_rows.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"

#include <QTreeWidget>

namespace {

bool unmarked(QTreeWidgetItem* item) {
    auto* row = dynamic_cast<KorvanTreeWidgetItem*>(item);
    // Child rows, null and items of another class never count as unmarked.
    return row && !row->parent() && !row->seen;
}

} // namespace

namespace UnmarkedRows {

void releaseSelection(QTreeWidget* tree) {
    bool leaving = unmarked(tree->currentItem());
    for (QTreeWidgetItem* item : tree->selectedItems())
        leaving = leaving || unmarked(item);
    if (leaving)
        tree->selectionModel()->clear();
}

void remove(QTreeWidget* tree) {
    releaseSelection(tree);
    KorvanUtils::removeUnmarkedTopLevelItems(tree);
}

} // namespace UnmarkedRows
