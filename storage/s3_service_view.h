// The storage page of an account: its buckets with location and creation
// date, creating and removing buckets, the access-control editor of the
// selected bucket and its access logging.
#ifndef KORVAN_STORAGE_S3_SERVICE_VIEW_H
#define KORVAN_STORAGE_S3_SERVICE_VIEW_H

#include "panel_requests.h"

#include <QIcon>
#include <QWidget>

#include <memory>

class AcpWidget;
class KorvanTreeWidgetItem;
class Ui_S3ServiceViewClass;

class S3ServiceView : public QWidget {
    Q_OBJECT

  public:
    // Reads the account's buckets at once, which starts their listing when
    // they were never listed.
    S3ServiceView(QWidget* parent, uint accountNumber);
    ~S3ServiceView() override;

  private slots:
    void refreshBucketList(uint accountNumber);
    void selectionDidChange();
    void loggingButtonStateDidChange(int state);
    void saveLoggingStatus();
    void loggingStatusDidChange();
    void createBucket();
    void deleteBucket();
    void loggingSaveEnded(void* token, const PanelRequests::Target& bucket);
    void updateRemoveButton();

  private:
    // Fills the logging tab from the store once per request, when the
    // selected bucket's status is known.
    void updateLoggingStatus();
    KorvanTreeWidgetItem* selectedRow() const;

    std::unique_ptr<Ui_S3ServiceViewClass> ui_;
    AcpWidget* acpWidget = nullptr;
    uint accountNumber;
    QIcon bucketIcon;
    QIcon usaBucketIcon;
    QIcon euBucketIcon;
    // The logging tab waits to be filled from the store.
    bool loggingRequested = false;
    // Logging-status reads of the selection, cancelled when it changes.
    // Logging changes keep running when the selection changes; their end
    // (and that of the read that follows a change) refills the tab, also
    // when the change was refused or changed nothing, which brings no list
    // change.
    PanelRequests logging_;
    // Bucket deletions, until their follow-up listing: a bucket selected
    // again meanwhile offers Remove no second time.
    PanelRequests removals_;
};

#endif
