// The machine-images page of an account: for now the image ids, kept in
// step with the store.
#ifndef KORVAN_COMPUTE_EC2_IMAGES_VIEW_H
#define KORVAN_COMPUTE_EC2_IMAGES_VIEW_H

#include "korvan.h"

#include <QWidget>

class QListWidget;

class EC2ImagesView : public QWidget {
    Q_OBJECT

  public:
    // Reads the account's images at once, which starts their listing when
    // they were never listed.
    EC2ImagesView(QWidget* parent, uint accountNumber);
    ~EC2ImagesView() override;

  private slots:
    void refreshImageList(uint accountNumber);
    void showLaunchPermissions(KorvanLaunchPermission* perms, size_t size, ulong operation,
                               void* userdata);

  private:
    uint accountNumber;
    QListWidget* imageList;
};

#endif
