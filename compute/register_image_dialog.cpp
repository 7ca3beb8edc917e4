/*
 * Offers the account's bucket names and enables OK once a bucket and a prefix are both filled in.
 * The edit signals of the two fields lead to validateOkButton, which reads them through bucket()
 * and prefix(), the same accessors a caller uses after acceptance.
 */
#include "register_image_dialog.h"

#include "dialog_size.h"
#include "korvan_utils.h"
#include "record_copy.h"
#include "ui_RegisterImageDialog.h"

#include <QStringList>

RegisterImageDialog::RegisterImageDialog(QWidget* parent, uint accountNumber)
    : QDialog(parent), ui_(std::make_unique<Ui_RegisterImageDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);

    RecordCopy buckets;
    // When the read fails no names are added, and the dialog still opens.
    if (buckets.read(KorvanTableBuckets, accountNumber)) {
        QStringList names;
        for (const KorvanRecord& bucket : buckets)
            names << KorvanUtils::stringValue(&bucket, KorvanAttrName);
        // Filling an empty combo box makes its first entry current and so changes the edit text;
        // with the signal not yet connected, no check runs.
        ui_->bucketComboBox->insertItems(0, names);
    }

    // After the list is filled: OK stays off until the user edits a field.
    connect(ui_->okPushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->bucketComboBox, &QComboBox::editTextChanged, this,
            &RegisterImageDialog::validateOkButton);
    connect(ui_->prefixLineEdit, &QLineEdit::textChanged, this,
            &RegisterImageDialog::validateOkButton);
}

RegisterImageDialog::~RegisterImageDialog() = default;

QString RegisterImageDialog::bucket() const {
    return ui_->bucketComboBox->currentText();
}

QString RegisterImageDialog::prefix() const {
    return ui_->prefixLineEdit->text();
}

void RegisterImageDialog::validateOkButton() {
    // A lone space counts as filled in, since isEmpty looks at the length alone.
    ui_->okPushButton->setEnabled(!bucket().isEmpty() && !prefix().isEmpty());
}
