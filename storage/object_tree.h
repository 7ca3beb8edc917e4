// The rows of a bucket browser's tree: folder and object rows by record id,
// the loading placeholders of folders not yet filled, and the merge of one
// folder's record copy into its rows. GUI thread only.
#ifndef KORVAN_STORAGE_OBJECT_TREE_H
#define KORVAN_STORAGE_OBJECT_TREE_H

#include "korvan.h"
#include "record_copy.h"

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class KorvanTreeWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

class ObjectTree {
  public:
    explicit ObjectTree(QTreeWidget* tree);
    ~ObjectTree();
    ObjectTree(const ObjectTree&) = delete;
    ObjectTree& operator=(const ObjectTree&) = delete;

    // The name a row shows for key: the part after the key's last delimiter
    // (a folder's prefix ends with it, so a folder shows the part before);
    // the whole key for the empty delimiter or a key without one.
    static QString displayName(const QString& key, const QString& delimiter, bool folder);
    // A byte count as "N unit", dividing by 1024 while N is above 1024:
    // "0 B ", "1024 B ", "1 KB".
    static QString sizeText(quint64 size);

    // The delimiter new rows are named with.
    void setDelimiter(const QString& delimiter) { delimiter_ = delimiter; }
    const QString& delimiter() const { return delimiter_; }

    // The folder's rows follow its records: rows of new records are added
    // (the first one replaces the folder's placeholder), rows whose record
    // is gone are removed with their subtrees, other rows keep their names
    // and show their records' dates and sizes.
    // folder null: the top-level rows (the root folder). Returns whether
    // rows were removed. Removals happen at once in a folder of up to
    // kSweptAtOnceMost rows; in a larger one they take the next turn of the
    // event loop, before any new row comes, and the removal handler is
    // called after them. Up to kRowsAtOnce new rows come at once (unless
    // removals come later), which the view then sorts. More follow in
    // later turns of the event loop, a few milliseconds' worth a turn, from
    // the copy kept until then: they are made, sorted as the view sorts,
    // and put in their places, so that the view never sorts the whole
    // folder again. The first one replaces the placeholder. Another merge of
    // the folder, or the folder's removal or reset, drops the rows to come.
    bool merge(KorvanTreeWidgetItem* folder, std::unique_ptr<RecordCopy> records);
    static constexpr int kRowsAtOnce = 2000;
    static constexpr int kSweptAtOnceMost = 32768;
    static constexpr int kRankedWhileIdleMost = 262144;
    // The work of a later turn, about a frame's worth; each turn makes or
    // places at least one row however long it took (tests make it short).
    static constexpr qint64 kTurnNs = 8 * 1000 * 1000;
    static void setTurnNs(qint64 ns);
    // Called after a later turn removed rows.
    void setRemovalHandler(std::function<void()> handler) { removalHandler_ = std::move(handler); }
    // Some merge still has rows to add in later turns.
    bool adding() const { return !pending_.empty(); }

    KorvanTreeWidgetItem* row(uint recordId) const { return itemById_.value(recordId); }
    // Removes the row with its subtree; nothing for an id without a row.
    void removeRow(uint recordId);
    // The row's rows below it give way to a new placeholder: the folder
    // counts as not listed again.
    void resetFolder(KorvanTreeWidgetItem* folder);
    // Adds a placeholder to a folder row that has no child at all.
    void ensurePlaceholder(KorvanTreeWidgetItem* folder);
    // Every row goes.
    void clear();

    const QSet<KorvanTreeWidgetItem*>& loadingItems() const { return loadingItems_; }
    // The placeholder of an expanded folder is on screen and animated; the
    // others are not drawn and are left alone (a folder of 100,000 folders
    // would otherwise change 100,000 rows every 50 ms, each change sorting).
    void folderExpanded(KorvanTreeWidgetItem* folder);
    void folderCollapsed(KorvanTreeWidgetItem* folder);
    // The placeholders on screen show the next picture of the loading
    // animation; nothing (the phase stays) while there is no placeholder.
    void advanceAnimation();
    int phase() const { return phase_; }
    int rowCount() const { return itemById_.size(); }

  private:
    // The new rows of a merge not yet added, and its removals when they
    // come later.
    struct Pending {
        QTreeWidgetItem* parent = nullptr; // the folder row or the tree's root item
        bool sweepFirst = false; // the unmarked rows go in the first turn
        std::unique_ptr<RecordCopy> records;
        QVector<int> added; // indexes into records
        bool addedInIdOrder = false; // added sorted by the records' ids, once
        int made = 0;       // of added
        std::vector<std::unique_ptr<KorvanTreeWidgetItem>> rows; // made, not yet placed
        size_t sorted = 0; // of rows, from the first
        size_t placed = 0; // of rows
    };

    // Removes the unmarked rows of parent's first before rows; true when
    // there were any, placeholders aside.
    bool sweep(QTreeWidgetItem* parent, int before, bool dropPlaceholder);
    // Before the view sorts by column: ranks the names when it leaves them,
    // and hands the rows the column to compare for the sort's length.
    void sortStarting(int column, Qt::SortOrder order);
    // False when the rows below parent were not in the order by name.
    bool rankNames(QTreeWidgetItem* parent, bool ascending);
    // The names of up to kRankedWhileIdleMost rows are ranked in a turn of
    // their own once the rows have not changed for 100 ms in the order by
    // name, so that a click on another column need not rank them first (a
    // larger tree would block that turn for as long as a click).
    void rankWhenIdle();
    void rankNamesIfIdle();
    void addNextRows();
    // One turn's share of the front merge: true once it is done; *removed
    // tells whether it removed rows.
    bool advance(Pending& pending, bool* removed);
    void dropPending(const QTreeWidgetItem* parent);
    // A row made and never placed: its placeholder leaves the indexes too.
    void deleteUnplaced(std::unique_ptr<KorvanTreeWidgetItem> row);
    KorvanTreeWidgetItem* createObjectItem(const KorvanRecord* record);
    KorvanTreeWidgetItem* addPlaceholder(KorvanTreeWidgetItem* folder);
    // Takes the row and everything below it out of the two indexes; deletes
    // nothing.
    void forgetItem(KorvanTreeWidgetItem* row);

    QTreeWidget* tree_;
    QString delimiter_;
    QVector<QIcon> phases_;
    int phase_ = 0;
    QHash<uint, KorvanTreeWidgetItem*> itemById_;
    QSet<KorvanTreeWidgetItem*> loadingItems_;
    QSet<KorvanTreeWidgetItem*> shownLoadingItems_; // in expanded folders
    std::vector<Pending> pending_;
    // Records removed while merges were adding: their rows never come.
    QSet<uint> removedPending_;
    QTimer nextRows_;
    QTimer idleRanking_;
    std::function<void()> removalHandler_;
    // Every change of the rows counts; the names were ranked at rankedAt_.
    quint64 changes_ = 0;
    quint64 rankedAt_ = ~quint64(0);
    int sortedBy_ = -1;
    bool sortedAscending_ = true;
};

#endif
