#include "object_tree.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"

#include <QDateTime>
#include <QTreeWidget>

#include <algorithm>


namespace {

constexpr int kPhaseCount = 12;
constexpr Qt::ItemFlags kRowFlags = Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;

} // namespace

namespace {

// An object row writes its date and size texts when the view asks for
// them, not for every row of a large folder while it is merged.
class ObjectRow final : public KorvanTreeWidgetItem {
  public:
    ObjectRow() : KorvanTreeWidgetItem(KorvanItemObject) {}

    QVariant data(int column, int role) const override {
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && (column == 1 || column == 2))
            return shownText(column);
        return KorvanTreeWidgetItem::data(column, role);
    }

    QString shownText(int column) const override {
        if (column == 1)
            return hasDate ? KorvanUtils::dateTimeText(QDateTime::fromSecsSinceEpoch(lastModified))
                           : QString();
        if (column == 2)
            return ObjectTree::sizeText(size);
        return KorvanTreeWidgetItem::shownText(column);
    }

    bool hasDate = false;
};

} // namespace

ObjectTree::ObjectTree(QTreeWidget* tree) : tree_(tree) {
    for (int i = 1; i <= kPhaseCount; ++i)
        phases_.append(QIcon(QStringLiteral(":/resources/phase-%1.png").arg(i)));
}

QString ObjectTree::displayName(const QString& key, const QString& delimiter, bool folder) {
    if (delimiter.isEmpty())
        return key;
    const int last = key.lastIndexOf(delimiter);
    if (last < 0)
        return key;
    if (!folder || last == 0)
        return key.mid(last + delimiter.size());
    // A prefix ends with the delimiter: its name lies before the last one.
    const int previous = key.lastIndexOf(delimiter, last - 1);
    const int start = previous < 0 ? 0 : previous + delimiter.size();
    // Overlapping occurrences ("---" for "--") leave nothing between them.
    return start < last ? key.mid(start, last - start) : QString();
}

QString ObjectTree::sizeText(quint64 size) {
    static const char* const units[] = {"B ", "KB", "MB", "GB", "TB", "PB"};
    constexpr int unitCount = sizeof units / sizeof units[0];
    int unit = 0;
    while (size > 1024 && unit + 1 < unitCount) {
        size /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 ").arg(size) + QLatin1String(units[unit]);
}

KorvanTreeWidgetItem* ObjectTree::addPlaceholder(KorvanTreeWidgetItem* folder) {
    auto* placeholder = new KorvanTreeWidgetItem(KorvanItemLoading);
    placeholder->setData(0, Qt::DecorationRole, phases_[phase_]);
    folder->addChild(placeholder);
    loadingItems_.insert(placeholder);
    if (folder->isExpanded())
        shownLoadingItems_.insert(placeholder);
    return placeholder;
}

KorvanTreeWidgetItem* ObjectTree::createObjectItem(const KorvanRecord* record) {
    const bool folder = KorvanUtils::intValue(record, KorvanAttrKind) == 0;
    const QString name = displayName(KorvanUtils::stringValue(record, KorvanAttrKey), delimiter_, folder);
    if (folder) {
        auto* row = new KorvanTreeWidgetItem(KorvanItemFolder);
        row->setFlags(kRowFlags);
        row->recordId = record->id;
        row->setText(0, name);
        addPlaceholder(row);
        return row;
    }
    auto* row = new ObjectRow;
    row->setFlags(kRowFlags);
    row->recordId = record->id;
    row->setText(0, name);
    row->size = KorvanUtils::unsignedValue(record, KorvanAttrSize);
    korvan_time_t modified = 0;
    if (korvan_record_get_time(&modified, record, KorvanAttrLastModified) == KorvanErrorNone) {
        row->lastModified = modified;
        row->hasDate = true;
    }
    return row;
}

void ObjectTree::forgetItem(KorvanTreeWidgetItem* row) {
    for (int i = 0; i < row->childCount(); ++i) {
        if (auto* child = dynamic_cast<KorvanTreeWidgetItem*>(row->child(i)))
            forgetItem(child);
    }
    if (row->type() == KorvanItemLoading) {
        loadingItems_.remove(row);
        shownLoadingItems_.remove(row);
    }
    else if (itemById_.value(row->recordId) == row)
        itemById_.remove(row->recordId);
}

bool ObjectTree::merge(KorvanTreeWidgetItem* folder, const KorvanRecord* records, size_t count) {
    QList<QTreeWidgetItem*> added;
    QVector<KorvanTreeWidgetItem*> kept;
    for (size_t i = 0; i < count; ++i) {
        const KorvanRecord& record = records[i];
        if (KorvanTreeWidgetItem* row = itemById_.value(record.id)) {
            if (row->parent() == folder)
                kept << row;
            continue;
        }
        KorvanTreeWidgetItem* row = createObjectItem(&record);
        itemById_.insert(record.id, row);
        added << row;
    }

    QTreeWidgetItem* parent = folder ? folder : tree_->invisibleRootItem();
    const int before = parent->childCount();
    // Every row there kept its record, and there is no placeholder: nothing
    // to sweep (a re-listing of an unchanged folder ends here).
    if (kept.size() == before) {
        if (!added.isEmpty())
            parent->addChildren(added);
        return false;
    }
    for (KorvanTreeWidgetItem* row : kept)
        row->seen = true;

    // Sweep the rows that were there before; placeholders stay.
    QVector<int> gone;
    int placeholder = -1;
    for (int i = 0; i < before; ++i) {
        auto* row = static_cast<KorvanTreeWidgetItem*>(parent->child(i));
        if (row->type() == KorvanItemLoading)
            placeholder = i;
        else if (row->seen)
            row->seen = false;
        else
            gone << i;
    }
    if (placeholder >= 0 && !added.isEmpty()) {
        gone << placeholder;
        std::sort(gone.begin(), gone.end());
    }
    if (!gone.isEmpty() && gone.size() == before) {
        // Everything goes (a new delimiter, say): one removal, not one per row.
        for (QTreeWidgetItem* row : parent->takeChildren()) {
            forgetItem(static_cast<KorvanTreeWidgetItem*>(row));
            delete row;
        }
    } else {
        // From the last, so that the indexes still ahead stay valid.
        for (int j = gone.size() - 1; j >= 0; --j) {
            QTreeWidgetItem* row = parent->takeChild(gone[j]);
            forgetItem(static_cast<KorvanTreeWidgetItem*>(row));
            delete row;
        }
    }
    if (!added.isEmpty())
        parent->addChildren(added);
    return gone.size() > (placeholder >= 0 && !added.isEmpty() ? 1 : 0);
}

void ObjectTree::removeRow(uint recordId) {
    KorvanTreeWidgetItem* row = itemById_.value(recordId);
    if (!row)
        return;
    forgetItem(row);
    (row->parent() ? row->parent() : tree_->invisibleRootItem())->removeChild(row);
    delete row;
}

void ObjectTree::resetFolder(KorvanTreeWidgetItem* folder) {
    const QList<QTreeWidgetItem*> rows = folder->takeChildren();
    for (QTreeWidgetItem* row : rows) {
        forgetItem(static_cast<KorvanTreeWidgetItem*>(row));
        delete row;
    }
    addPlaceholder(folder);
}

void ObjectTree::ensurePlaceholder(KorvanTreeWidgetItem* folder) {
    if (folder->type() == KorvanItemFolder && folder->childCount() == 0)
        addPlaceholder(folder);
}

void ObjectTree::clear() {
    itemById_.clear();
    loadingItems_.clear();
    shownLoadingItems_.clear();
    tree_->clear();
}

void ObjectTree::folderExpanded(KorvanTreeWidgetItem* folder) {
    for (int i = 0; i < folder->childCount(); ++i) {
        auto* row = static_cast<KorvanTreeWidgetItem*>(folder->child(i));
        if (row->type() == KorvanItemLoading && loadingItems_.contains(row)) {
            row->setData(0, Qt::DecorationRole, phases_[phase_]);
            shownLoadingItems_.insert(row);
        }
    }
}

void ObjectTree::folderCollapsed(KorvanTreeWidgetItem* folder) {
    for (int i = 0; i < folder->childCount(); ++i)
        shownLoadingItems_.remove(static_cast<KorvanTreeWidgetItem*>(folder->child(i)));
}

void ObjectTree::advanceAnimation() {
    if (loadingItems_.isEmpty())
        return;
    for (KorvanTreeWidgetItem* placeholder : shownLoadingItems_)
        placeholder->setData(0, Qt::DecorationRole, phases_[phase_]);
    phase_ = (phase_ + 1) % phases_.size();
}
