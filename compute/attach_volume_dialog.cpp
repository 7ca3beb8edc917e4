/*
 * Collects a volume and a device name. The caller fills the combo box through volumeComboBox(),
 * and the selection is read back as a record id from the item data, so items must carry it.
 */
#include "attach_volume_dialog.h"

#include "record_combo_box.h"

#include "dialog_size.h"
#include "ui_AttachVolumeDialog.h"

#include <QPushButton>

AttachVolumeDialog::AttachVolumeDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui_AttachVolumeDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);
    // No textChanged has been emitted yet, so the button is disabled by hand.
    ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui_->lineEdit, &QLineEdit::textChanged, this, &AttachVolumeDialog::validateOkButton);
}

AttachVolumeDialog::~AttachVolumeDialog() = default;

QComboBox* AttachVolumeDialog::volumeComboBox() const {
    return ui_->comboBox;
}

uint AttachVolumeDialog::volumeID() const {
    return RecordComboBox::currentRecordId(ui_->comboBox);
}

QString AttachVolumeDialog::device() const {
    return ui_->lineEdit->text();
}

// Looks at the device name alone. The dialog can be accepted with no volume in the list, so the
// caller must be ready for volumeID() to be 0.
void AttachVolumeDialog::validateOkButton(const QString& text) {
    ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty());
}
