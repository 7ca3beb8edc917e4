#include "bucket_viewer.h"

#include "korvan_utils.h"
#include "message_center.h"
#include "record_copy.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

constexpr int kLoadingInterval = 50; // ms
constexpr int kPhaseCount = 12;

} // namespace

BucketViewer::BucketViewer(QWidget* parent, uint bucketId, uint rootFolderId)
    : QWidget(parent), bucketId(bucketId), rootFolderId(rootFolderId), title(new QLabel(this)),
      loadingLabel(new QLabel(this)), objectList(new QListWidget(this)) {
    auto* header = new QHBoxLayout;
    header->addWidget(title, 1);
    header->addWidget(loadingLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(objectList);
    for (int i = 1; i <= kPhaseCount; ++i)
        phases.append(QIcon(QStringLiteral(":/resources/phase-%1.png").arg(i)));
    loadingLabel->hide();

    readBucket();
    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::objectListChanged, this, &BucketViewer::refreshObjectList);
    connect(center, &MessageCenter::objectListListingStarted, this, &BucketViewer::listingStarted);
    connect(center, &MessageCenter::objectListListingFinished, this,
            &BucketViewer::listingFinished);
    connect(center, &MessageCenter::metaListChanged, this, &BucketViewer::refreshMetadata);
    connect(center, &MessageCenter::bucketListChanged, this, &BucketViewer::refreshBucket);
    connect(&loadingTimer, &QTimer::timeout, this, &BucketViewer::animateLoading);
    loadingTimer.start(kLoadingInterval);
    refreshObjectList(rootFolderId);
}

BucketViewer::~BucketViewer() {
    loadingTimer.stop();
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
}

// The store hands out buckets per account, so the bucket is looked for
// under every account.
void BucketViewer::readBucket() {
    RecordCopy accounts;
    if (!accounts.read(KorvanTableAccounts, 0))
        return;
    for (const KorvanRecord& account : accounts) {
        RecordCopy buckets;
        if (!buckets.read(KorvanTableBuckets, account.id))
            continue;
        for (const KorvanRecord& bucket : buckets) {
            if (bucket.id != bucketId)
                continue;
            bucketName = KorvanUtils::stringValue(&bucket, KorvanAttrName);
            delimiter = KorvanUtils::stringValue(&bucket, KorvanAttrDelimiter);
            rootFolderId = KorvanUtils::referenceValue(&bucket, KorvanAttrRootFolder);
            title->setText(bucketName);
            return;
        }
    }
}

void BucketViewer::refreshBucket(uint) {
    readBucket();
}

void BucketViewer::refreshObjectList(uint parentPrefix) {
    if (parentPrefix != rootFolderId || rootFolderId == 0)
        return;
    RecordCopy entries;
    if (!entries.read(KorvanTableObjects, rootFolderId))
        return;
    objectList->clear();
    for (const KorvanRecord& entry : entries)
        objectList->addItem(KorvanUtils::stringValue(&entry, KorvanAttrKey));
}

void BucketViewer::refreshMetadata(uint) {
    // Metadata is shown by the object details, which this page does not have yet.
}

void BucketViewer::listingStarted(uint parentPrefix) {
    if (parentPrefix == rootFolderId)
        loading = true;
}

void BucketViewer::listingFinished(uint parentPrefix) {
    if (parentPrefix == rootFolderId)
        loading = false;
}

void BucketViewer::animateLoading() {
    loadingLabel->setVisible(loading);
    if (!loading)
        return;
    phase = (phase + 1) % phases.size();
    loadingLabel->setPixmap(phases[phase].pixmap(16, 16));
}
