/*
 * Offers the account's unassociated addresses in a combo box and returns the chosen record id. The
 * list is filled once, in the constructor, from a copy of the address records; the buttons merely
 * accept or reject, and the caller reads addressID() afterwards.
 */
#include "associate_address_dialog.h"

#include "record_combo_box.h"

#include "dialog_size.h"
#include "korvan_utils.h"
#include "record_copy.h"
#include "ui_AssociateAddressDialog.h"

AssociateAddressDialog::AssociateAddressDialog(QWidget* parent, uint accountNumber)
    : QDialog(parent), ui_(std::make_unique<Ui_AssociateAddressDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);
    RecordCopy addresses;
    // If the records cannot be read, the list stays empty.
    if (addresses.read(KorvanTableAddresses, accountNumber)) {
        for (const KorvanRecord& address : addresses) {
            // An address with an instance id is already in use, so it is left out.
            if (KorvanUtils::stringValue(&address, KorvanAttrInstanceId).isEmpty())
                RecordComboBox::append(ui_->addressComboBox, addressText(address), address.id);
        }
    }
    connect(ui_->okPushButton, &QPushButton::clicked, this,
            &AssociateAddressDialog::okButtonClicked);
    connect(ui_->cancelPushButton, &QPushButton::clicked, this,
            &AssociateAddressDialog::cancelButtonClicked);
}

// Defined here because unique_ptr needs the complete Ui class, which the header only declares.
AssociateAddressDialog::~AssociateAddressDialog() = default;

uint AssociateAddressDialog::addressID() const {
    return RecordComboBox::currentRecordId(ui_->addressComboBox);
}

void AssociateAddressDialog::okButtonClicked() {
    accept();
}

void AssociateAddressDialog::cancelButtonClicked() {
    reject();
}
