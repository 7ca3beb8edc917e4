/*
 * Ends with accept or reject from the form's two buttons and turns the position in the combo box
 * into a grantee kind. The form lives as long as the dialog, so group() can still be read after
 * exec() returned.
 */
#include "acp_add_group_dialog.h"

#include "dialog_size.h"
#include "ui_AcpAddGroupDialog.h"

#include "korvan.h"

AcpAddGroupDialog::AcpAddGroupDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui_AcpAddGroupDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);
    connect(ui_->okButton, &QPushButton::clicked, this, &AcpAddGroupDialog::okButtonClicked);
    connect(ui_->cancelButton, &QPushButton::clicked, this,
            &AcpAddGroupDialog::cancelButtonClicked);
}

AcpAddGroupDialog::~AcpAddGroupDialog() = default;

int AcpAddGroupDialog::group() const {
    // The list holds the groups in the order of KorvanGranteeType.
    switch (ui_->groupComboBox->currentIndex()) {
    case 1:
        return KorvanGranteeAllUsers;
    case 2:
        return KorvanGranteeLogDelivery;
    // Position 0 lands here, and so does -1, which Qt gives when nothing is chosen.
    default:
        return KorvanGranteeAuthenticatedUsers;
    }
}

void AcpAddGroupDialog::okButtonClicked() {
    accept();
}

void AcpAddGroupDialog::cancelButtonClicked() {
    reject();
}
