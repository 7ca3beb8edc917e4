/*
 * Clicks header sections and gives both the actual order of a tree's rows and the order their
 * lessThan() asks for, so that a test can compare the two.
 */
#include "support/sorted_rows.h"

#include "korvan_tree_widget_item.h"

#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>

namespace sorted_rows {

void clickHeader(QTreeWidget* tree, int section) {
    QHeaderView* header = tree->header();
    // In viewport coordinates, which follow horizontal scrolling: a section at 100 that is 80 wide
    // is clicked at x = 140.
    const QPoint middle(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
}

QList<QTreeWidgetItem*> rowsOf(QTreeWidget* tree, QTreeWidgetItem* parent) {
    QTreeWidgetItem* of = parent ? parent : tree->invisibleRootItem();
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < of->childCount(); ++i)
        rows << of->child(i);
    return rows;
}

QList<QTreeWidgetItem*> sortedByRules(QList<QTreeWidgetItem*> rows, int column,
                                      Qt::SortOrder order) {
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        // Swapping the operands, unlike negating the result, keeps equal rows in their given
        // order. For 2 and 1 it asks whether 1 is less than 2, so 2 goes first.
        if (order == Qt::DescendingOrder)
            std::swap(a, b);
        return static_cast<KorvanTreeWidgetItem*>(a)->lessThan(*b, column);
    });
    return rows;
}

} // namespace sorted_rows
