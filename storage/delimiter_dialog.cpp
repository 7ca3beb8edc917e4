/*
 * Wires the form's two buttons straight to accept and reject, so an empty text can be accepted
 * too.
 */
#include "delimiter_dialog.h"

#include "ui_DelimiterDialog.h"

DelimiterDialog::DelimiterDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui_DelimiterDialogClass>()) {
    ui_->setupUi(this);
    connect(ui_->okPushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because unique_ptr needs the complete form class to delete it.
DelimiterDialog::~DelimiterDialog() = default;

QString DelimiterDialog::delimiter() const {
    return ui_->delimiterLineEdit->text();
}
