#include "ec2_images_view.h"

#include "korvan_utils.h"
#include "message_center.h"
#include "record_copy.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

EC2ImagesView::EC2ImagesView(QWidget* parent, uint accountNumber)
    : QWidget(parent), accountNumber(accountNumber), imageList(new QListWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Images"), this));
    layout->addWidget(imageList);

    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::imageListChanged, this, &EC2ImagesView::refreshImageList);
    connect(center, &MessageCenter::imageLaunchPermissionList, this,
            &EC2ImagesView::showLaunchPermissions);
    refreshImageList(accountNumber);
}

EC2ImagesView::~EC2ImagesView() {
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
}

void EC2ImagesView::refreshImageList(uint number) {
    if (number != accountNumber)
        return;
    RecordCopy images;
    if (!images.read(KorvanTableImages, accountNumber))
        return;
    imageList->clear();
    for (const KorvanRecord& image : images)
        imageList->addItem(KorvanUtils::stringValue(&image, KorvanAttrServiceId));
}

void EC2ImagesView::showLaunchPermissions(KorvanLaunchPermission*, size_t, ulong, void*) {
    // The page asks for no permissions yet, so every result here is another widget's.
}
