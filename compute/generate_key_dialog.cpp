/*
 * Shows a form with one name field and ends as accepted or rejected, depending on the button
 * pressed. Each edit of the name runs validateOkButton, so OK is enabled just while the field
 * holds text; the caller reads keypairName() after the dialog closes.
 */
#include "generate_key_dialog.h"

#include "dialog_size.h"
#include "ui_GenerateKeyDialog.h"

GenerateKeyDialog::GenerateKeyDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui_GenerateKeyDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);
    connect(ui_->okButton, &QPushButton::clicked, this, &GenerateKeyDialog::okButtonClicked);
    connect(ui_->cancelButton, &QPushButton::clicked, this,
            &GenerateKeyDialog::cancelButtonClicked);
    connect(ui_->keypairNameLineEdit, &QLineEdit::textChanged, this,
            &GenerateKeyDialog::validateOkButton);
}

GenerateKeyDialog::~GenerateKeyDialog() = default;

QString GenerateKeyDialog::keypairName() const {
    return ui_->keypairNameLineEdit->text();
}

void GenerateKeyDialog::cancelButtonClicked() {
    reject();
}

void GenerateKeyDialog::okButtonClicked() {
    accept();
}

void GenerateKeyDialog::validateOkButton(const QString& text) {
    // The text is not trimmed: a single blank counts as a name and enables OK.
    ui_->okButton->setEnabled(!text.isEmpty());
}
