#include "s3_service_view.h"

#include "korvan_utils.h"
#include "message_center.h"
#include "record_copy.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

S3ServiceView::S3ServiceView(QWidget* parent, uint accountNumber)
    : QWidget(parent), accountNumber(accountNumber), bucketList(new QListWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Buckets"), this));
    layout->addWidget(bucketList);
    connect(MessageCenter::instance(), &MessageCenter::bucketListChanged, this,
            &S3ServiceView::refreshBucketList);
    refreshBucketList(accountNumber);
}

S3ServiceView::~S3ServiceView() {
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
}

void S3ServiceView::refreshBucketList(uint number) {
    if (number != accountNumber)
        return;
    RecordCopy buckets;
    if (!buckets.read(KorvanTableBuckets, accountNumber))
        return;
    bucketList->clear();
    for (const KorvanRecord& bucket : buckets)
        bucketList->addItem(KorvanUtils::stringValue(&bucket, KorvanAttrName));
}
