/*
 * Collects the name and description of a security group. Edits of the name switch the create
 * button on or off; accepting merely closes the dialog, and the caller then reads both texts.
 */
#include "create_ec2_group_dialog.h"

#include "dialog_size.h"
#include "ui_CreateEC2GroupDialog.h"

CreateEC2GroupDialog::CreateEC2GroupDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui_CreateEC2GroupDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);
    connect(ui_->createButton, &QPushButton::clicked, this,
            &CreateEC2GroupDialog::createButtonClicked);
    connect(ui_->cancelButton, &QPushButton::clicked, this,
            &CreateEC2GroupDialog::cancelButtonClicked);
    connect(ui_->groupNameLineEdit, &QLineEdit::textChanged, this,
            &CreateEC2GroupDialog::validateCreateButton);
}

CreateEC2GroupDialog::~CreateEC2GroupDialog() = default;

QString CreateEC2GroupDialog::groupName() const {
    return ui_->groupNameLineEdit->text();
}

// May be empty: the button depends on the name alone.
QString CreateEC2GroupDialog::description() const {
    return ui_->descriptionLineEdit->text();
}

// Runs on each change of the name; until the first one the button has the state given by the form.
// A name made of spaces counts as text.
void CreateEC2GroupDialog::validateCreateButton(const QString& text) {
    ui_->createButton->setEnabled(!text.isEmpty());
}

void CreateEC2GroupDialog::createButtonClicked() {
    accept();
}

void CreateEC2GroupDialog::cancelButtonClicked() {
    reject();
}
