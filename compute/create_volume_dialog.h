// Asks for the size and the availability zone of a new EBS volume, empty
// or restored from a snapshot; the caller creates it:
//
//     CreateVolumeDialog dialog(this);
//     dialog.fillZones(accountNumber);
//     dialog.setSnapshot(snapshotServiceId); // when restoring
//     if (dialog.exec() == QDialog::Accepted)
//         korvan_create_volume(dialog.size(), snapshotId, dialog.zoneID(), nullptr);
#ifndef KORVAN_COMPUTE_CREATE_VOLUME_DIALOG_H
#define KORVAN_COMPUTE_CREATE_VOLUME_DIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class Ui_CreateVolumeDialogClass;

class CreateVolumeDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CreateVolumeDialog(QWidget* parent);
    ~CreateVolumeDialog() override;

    // The account's available zones, in store order; once, before exec().
    void fillZones(uint accountNumber);
    // The volume is restored from this snapshot (its service ID, named in
    // the title); before exec(). Only then does OK take a size of 0.
    void setSnapshot(const QString& snapshotId);
    // The chosen zone's record id; 0 when none is offered.
    uint zoneID() const;
    // In gigabytes, never negative. 0 gives no size: restoring a snapshot
    // then takes the snapshot's own size (korvan_create_volume sends none);
    // OK waits for a size otherwise.
    unsigned long size() const;

  private slots:
    void validateOkButton();

  private:
    std::unique_ptr<Ui_CreateVolumeDialogClass> ui_;
    QString snapshotId_;
};

#endif
