/*
 * Fills the dialog from its form and ties the OK button to the name field, so an edit that empties
 * the name disables it; the getters read the widgets directly.
 */
#include "create_bucket_dialog.h"

#include "dialog_size.h"
#include "ui_CreateBucketDialog.h"

#include "korvan.h"

namespace {
// Must match the entry's position in the form's location combo box; reordering the entries there
// changes what location() returns.
constexpr int kEuIndex = 1;
} // namespace

CreateBucketDialog::CreateBucketDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui_CreateBucketDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);
    connect(ui_->okButton, &QPushButton::clicked, this, &CreateBucketDialog::createButtonClicked);
    connect(ui_->cancelButton, &QPushButton::clicked, this,
            &CreateBucketDialog::cancelButtonClicked);
    connect(ui_->bucketNameLineEdit, &QLineEdit::textChanged, this,
            &CreateBucketDialog::validateCreateButton);
}

CreateBucketDialog::~CreateBucketDialog() = default;

QString CreateBucketDialog::bucketName() const {
    return ui_->bucketNameLineEdit->text();
}

int CreateBucketDialog::location() const {
    // Every other index, including -1 for no selection, gives KorvanLocationUS.
    return ui_->locationComboBox->currentIndex() == kEuIndex ? KorvanLocationEU : KorvanLocationUS;
}

void CreateBucketDialog::validateCreateButton(const QString& text) {
    ui_->okButton->setEnabled(!text.isEmpty());
}

void CreateBucketDialog::createButtonClicked() {
    accept();
}

void CreateBucketDialog::cancelButtonClicked() {
    reject();
}
