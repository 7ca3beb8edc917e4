/*
 * Collects one line of text, which userID() returns once the dialog was accepted. Each edit sets
 * the OK button anew: enabled while the line holds text, disabled when it is emptied.
 */
#include "acp_add_user_dialog.h"

#include "dialog_size.h"
#include "ui_AcpAddUserDialog.h"

AcpAddUserDialog::AcpAddUserDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui_AcpAddUserDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);
    connect(ui_->okButton, &QPushButton::clicked, this, &AcpAddUserDialog::okButtonClicked);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &AcpAddUserDialog::cancelButtonClicked);
    connect(ui_->userLineEdit, &QLineEdit::textChanged, this, &AcpAddUserDialog::validateOkButton);
}

// Defined here because unique_ptr needs the complete form class to delete it.
AcpAddUserDialog::~AcpAddUserDialog() = default;

QString AcpAddUserDialog::userID() const {
    return ui_->userLineEdit->text();
}

void AcpAddUserDialog::okButtonClicked() {
    accept();
}

void AcpAddUserDialog::cancelButtonClicked() {
    reject();
}

void AcpAddUserDialog::validateOkButton(const QString& text) {
    ui_->okButton->setEnabled(!text.isEmpty());
}
