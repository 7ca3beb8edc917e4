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

bool KorvanTreeWidgetItem::operator<(const QTreeWidgetItem& other) const {
    const QTreeWidget* tree = treeWidget();
    const int column = tree ? tree->sortColumn() : 0;
    const auto* row = dynamic_cast<const KorvanTreeWidgetItem*>(&other);
    const int otherType = other.type();
    const QVariant value = data(column, kSortValueRole);
    const QVariant otherValue = other.data(column, kSortValueRole);
    if (value.isValid() && otherValue.isValid())
        return QVariant::compare(value, otherValue) == QPartialOrdering::Less;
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
    return text(column) < other.text(column);
}
