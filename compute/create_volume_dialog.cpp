#include "create_volume_dialog.h"

#include "record_combo_box.h"

#include "dialog_size.h"
#include "ui_CreateVolumeDialog.h"

CreateVolumeDialog::CreateVolumeDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui_CreateVolumeDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CreateVolumeDialog::~CreateVolumeDialog() = default;

void CreateVolumeDialog::fillZones(uint accountNumber) {
    RecordComboBox::appendAvailableZones(ui_->zoneComboBox, accountNumber);
}

uint CreateVolumeDialog::zoneID() const {
    return RecordComboBox::currentRecordId(ui_->zoneComboBox);
}

unsigned long CreateVolumeDialog::size() const {
    const int value = ui_->spinBox->value();
    return value > 0 ? static_cast<unsigned long>(value) : 0;
}
