// Picks a volume and the device name under which it is attached to an
// instance. The caller fills the volume list before exec() and attaches
// the volume when the dialog is accepted.
#ifndef KORVAN_COMPUTE_ATTACH_VOLUME_DIALOG_H
#define KORVAN_COMPUTE_ATTACH_VOLUME_DIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class QComboBox;
class Ui_AttachVolumeDialogClass;

class AttachVolumeDialog : public QDialog {
    Q_OBJECT

  public:
    // Opens with an empty list; OK waits for a device name.
    explicit AttachVolumeDialog(QWidget* parent);
    ~AttachVolumeDialog() override;

    // For the caller to fill: the volume ID as text, the record id as
    // unsigned item data.
    QComboBox* volumeComboBox() const;
    // The chosen volume's record id; 0 when the list is empty.
    uint volumeID() const;
    // As typed: the service judges the name.
    QString device() const;

  private slots:
    void validateOkButton(const QString& text);

  private:
    std::unique_ptr<Ui_AttachVolumeDialogClass> ui_;
};

#endif
