// The storage page of an account: for now its title and the names of the
// account's buckets, kept in step with the store.
#ifndef KORVAN_STORAGE_S3_SERVICE_VIEW_H
#define KORVAN_STORAGE_S3_SERVICE_VIEW_H

#include <QWidget>

class QLabel;
class QListWidget;

class S3ServiceView : public QWidget {
    Q_OBJECT

  public:
    // Reads the account's buckets at once, which starts their listing when
    // they were never listed.
    S3ServiceView(QWidget* parent, uint accountNumber);
    ~S3ServiceView() override;

  private slots:
    void refreshBucketList(uint accountNumber);

  private:
    uint accountNumber;
    QListWidget* bucketList;
};

#endif
