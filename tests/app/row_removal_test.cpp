// What the removal of rows does to the selection of a tree or a table: the
// rows that go leave the selection in one change, no other row becomes
// selected or current, and the selected rows that stay stay selected.
#include "korvan_tree_widget_item.h"
#include "row_removal.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

using Shown = QList<QStringList>;

// Five top-level rows "r0" to "r4"; r2 holds "r2.0" and "r2.1".
void fill(QTreeWidget* tree) {
    // Only the top-level rows are marked as seen here, so a later sweep takes just those whose
    // mark a test removes. The children's mark is left as the constructor set it.
    for (int i = 0; i < 5; ++i) {
        auto* row = new KorvanTreeWidgetItem(KorvanItemFolder);
        row->setText(0, QString("r%1").arg(i));
        row->seen = true;
        tree->addTopLevelItem(row);
    }
    for (int i = 0; i < 2; ++i) {
        auto* child = new KorvanTreeWidgetItem(KorvanItemObject);
        child->setText(0, QString("r2.%1").arg(i));
        tree->topLevelItem(2)->addChild(child);
    }
    tree->expandAll();
}

// Sorted by text, so that comparisons depend neither on the order of the clicks nor on the order
// in which Qt lists the selection.
QStringList selectedTexts(QTreeWidget* tree) {
    QStringList texts;
    for (QTreeWidgetItem* row : tree->selectedItems())
        texts << row->text(0);
    texts.sort();
    return texts;
}

// The recursive match reaches the children, and the exact match keeps "r2" from also finding
// "r2.0" and "r2.1". Returns null when no row bears the text.
QTreeWidgetItem* rowNamed(QTreeWidget* tree, const QString& text) {
    const QList<QTreeWidgetItem*> found =
        tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

// Each test fills widgets of its own, so no selection or mark carries over from one test to the
// next.
class RowRemovalTest : public QObject {
    Q_OBJECT

  private slots:
    void goingRowsTakeOnlyTheirOwnSelection_data();
    void goingRowsTakeOnlyTheirOwnSelection();
    void aSweepTakesTheUnmarkedRows();
    void aTableRowTakesItsSelection();
};

// The names in "staying" must be in sorted order, since they are compared with the sorted result
// of selectedTexts. The current row is the one clicked last, as long as it stays; once it goes, no
// row is current.
void RowRemovalTest::goingRowsTakeOnlyTheirOwnSelection_data() {
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QStringList>("selected"); // clicked in order, the later with Ctrl
    QTest::addColumn<QStringList>("going");    // removed in this order
    QTest::addColumn<QStringList>("staying");  // selected after
    QTest::addColumn<QString>("current");      // after; empty for none

    QTest::newRow("single: the selected row")
        << false << QStringList{"r1"} << QStringList{"r1"} << QStringList{} << QString();
    QTest::newRow("single: the last row")
        << false << QStringList{"r4"} << QStringList{"r4"} << QStringList{} << QString();
    // The selection before and after is the same here, so the release must not report any change.
    QTest::newRow("single: another row")
        << false << QStringList{"r1"} << QStringList{"r3"} << QStringList{"r1"} << QString("r1");
    // Only r2 is named as going, yet its child r2.1 holds the selection. The child goes with its
    // parent, so its selection must be released too.
    QTest::newRow("single: below a folder that goes")
        << false << QStringList{"r2.1"} << QStringList{"r2"} << QStringList{} << QString();
    QTest::newRow("extended: both selected rows, the later first")
        << true << QStringList{"r1", "r3"} << QStringList{"r3", "r1"} << QStringList{} << QString();
    QTest::newRow("extended: one of three")
        << true << QStringList{"r1", "r3", "r4"} << QStringList{"r3"} << QStringList{"r1", "r4"}
        << QString("r4");
    // r4 was clicked last and is therefore current. When it goes, neither r1 nor r3 may become
    // current in its place, though both stay selected.
    QTest::newRow("extended: the current one of three")
        << true << QStringList{"r1", "r3", "r4"} << QStringList{"r4"} << QStringList{"r1", "r3"}
        << QString();
    QTest::newRow("extended: two apart, the rest stays")
        << true << QStringList{"r0", "r1", "r3", "r4"} << QStringList{"r1", "r3"}
        << QStringList{"r0", "r4"} << QString("r4");
    // r2.0 is both selected and current, and loses both states with its parent, while r0 keeps its
    // selection without becoming current.
    QTest::newRow("extended: a folder with a selected row below it")
        << true << QStringList{"r0", "r2.0"} << QStringList{"r2"} << QStringList{"r0"} << QString();
}

void RowRemovalTest::goingRowsTakeOnlyTheirOwnSelection() {
    QFETCH(bool, extended);
    QFETCH(QStringList, selected);
    QFETCH(QStringList, going);
    QFETCH(QStringList, staying);
    QFETCH(QString, current);

    QTreeWidget tree;
    tree.setSelectionMode(extended ? QAbstractItemView::ExtendedSelection
                                   : QAbstractItemView::SingleSelection);
    fill(&tree);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // Real clicks, so that selection and current row come about as they do for a user. They need
    // the exposed window and the expanded tree, because each click lands at the centre of the
    // row's visible rectangle.
    for (int i = 0; i < selected.size(); ++i) {
        QTreeWidgetItem* row = rowNamed(&tree, selected[i]);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton,
                          i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                          tree.visualItemRect(row).center());
    }
    QStringList before = selected;
    before.sort();
    QCOMPARE(selectedTexts(&tree), before);

    // What the page sees at each selection change: the rows that stay from
    // the first change on (Qt reports the rows that move up as a change too).
    Shown seen;
    connect(&tree, &QTreeWidget::itemSelectionChanged, &tree,
            [&] { seen << selectedTexts(&tree); });
    // The pointers are looked up before anything is removed, as the release must know the whole
    // set of going rows at once.
    QList<QTreeWidgetItem*> rows;
    for (const QString& name : going)
        rows << rowNamed(&tree, name);
    // The cast only satisfies the list's element type; the row is compared by address and not
    // changed.
    RowRemoval::release(&tree, [&rows](const QTreeWidgetItem* row) {
        return rows.contains(const_cast<QTreeWidgetItem*>(row));
    });
    // Separates the changes reported by the release from those reported during the removals. With
    // r1, r3 and r4 selected and r3 going, the release reports one change, to r1 and r4; with r1
    // selected and r3 going, it reports none.
    const qsizetype released = seen.size();
    for (QTreeWidgetItem* row : rows)
        RowRemoval::remove(&tree, row);
    QCOMPARE(released, qsizetype(staying == before ? 0 : 1));
    // Covers the changes during the removals as well, so a neighbour that became selected even for
    // a moment would fail here.
    for (const QStringList& shown : seen)
        QCOMPARE(shown, staying);
    QCOMPARE(selectedTexts(&tree), staying);
    QCOMPARE(tree.currentItem() ? tree.currentItem()->text(0) : QString(), current);
}

void RowRemovalTest::aSweepTakesTheUnmarkedRows() {
    QTreeWidget tree;
    tree.setSelectionMode(QAbstractItemView::SingleSelection);
    fill(&tree);
    // In single selection mode, making a row current also selects it, so r3 is both when the sweep
    // takes it.
    tree.setCurrentItem(tree.topLevelItem(3));
    static_cast<KorvanTreeWidgetItem*>(tree.topLevelItem(3))->seen = false;
    static_cast<KorvanTreeWidgetItem*>(tree.topLevelItem(1))->seen = false;
    // Created after the row was made current, so that only the changes made by the sweep are
    // counted.
    QSignalSpy changes(&tree, &QTreeWidget::itemSelectionChanged);
    RowRemoval::removeUnmarked(&tree);
    QCOMPARE(tree.topLevelItemCount(), 3);
    // Two rows go, r1 and r3, but only r3 was selected: one change in all, not one for each row.
    QCOMPARE(changes.count(), 1);
    QVERIFY(tree.selectedItems().isEmpty());
    QVERIFY(!tree.currentItem());

    // A sweep that takes no selected row leaves the selection alone.
    tree.setCurrentItem(tree.topLevelItem(0));
    // The first sweep left r0, r2 and r4, so index 2 is now r4.
    static_cast<KorvanTreeWidgetItem*>(tree.topLevelItem(2))->seen = false;
    // Drops the change that came from making r0 current.
    changes.clear();
    RowRemoval::removeUnmarked(&tree);
    QCOMPARE(tree.topLevelItemCount(), 2);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(tree.currentItem(), tree.topLevelItem(0));
    QVERIFY(tree.topLevelItem(0)->isSelected());
}

void RowRemovalTest::aTableRowTakesItsSelection() {
    // Row indexes before the removal, except for selectedAfter, which is the index after it. In
    // the last case row 2 is selected and row 0 removed, so the selection is expected at row 1.
    const struct {
        const char* name;
        int selected;
        int removed;
        int selectedAfter; // -1: none
    } cases[] = {{"the selected row", 1, 1, -1},
                 {"the selected last row", 2, 2, -1},
                 {"another row", 2, 0, 1}};
    for (const auto& c : cases) {
        QTableWidget table(3, 2);
        table.setSelectionMode(QAbstractItemView::SingleSelection);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        for (int row = 0; row < 3; ++row)
            table.setItem(row, 0, new QTableWidgetItem(QString("g%1").arg(row)));
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier,
                          table.visualItemRect(table.item(c.selected, 0)).center());
        QSignalSpy changes(&table, &QTableWidget::itemSelectionChanged);
        RowRemoval::removeRow(&table, c.removed);
        QCOMPARE(table.rowCount(), 2);
        // Whole rows are selected, but only column 0 has items, so one selected row yields one
        // item and not two.
        const QList<QTableWidgetItem*> left = table.selectedItems();
        if (c.selectedAfter < 0) {
            QVERIFY2(left.isEmpty(), c.name);
            QVERIFY2(!table.currentIndex().isValid(), c.name);
            QCOMPARE(changes.count(), 1);
        } else {
            QVERIFY2(left.size() == 1 && left.first()->row() == c.selectedAfter, c.name);
            // The text proves that it is the same row and not merely the same position: in the
            // last case row 1 must read "g2".
            QCOMPARE(left.first()->text(), QString("g%1").arg(c.selected));
        }
    }
}

QTEST_MAIN(RowRemovalTest)
#include "row_removal_test.moc"
