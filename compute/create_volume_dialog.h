// Asks for the size and the availability zone of a new EBS volume, empty
// or restored from a snapshot; the caller creates it:
//
//     CreateVolumeDialog dialog(this);
//     dialog.fillZones(accountNumber);
//     if (dialog.exec() == QDialog::Accepted)
//         korvan_create_volume(dialog.size(), snapshotId, dialog.zoneID(), nullptr);
#ifndef KORVAN_COMPUTE_CREATE_VOLUME_DIALOG_H
#define KORVAN_COMPUTE_CREATE_VOLUME_DIALOG_H

#include <QDialog>

#include <memory>

class Ui_CreateVolumeDialogClass;

class CreateVolumeDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CreateVolumeDialog(QWidget* parent);
    ~CreateVolumeDialog() override;

    // The account's available zones, in store order; once, before exec().
    void fillZones(uint accountNumber);
    // The chosen zone's record id; 0 when none is offered.
    uint zoneID() const;
    // In gigabytes, never negative. 0 gives no size: restoring a snapshot
    // then takes the snapshot's own size (korvan_create_volume sends none),
    // and an empty volume is refused by the library.
    unsigned long size() const;

  private:
    std::unique_ptr<Ui_CreateVolumeDialogClass> ui_;
};

#endif
