#include "object_tree.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "row_removal.h"
#include "row_order.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr int kPhaseCount = 12;
qint64 turnNs = ObjectTree::kTurnNs;
constexpr Qt::ItemFlags kRowFlags = Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;

} // namespace

namespace {

// Every row of the tree: folders, objects and placeholders.
class TreeRow : public KorvanTreeWidgetItem {
  public:
    explicit TreeRow(int type) : KorvanTreeWidgetItem(type) {}

    // lessThan for the rows of this tree, without making texts: only
    // objects have a date or a size, and an object always shows its size
    // and shows a date when it has one.
    bool sortsBefore(const QTreeWidgetItem& item, int column) const override {
        const auto& other = static_cast<const TreeRow&>(item);
        if (column == 1 || column == 2) {
            if (type() == KorvanItemObject)
                return column == 1 ? lastModified < other.lastModified : size < other.size;
            return other.type() == KorvanItemObject && (column == 2 || other.hasDate);
        }
        if (column != 0)
            return false;
        return byNameRank ? nameRank < other.nameRank : name < other.name;
    }

    bool hasDate = false;
    QString name; // the text of column 0
    // The place of the name among its siblings' names, equal names alike;
    // sorting by name compares these while byNameRank is set.
    int nameRank = 0;
    static inline bool byNameRank = false;
};

// An object row writes its date and size texts when the view asks for
// them, not for every row of a large folder while it is merged.
class ObjectRow final : public TreeRow {
  public:
    ObjectRow() : TreeRow(KorvanItemObject) {}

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

    // Takes the record's date and size; a row in a view is shown (and
    // sorted) again when one changed.
    void takeValues(const KorvanRecord* record) {
        const quint64 listedSize = KorvanUtils::unsignedValue(record, KorvanAttrSize);
        korvan_time_t modified = 0;
        const bool dated =
            korvan_record_get_time(&modified, record, KorvanAttrLastModified) == KorvanErrorNone;
        if (listedSize == size && dated == hasDate && (!dated || modified == lastModified))
            return;
        size = listedSize;
        hasDate = dated;
        lastModified = dated ? modified : 0;
        emitDataChanged();
    }
};

} // namespace

ObjectTree::ObjectTree(QTreeWidget* tree) : tree_(tree) {
    for (int i = 1; i <= kPhaseCount; ++i)
        phases_.append(QIcon(QStringLiteral(":/resources/phase-%1.png").arg(i)));
    nextRows_.setInterval(0);
    QObject::connect(&nextRows_, &QTimer::timeout, &nextRows_, [this] { addNextRows(); });
    // Once the rows have stayed as they are for a moment: a stream of
    // changes ranks once.
    idleRanking_.setSingleShot(true);
    idleRanking_.setInterval(100);
    QObject::connect(&idleRanking_, &QTimer::timeout, &idleRanking_,
                     [this] { rankNamesIfIdle(); });
    // The view connects its own sort to the header when sorting is switched
    // on: this page's steps come before and after it.
    QHeaderView* header = tree_->header();
    const bool sorting = tree_->isSortingEnabled();
    tree_->setSortingEnabled(false);
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, &nextRows_,
                     [this](int column, Qt::SortOrder order) { sortStarting(column, order); });
    tree_->setSortingEnabled(sorting);
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, &nextRows_, [] {
        TreeRow::byNameRank = false;
        KorvanTreeWidgetItem::setSortingTree(nullptr);
    });
    sortedBy_ = tree_->sortColumn();
    sortedAscending_ = header->sortIndicatorOrder() == Qt::AscendingOrder;
}

void ObjectTree::sortStarting(int column, Qt::SortOrder order) {
    // Leaving the order by name, the rows are in it: their places are kept,
    // and going back to it while no row has changed compares them instead
    // of the names (a folder of 100,000 objects compares 1.7 million times).
    if (sortedBy_ == 0 && column != 0 && tree_->isSortingEnabled() && rankedAt_ != changes_)
        rankedAt_ = rankNames(tree_->invisibleRootItem(), sortedAscending_) ? changes_ : ~quint64(0);
    TreeRow::byNameRank = column == 0 && rankedAt_ == changes_;
    KorvanTreeWidgetItem::setSortingTree(tree_);
    sortedBy_ = column;
    sortedAscending_ = order == Qt::AscendingOrder;
}

bool ObjectTree::rankNames(QTreeWidgetItem* parent, bool ascending) {
    const int count = parent->childCount();
    const TreeRow* previous = nullptr;
    int rank = 0;
    for (int i = 0; i < count; ++i) {
        auto* row = static_cast<TreeRow*>(parent->child(ascending ? i : count - 1 - i));
        const int compared = previous ? QString::compare(previous->name, row->name) : 0;
        if (compared < 0)
            ++rank;
        else if (compared > 0)
            return false; // not in the order by name (a sort was still pending)
        row->nameRank = rank;
        previous = row;
        if (row->childCount() > 0 && !rankNames(row, ascending))
            return false;
    }
    return true;
}

void ObjectTree::rankWhenIdle() {
    if (pending_.empty() && sortedBy_ == 0 && rankedAt_ != changes_ &&
        itemById_.size() <= kRankedWhileIdleMost)
        idleRanking_.start();
}

void ObjectTree::rankNamesIfIdle() {
    if (!pending_.empty() || sortedBy_ != 0 || !tree_->isSortingEnabled() || rankedAt_ == changes_)
        return;
    rankedAt_ = rankNames(tree_->invisibleRootItem(), sortedAscending_) ? changes_ : ~quint64(0);
}

ObjectTree::~ObjectTree() = default;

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
    auto* placeholder = new TreeRow(KorvanItemLoading);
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
        auto* row = new TreeRow(KorvanItemFolder);
        row->setFlags(kRowFlags);
        row->recordId = record->id;
        row->setText(0, name);
        row->name = name;
        addPlaceholder(row);
        return row;
    }
    auto* row = new ObjectRow;
    row->setFlags(kRowFlags);
    row->recordId = record->id;
    row->setText(0, name);
    row->name = name;
    row->takeValues(record);
    return row;
}

void ObjectTree::forgetItem(KorvanTreeWidgetItem* row) {
    if (!pending_.empty())
        dropPending(row);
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

bool ObjectTree::merge(KorvanTreeWidgetItem* folder, std::unique_ptr<RecordCopy> records) {
    ++changes_;
    QTreeWidgetItem* parent = folder ? folder : tree_->invisibleRootItem();
    // Rows a previous merge had still to add are this copy's to add now.
    dropPending(parent);
    QVector<int> added;
    QVector<KorvanTreeWidgetItem*> kept;
    for (size_t i = 0; i < records->size(); ++i) {
        const KorvanRecord& record = (*records)[i];
        if (KorvanTreeWidgetItem* row = itemById_.value(record.id)) {
            if (row->parent() == folder) {
                kept << row;
                // A kept object may have a new date or size.
                if (row->type() == KorvanItemObject)
                    static_cast<ObjectRow*>(row)->takeValues(&record);
            }
            continue;
        }
        added << int(i);
    }
    const int before = parent->childCount();
    // Every row there kept its record, and there is no placeholder: nothing
    // to sweep (a re-listing of an unchanged folder ends here).
    const bool sweeping = kept.size() != before;
    // A large folder's sweep takes a turn of its own, and its new rows wait
    // for it.
    const bool sweepLater = sweeping && before > kSweptAtOnceMost;
    const bool later = sweepLater || added.size() > kRowsAtOnce;
    QList<QTreeWidgetItem*> now;
    if (!later) {
        for (int i : added) {
            KorvanTreeWidgetItem* row = createObjectItem(&(*records)[size_t(i)]);
            itemById_.insert(row->recordId, row);
            now << row;
        }
    }

    bool removed = false;
    if (sweeping) {
        for (KorvanTreeWidgetItem* row : kept)
            row->seen = true;
        if (!sweepLater)
            removed = sweep(parent, before, !now.isEmpty());
    }
    if (!now.isEmpty())
        parent->addChildren(now);
    if (later) {
        Pending next;
        next.parent = parent;
        next.sweepFirst = sweepLater;
        next.records = std::move(records);
        next.added = std::move(added);
        pending_.push_back(std::move(next));
        nextRows_.start();
    }
    rankWhenIdle();
    return removed;
}

bool ObjectTree::sweep(QTreeWidgetItem* parent, int before, bool dropPlaceholder) {
    // The rows that were there before and are not marked go; placeholders
    // stay unless rows come now.
    RowRemoval::release(tree_, [this, parent, dropPlaceholder](const QTreeWidgetItem* item) {
        if ((item->parent() ? item->parent() : tree_->invisibleRootItem()) != parent)
            return false;
        const auto* row = static_cast<const KorvanTreeWidgetItem*>(item);
        return row->type() == KorvanItemLoading ? dropPlaceholder : !row->seen;
    });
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
    const bool removed = !gone.isEmpty();
    if (placeholder >= 0 && dropPlaceholder) {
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
        RowOrder::removeChildren(tree_, parent, gone,
                                 [this](KorvanTreeWidgetItem* row) { forgetItem(row); });
    }
    return removed;
}

void ObjectTree::addNextRows() {
    bool removed = false;
    if (!pending_.empty() && advance(pending_.front(), &removed))
        pending_.erase(pending_.begin());
    if (pending_.empty()) {
        removedPending_.clear();
        nextRows_.stop();
        rankWhenIdle();
    }
    if (removed && removalHandler_)
        removalHandler_();
}

namespace {

// The rows are made in the order of their records' ids, which is the order
// the listing named them in, not the order of the copy: rows shown side by
// side then lie side by side in memory, and what walks them in that order
// (the view's layout, a sort, a sweep) reads memory in order.
void inIdOrder(QVector<int>& added, const RecordCopy& records) {
    std::vector<quint64> keyed;
    keyed.reserve(size_t(added.size()));
    for (int i : added)
        keyed.push_back(quint64(records[size_t(i)].id) << 32 | quint32(i));
    std::sort(keyed.begin(), keyed.end());
    for (qsizetype k = 0; k < added.size(); ++k)
        added[k] = int(quint32(keyed[size_t(k)]));
}

} // namespace

void ObjectTree::setTurnNs(qint64 ns) {
    turnNs = ns;
}

bool ObjectTree::advance(Pending& pending, bool* removed) {
    ++changes_;
    *removed = false;
    if (pending.sweepFirst) {
        // No row came to the folder since the merge: its rows are those
        // the merge marked or left unmarked.
        pending.sweepFirst = false;
        *removed = sweep(pending.parent, pending.parent->childCount(), false);
        return pending.added.isEmpty();
    }
    QElapsedTimer timer;
    timer.start();
    // A turn that already took its time still moves on by one row.
    const auto turnLeft = [&timer] { return timer.nsecsElapsed() < turnNs; };
    if (pending.made < pending.added.size()) {
        if (!pending.addedInIdOrder) {
            inIdOrder(pending.added, *pending.records);
            pending.addedInIdOrder = true;
        }
        do {
            const KorvanRecord& record = (*pending.records)[size_t(pending.added[pending.made++])];
            if (!removedPending_.contains(record.id))
                pending.rows.emplace_back(createObjectItem(&record));
        } while (pending.made < pending.added.size() && turnLeft());
        // This turn's rows sorted, then merged with those sorted before: no
        // turn sorts them all.
        const RowOrder::Order order = RowOrder::of(tree_);
        const auto before = [order](const auto& row, const auto& other) {
            return RowOrder::sortedBefore(order, row.get(), other.get());
        };
        const auto middle = pending.rows.begin() + std::ptrdiff_t(pending.sorted);
        std::stable_sort(middle, pending.rows.end(), before);
        std::inplace_merge(pending.rows.begin(), middle, pending.rows.end(), before);
        pending.sorted = pending.rows.size();
        return false;
    }
    QTreeWidgetItem* parent = pending.parent;
    if (pending.placed == 0) {
        for (int i = parent->childCount() - 1; i >= 0; --i) {
            auto* row = static_cast<KorvanTreeWidgetItem*>(parent->child(i));
            if (row->type() == KorvanItemLoading) {
                forgetItem(row);
                delete parent->takeChild(i);
            }
        }
    }
    while (pending.placed < pending.rows.size()) {
        std::unique_ptr<KorvanTreeWidgetItem>& row = pending.rows[pending.placed++];
        if (removedPending_.contains(row->recordId) || itemById_.contains(row->recordId)) {
            deleteUnplaced(std::move(row));
        } else {
            itemById_.insert(row->recordId, row.get());
            RowOrder::insertSorted(tree_, parent, row.release());
        }
        if (!turnLeft())
            break;
    }
    return pending.placed == pending.rows.size();
}

void ObjectTree::dropPending(const QTreeWidgetItem* parent) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->parent == parent) {
            // The marks of a sweep that never came would keep rows the
            // next merge did not list.
            if (it->sweepFirst) {
                for (int i = 0; i < parent->childCount(); ++i)
                    static_cast<KorvanTreeWidgetItem*>(parent->child(i))->seen = false;
            }
            for (size_t i = it->placed; i < it->rows.size(); ++i)
                deleteUnplaced(std::move(it->rows[i]));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    if (pending_.empty()) {
        removedPending_.clear();
        nextRows_.stop();
    }
}

void ObjectTree::deleteUnplaced(std::unique_ptr<KorvanTreeWidgetItem> row) {
    for (int i = 0; i < row->childCount(); ++i) {
        auto* child = static_cast<KorvanTreeWidgetItem*>(row->child(i));
        loadingItems_.remove(child);
        shownLoadingItems_.remove(child);
    }
}

void ObjectTree::removeRow(uint recordId) {
    ++changes_;
    KorvanTreeWidgetItem* row = itemById_.value(recordId);
    if (!row) {
        if (!pending_.empty())
            removedPending_.insert(recordId);
        return;
    }
    forgetItem(row);
    RowRemoval::remove(tree_, row);
    rankWhenIdle();
}

void ObjectTree::resetFolder(KorvanTreeWidgetItem* folder) {
    ++changes_;
    dropPending(folder);
    RowRemoval::release(tree_,
                        [folder](const QTreeWidgetItem* row) { return row->parent() == folder; });
    const QList<QTreeWidgetItem*> rows = folder->takeChildren();
    for (QTreeWidgetItem* row : rows) {
        forgetItem(static_cast<KorvanTreeWidgetItem*>(row));
        delete row;
    }
    addPlaceholder(folder);
    rankWhenIdle();
}

void ObjectTree::ensurePlaceholder(KorvanTreeWidgetItem* folder) {
    ++changes_;
    if (folder->type() == KorvanItemFolder && folder->childCount() == 0)
        addPlaceholder(folder);
    rankWhenIdle();
}

void ObjectTree::clear() {
    ++changes_;
    pending_.clear();
    removedPending_.clear();
    nextRows_.stop();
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
