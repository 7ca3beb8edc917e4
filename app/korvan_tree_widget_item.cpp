#include "korvan_tree_widget_item.h"

#include "page_parking.h"

#include <QTreeWidget>
#include <QVector>

KorvanTreeWidgetItem::KorvanTreeWidgetItem(int type) : QTreeWidgetItem(type) {}

KorvanTreeWidgetItem::~KorvanTreeWidgetItem() {
    // A page on screen belongs to the work area and outlives its node. One
    // that is not is parked: the node may go inside the page's own modal
    // loop, and the page is deleted once that loop has ended.
    if (page_ && !page_->parent())
        PageParking::park(page_.data());
}

void KorvanTreeWidgetItem::setWidget(QWidget* page) {
    page_ = page;
}

QWidget* KorvanTreeWidgetItem::widget() const {
    return page_.data();
}

void KorvanTreeWidgetItem::unmarkChildren() {
    for (int i = 0; i < childCount(); ++i) {
        if (auto* row = dynamic_cast<KorvanTreeWidgetItem*>(child(i)))
            row->seen = false;
    }
}

KorvanTreeWidgetItem* KorvanTreeWidgetItem::findChild(int type, unsigned int recordId) const {
    for (int i = 0; i < childCount(); ++i) {
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(child(i));
        if (row && row->type() == type && row->recordId == recordId)
            return row;
    }
    return nullptr;
}

QVector<KorvanTreeWidgetItem*> KorvanTreeWidgetItem::unmarkedChildren(int type) const {
    QVector<KorvanTreeWidgetItem*> unmarked;
    for (int i = 0; i < childCount(); ++i) {
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(child(i));
        if (row && !row->seen && (type == 0 || row->type() == type))
            unmarked.append(row);
    }
    return unmarked;
}

void KorvanTreeWidgetItem::removeUnmarkedChildren(int type) {
    const QVector<KorvanTreeWidgetItem*> unmarked = unmarkedChildren(type);
    // Taken out first: the tree's selection signals then never see a row
    // that is half destroyed.
    for (KorvanTreeWidgetItem* row : unmarked) {
        removeChild(row);
        delete row;
    }
}

void KorvanTreeWidgetItem::setData(int column, int role, const QVariant& value) {
    QTreeWidgetItem::setData(column, role, value);
    if (column < 0)
        return;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (texts_.size() <= column)
            texts_.resize(column + 1);
        texts_[column] = value.toString();
    } else if (role == kSortValueRole) {
        if (column >= 64)
            sortValueBeyond_ = true; // rare: data() is asked then
        else if (value.isValid())
            sortValueColumns_ |= quint64(1) << column;
        else
            sortValueColumns_ &= ~(quint64(1) << column);
    }
}

const KorvanTreeWidgetItem* KorvanTreeWidgetItem::korvanRow(const QTreeWidgetItem& other) {
    // No dynamic_cast for the types of this class: a sort asks for every
    // comparison.
    const int type = other.type();
    if (type >= KorvanItemAccount && type <= KorvanItemGroupPermission)
        return static_cast<const KorvanTreeWidgetItem*>(&other);
    return dynamic_cast<const KorvanTreeWidgetItem*>(&other);
}

bool KorvanTreeWidgetItem::hasSortValue(int column) const {
    if (column < 64)
        return sortValueColumns_ & (quint64(1) << column);
    return sortValueBeyond_ && data(column, kSortValueRole).isValid();
}

bool KorvanTreeWidgetItem::operator<(const QTreeWidgetItem& other) const {
    // Every row a RowOrder helper sorts is one of this class; the other
    // row's type is not read, only its rank.
    if (sortingByRank_)
        return rank < static_cast<const KorvanTreeWidgetItem&>(other).rank;
    const QTreeWidget* tree = treeWidget();
    if (tree && tree == sortingTree_)
        return sortsBefore(other, sortingColumn_);
    return sortsBefore(other, tree ? tree->sortColumn() : 0);
}

bool KorvanTreeWidgetItem::lessThan(const QTreeWidgetItem& other, int column) const {
    const KorvanTreeWidgetItem* row = korvanRow(other);
    const int otherType = other.type();
    if (hasSortValue(column) && (row ? row->hasSortValue(column)
                                     : other.data(column, kSortValueRole).isValid()))
        return QVariant::compare(data(column, kSortValueRole), other.data(column, kSortValueRole)) ==
               QPartialOrdering::Less;
    if (row && type() == KorvanItemObject && column == 1)
        return lastModified < row->lastModified;
    if (row && type() == KorvanItemObject && column == 2)
        return size < row->size;
    if (row && type() == KorvanItemBucket && column == 2)
        return creationTime < row->creationTime;
    if (type() == KorvanItemEC2 && otherType == KorvanItemS3)
        return false;
    if (type() == KorvanItemImages &&
        (otherType == KorvanItemGroup || otherType == KorvanItemInstance))
        return true;
    if ((type() == KorvanItemGroup || type() == KorvanItemInstance) &&
        otherType == KorvanItemImages)
        return false;
    return shownText(column) < (row ? row->shownText(column) : other.text(column));
}
