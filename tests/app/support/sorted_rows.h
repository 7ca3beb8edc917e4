// What the tests of sorted trees share: a click on a header section as the
// user makes it, and the order that the rows' own rules
// (KorvanTreeWidgetItem::lessThan) give to a stable sort, as the view's own
// sort would order the rows.
#ifndef KORVAN_TESTS_SORTED_ROWS_H
#define KORVAN_TESTS_SORTED_ROWS_H

#include <QList>
#include <Qt>

class QTreeWidget;
class QTreeWidgetItem;

namespace sorted_rows {

// Presses and releases the left button over the middle of the section.
void clickHeader(QTreeWidget* tree, int section);
// The children of parent (null: the top level), in view order.
QList<QTreeWidgetItem*> rowsOf(QTreeWidget* tree, QTreeWidgetItem* parent = nullptr);
// The rows stably sorted by the column in the order, comparing them by
// lessThan as the view compares (the greater ones first when descending).
QList<QTreeWidgetItem*> sortedByRules(QList<QTreeWidgetItem*> rows, int column,
                                      Qt::SortOrder order);

} // namespace sorted_rows

#endif
