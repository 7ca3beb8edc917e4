// The machine-images page of an account: its images with a filter line and
// four narrowing boxes, favourites kept in the settings, registering and
// deregistering images, launching instances of a machine image, and the
// launch permissions of an image of the account's own.
#ifndef KORVAN_COMPUTE_EC2_IMAGES_VIEW_H
#define KORVAN_COMPUTE_EC2_IMAGES_VIEW_H

#include "korvan.h"
#include "panel_requests.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>
#include <vector>

class KorvanTreeWidgetItem;
class QSettings;
class QTimer;
class QTreeWidgetItem;
class RecordCopy;
class Ui_EC2ImagesViewClass;

class EC2ImagesView : public QWidget {
    Q_OBJECT

  public:
    // Reads the account's images at once, which starts their listing when
    // they were never listed.
    EC2ImagesView(QWidget* parent, uint accountNumber);
    ~EC2ImagesView() override;

    // Takes the account's owner ID from its first security group, once.
    void updateOwnerID();

    // A large catalogue gets its rows over several turns of the event loop,
    // each sorted and filtered; true while some rows are still to come.
    bool addingRows() const;
    // The rows one turn adds at most (tests make it small).
    static constexpr int kRowsPerTurn = 1000;
    static void setRowsPerTurn(int rows);

  private slots:
    void refreshImagesList(uint accountNumber);
    void filterImagesList();
    void removeImage();
    void registerImage();
    void runInstance();
    void validateUI();
    void saveFavorite(QTreeWidgetItem* item, int column);
    void validateRunInstanceButton();
    void removeLaunchPermission();
    void addUserLaunchPermission();
    void publicCheckBoxChanged();
    void saveImagePermission();
    void imageLaunchPermissionList(KorvanLaunchPermission* perms, size_t size, ulong operation,
                                   void* userdata);
    // A later turn of a large merge: the next rows, then the filter.
    void addNextRows();

  private:
    // The rows follow the records; returns whether a row was added (or is
    // to come), removed or changed.
    bool mergeImages(std::unique_ptr<RecordCopy> images);
    // Creates a turn's worth of the pending rows, and asks for another turn
    // while some remain.
    void addPendingRows();
    KorvanTreeWidgetItem* createImageRow(const KorvanRecord& image, const QSettings& settings);
    const QString& stateText(const KorvanRecord& image) const;
    const QString& publicText(const KorvanRecord& image) const;
    // Removes the rows that are not kept (the rows of records gone).
    void removeGoneImages(const QVector<KorvanTreeWidgetItem*>& kept);
    // The filter's test of a row, with what it reads besides the rows.
    struct RowFilter;
    RowFilter rowFilter();
    // The permission tab empty and disabled, waiting for no answer.
    void clearPermissions();
    KorvanTreeWidgetItem* selectedImage() const;
    void appendUserRow(const QString& userId);
    // Remove is on for the selected image unless its deregistration runs.
    void validateRemoveButton();

    std::unique_ptr<Ui_EC2ImagesViewClass> ui_;
    uint accountNumber;
    QString ownerID;
    QHash<uint, KorvanTreeWidgetItem*> imageItems;
    // Translated once, shared by every row: i386 and 64 bit; machine,
    // kernel and ramdisk.
    QString architectures_[2];
    QString kinds_[3];
    QString states_[2];      // available, deregistered
    QString publicTexts_[2]; // no, yes

    // The listing whose records still lack rows, while some do, and the
    // positions of those records in it, in order.
    std::unique_ptr<RecordCopy> pendingImages_;
    std::vector<size_t> pendingRows_;
    size_t nextPending_ = 0;
    QTimer* rowTimer_ = nullptr;
    static inline int rowsPerTurn_ = kRowsPerTurn;

    // Reads the launch permissions of the image (none for an empty
    // target), unless the tab waits for the list after a change of them.
    void readPermissions(const PanelRequests::Target& image);
    void permissionChangeEnded(void* token, const PanelRequests::Target& image);

    // The reads and changes of launch permissions; the target is the image
    // whose list the tab shows or waits for. Only the awaited answer
    // counts, so a late list never shows under another image, Apply never
    // writes one image's list to another, and an image selected again
    // while its change runs waits for the list that follows the change.
    PanelRequests permissions_;
    // The tab holds a list the service reported (and the user's edits of it).
    bool permissionsShown_ = false;
    // Deregistrations still running, by image: Remove stays off for the
    // image until the deregistration and the listing after it ended.
    PanelRequests deregistrations_;
};

#endif
