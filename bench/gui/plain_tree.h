// Qt's own tree beside a page's: a plain QTreeWidget with the page tree's
// header, rows and texts, on screen at the same size, whose rows are the
// smallest a sort can use (one key per column). What it costs to sort,
// lay out and paint is the least Qt's item views take for that many rows,
// whatever the page does.
#ifndef KORVAN_BENCH_GUI_PLAIN_TREE_H
#define KORVAN_BENCH_GUI_PLAIN_TREE_H

#include <QHeaderView>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

namespace bench {

// The keys lie in the row itself: a comparison reads nothing else.
class KeyedRow final : public QTreeWidgetItem {
  public:
    static constexpr int kMaxColumns = 10;
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget()->sortColumn();
        return keys[column] < static_cast<const KeyedRow&>(other).keys[column];
    }
    std::array<quint64, kMaxColumns> keys{};
};

// The page tree's top-level rows copied with their texts; key(row, column,
// place) gives each row's sort key in each column, place being the row's
// place in the page's tree now. Shown, sorted as the page's tree is, with
// its uniform row heights and sizes of columns.
inline std::unique_ptr<QTreeWidget> plainCopy(
    const QTreeWidget* tree, const std::function<quint64(const QTreeWidgetItem*, int, int)>& key) {
    auto plain = std::make_unique<QTreeWidget>();
    const int columns = std::min(tree->columnCount(), KeyedRow::kMaxColumns);
    plain->setHeaderItem(tree->headerItem()->clone());
    plain->setColumnCount(columns);
    plain->setUniformRowHeights(tree->uniformRowHeights());
    plain->setRootIsDecorated(tree->rootIsDecorated());
    plain->setSelectionMode(tree->selectionMode());
    QList<QTreeWidgetItem*> rows;
    rows.reserve(tree->topLevelItemCount());
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = tree->topLevelItem(i);
        auto* copy = new KeyedRow;
        for (int column = 0; column < columns; ++column) {
            copy->setText(column, row->text(column));
            copy->keys[column] = key(row, column, i);
        }
        rows << copy;
    }
    plain->addTopLevelItems(rows);
    for (int column = 0; column < columns; ++column)
        plain->header()->resizeSection(column, tree->header()->sectionSize(column));
    plain->header()->setSortIndicator(tree->header()->sortIndicatorSection(),
                                      tree->header()->sortIndicatorOrder());
    plain->setSortingEnabled(tree->isSortingEnabled());
    plain->resize(tree->size());
    plain->show();
    return plain;
}

} // namespace bench

#endif
