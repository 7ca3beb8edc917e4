// The row of every tree: the navigation tree, the activity window and the
// trees of the storage and compute pages.
#ifndef KORVAN_TREE_WIDGET_ITEM_H
#define KORVAN_TREE_WIDGET_ITEM_H

#include <QPointer>
#include <QString>
#include <QTreeWidgetItem>
#include <QVector>
#include <QWidget>

// The Qt item type of a row names its kind; only a KorvanTreeWidgetItem
// has one of these types.
enum KorvanItemType {
    KorvanItemAccount = 1000,
    KorvanItemS3 = 1001,
    KorvanItemEC2 = 1002,
    KorvanItemBucket = 1003,
    KorvanItemActivity = 1004,
    KorvanItemChildActivity = 1005,
    KorvanItemFolder = 1006,
    KorvanItemObject = 1007,
    KorvanItemLoading = 1008,
    KorvanItemGroup = 1009,
    KorvanItemImages = 1010,
    KorvanItemImage = 1011,
    KorvanItemZone = 1012,
    KorvanItemAddress = 1013,
    KorvanItemKeyPair = 1014,
    KorvanItemVolume = 1015,
    KorvanItemSnapshot = 1016,
    KorvanItemInstance = 1017,
    KorvanItemLaunchPermission = 1018,
    KorvanItemIPPermission = 1019,
    KorvanItemGroupPermission = 1020
};

class KorvanTreeWidgetItem : public QTreeWidgetItem {
  public:
    explicit KorvanTreeWidgetItem(int type);
    // Parks an attached page that has no parent (one that is not on screen)
    // for deletion at the next safe moment (page_parking.h).
    ~KorvanTreeWidgetItem() override;

    void setWidget(QWidget* page);
    QWidget* widget() const;

    void unmarkChildren();
    // The first child with that type and record id, or null.
    KorvanTreeWidgetItem* findChild(int type, unsigned int recordId) const;
    // The unmarked children of that type (of any type for 0), in order.
    QVector<KorvanTreeWidgetItem*> unmarkedChildren(int type) const;
    // Takes every unmarked child of that type (of any type for 0) out of
    // this row and deletes it.
    void removeUnmarkedChildren(int type);

    // A column whose rows both carry a value under this role sorts by the
    // values (sizes, dates, progress), not by their texts.
    static constexpr int kSortValueRole = Qt::UserRole + 16;

    // sortsBefore by the tree's sort column (column 0 off a tree); by rank
    // alone while a RowOrder helper places rows by rank.
    bool operator<(const QTreeWidgetItem& other) const final;
    // The order of the two rows when sorted by column. Sorting reads the
    // values and texts kept by setData, not data(): a comparison then
    // costs no QVariant (a large folder sorts 100,000 rows).
    bool lessThan(const QTreeWidgetItem& other, int column) const;
    // lessThan; a subclass that knows the shape of its rows answers the
    // same faster (a sort asks some 17 times per row).
    virtual bool sortsBefore(const QTreeWidgetItem& other, int column) const {
        return lessThan(other, column);
    }
    // Rows placed by rank (RowOrder, all of this class) sort by it alone
    // while this is set.
    static void setSortingByRank(bool byRank) { sortingByRank_ = byRank; }
    // While tree sorts all its rows, its rows take the sort column from
    // here instead of asking the tree at each comparison; null: none does.
    static void setSortingTree(const QTreeWidget* tree) {
        sortingTree_ = tree;
        sortingColumn_ = tree ? tree->sortColumn() : 0;
    }
    void setData(int column, int role, const QVariant& value) override;
    // The text the column shows. A subclass whose data() makes display
    // texts of its own returns them here too.
    virtual QString shownText(int column) const { return texts_.value(column); }

    unsigned int recordId = 0;
    // Bucket rows: the root folder; group nodes: the account; instance
    // rows: the associated elastic address (0 when none).
    unsigned int secondaryId = 0;
    bool seen = false;
    quint64 size = 0;
    qint64 creationTime = 0; // seconds
    qint64 lastModified = 0; // seconds
    QString userId;
    QString groupName;
    int fromPort = 0;
    int toPort = 0;
    int state = 0;
    int volumeStatus = 0;
    int attachmentStatus = 0;
    int snapshotStatus = 0;
    int imageKind = 0;
    int rank = 0; // see setSortingByRank

  private:
    // other as a row of this class, or null.
    static const KorvanTreeWidgetItem* korvanRow(const QTreeWidgetItem& other);
    bool hasSortValue(int column) const;

    QPointer<QWidget> page_;
    QVector<QString> texts_;             // the display texts set
    quint64 sortValueColumns_ = 0;       // columns 0..63 with a sort value
    bool sortValueBeyond_ = false;       // some column past 63 has one
    static inline bool sortingByRank_ = false;
    static inline const QTreeWidget* sortingTree_ = nullptr;
    static inline int sortingColumn_ = 0;
};

#endif
