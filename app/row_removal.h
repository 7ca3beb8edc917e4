// What the removal of rows does to a view's selection: the rows that go take
// their selection and the current row with them, and no other row is
// selected or made current in their stead.
//
// Left alone, Qt hands the selection of a removed current row to a
// neighbour in a single-selection view, so that a second press of the
// Remove that took a row removes one the user never chose; and it shrinks a
// larger selection one removed row at a time, each step a selection change
// that the page answers with reads of the rows left, which may be going
// too. Released first, the rows that go leave the selection in one change
// while they are still there; the selected rows that stay stay selected.
//
//     RowRemoval::remove(rules, rules->selectedItems().first()); // a Remove
//     ...
//     RowRemoval::removeUnmarked(tree);                          // a sweep
//
// GUI thread only.
#ifndef KORVAN_APP_ROW_REMOVAL_H
#define KORVAN_APP_ROW_REMOVAL_H

#include <functional>

class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

class RowRemoval {
  public:
    // Whether the row goes; the rows below it go with it.
    using Going = std::function<bool(const QTreeWidgetItem*)>;

    // Call before the rows go: the selected rows that go leave the
    // selection in one change, and the current row stops being current if
    // it goes. Nothing changes when neither goes.
    static void release(QTreeWidget* tree, const Going& going);
    // The row goes from the tree and is deleted with the rows below it.
    static void remove(QTreeWidget* tree, QTreeWidgetItem* row);
    // The sweep of a merged list: every top-level row whose seen mark is
    // clear goes (KorvanUtils::removeUnmarkedTopLevelItems).
    static void removeUnmarked(QTreeWidget* tree);
    // A top-level KorvanTreeWidgetItem whose seen mark is clear.
    static bool unmarkedTopLevel(const QTreeWidgetItem* row);

    // The table's row goes.
    static void removeRow(QTableWidget* table, int row);
};

#endif
