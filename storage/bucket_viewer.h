// The object browser of a bucket: for now the bucket's name and the entries
// of its root folder, kept in step with the store, with a loading indicator
// while the folder is being listed.
#ifndef KORVAN_STORAGE_BUCKET_VIEWER_H
#define KORVAN_STORAGE_BUCKET_VIEWER_H

#include <QIcon>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWidget>

class QLabel;
class QListWidget;

class BucketViewer : public QWidget {
    Q_OBJECT

  public:
    // rootFolderId is the bucket's root folder record; reading it starts
    // its listing when it was never listed.
    BucketViewer(QWidget* parent, uint bucketId, uint rootFolderId);
    ~BucketViewer() override;

  private slots:
    void refreshBucket(uint accountNumber);
    void refreshObjectList(uint parentPrefix);
    void refreshMetadata(uint objectID);
    void listingStarted(uint parentPrefix);
    void listingFinished(uint parentPrefix);
    void animateLoading();

  private:
    void readBucket();

    uint bucketId;
    uint rootFolderId;
    QString bucketName;
    QString delimiter;
    QLabel* title;
    QLabel* loadingLabel;
    QListWidget* objectList;
    QTimer loadingTimer;
    QVector<QIcon> phases;
    int phase = 0;
    bool loading = false;
};

#endif
