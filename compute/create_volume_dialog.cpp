/*
 * Asks for the zone and size of a new volume, either empty or restored from a snapshot.
 * setSnapshot switches to the second mode, which relaxes the size rule in validateOkButton.
 */
#include "create_volume_dialog.h"

#include "record_combo_box.h"

#include "dialog_size.h"
#include "ui_CreateVolumeDialog.h"

#include <QPushButton>

CreateVolumeDialog::CreateVolumeDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui_CreateVolumeDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui_->spinBox, &QSpinBox::valueChanged, this, &CreateVolumeDialog::validateOkButton);
    // Connecting emits nothing, so the first state of the button is set by hand.
    validateOkButton();
}

void CreateVolumeDialog::setSnapshot(const QString& snapshotId) {
    snapshotId_ = snapshotId;
    setWindowTitle(tr("Restore Snapshot %1").arg(snapshotId));
    // Qt shows this text instead of a number while the box is at its minimum.
    ui_->spinBox->setSpecialValueText(tr("Size of the snapshot"));
    // The rule has changed but the spin box value has not, so no signal would update the button.
    validateOkButton();
}

void CreateVolumeDialog::validateOkButton() {
    // An empty volume needs a size; a restored one takes the snapshot's.
    ui_->buttonBox->button(QDialogButtonBox::Ok)
        ->setEnabled(ui_->spinBox->value() > 0 || !snapshotId_.isEmpty());
}

CreateVolumeDialog::~CreateVolumeDialog() = default;

void CreateVolumeDialog::fillZones(uint accountNumber) {
    RecordComboBox::appendAvailableZones(ui_->zoneComboBox, accountNumber);
}

uint CreateVolumeDialog::zoneID() const {
    return RecordComboBox::currentRecordId(ui_->zoneComboBox);
}

// A value of 8 gives 8, while 0 or less gives 0; casting a negative number directly would give a
// huge size.
unsigned long CreateVolumeDialog::size() const {
    const int value = ui_->spinBox->value();
    return value > 0 ? static_cast<unsigned long>(value) : 0;
}
