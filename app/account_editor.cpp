/*
 * Shows one account record of the library as a form and hands the applied values to
 * AccountManager. Values come in through showAccount, when the page is built and again on
 * accountListChanged, and go out through updateAccount when Apply is clicked. The flag edited_
 * stands between the two directions: a change to one of the four inputs sets it and holds
 * refreshes off, and applying clears it.
 */
#include "account_editor.h"

#include "account_manager.h"
#include "korvan_utils.h"
#include "message_center.h"
#include "ui_account_editor.h"

#include "korvan.h"

#include <QSignalBlocker>

namespace {
// These must match the order of the entries in the form's protocol box, since the code compares
// positions and not texts.
const int httpIndex = 0;
const int httpsIndex = 1;
} // namespace

AccountEditor::AccountEditor(QWidget* parent, unsigned accountNumber)
    : QWidget(parent), ui_(std::make_unique<Ui_accounteditorClass>()), accountNumber(accountNumber)
{
    ui_->setupUi(this);
    showAccount();
    // Connected after filling the fields, so that filling leaves Apply disabled.
    connect(ui_->applyPushButton, &QPushButton::clicked, this, &AccountEditor::updateAccount);
    connect(ui_->protocolComboBox, &QComboBox::currentIndexChanged, this,
            &AccountEditor::validateApplyButton);
    connect(ui_->accessKeyLineEdit, &QLineEdit::textChanged, this,
            &AccountEditor::validateApplyButton);
    connect(ui_->accountNameLineEdit, &QLineEdit::textChanged, this,
            &AccountEditor::validateApplyButton);
    connect(ui_->secretAccessKeyLineEdit, &QLineEdit::textChanged, this,
            &AccountEditor::validateApplyButton);
    connect(MessageCenter::instance(), &MessageCenter::accountListChanged, this,
            &AccountEditor::refreshAccount);
}

AccountEditor::~AccountEditor() = default;

void AccountEditor::showAccount()
{
    KorvanRecord* records = nullptr;
    size_t count = 0;
    if (korvan_get_records(&records, &count, KorvanTableAccounts, 0, nullptr) != KorvanErrorNone)
        return;
    for (size_t i = 0; i < count; ++i) {
        const KorvanRecord* record = &records[i];
        // Without a matching record the loop ends with the fields as they were.
        if (record->id != accountNumber)
            continue;
        ui_->accessKeyLineEdit->setText(KorvanUtils::stringValue(record, KorvanAttrAccessKeyId));
        ui_->secretAccessKeyLineEdit->setText(KorvanUtils::stringValue(record, KorvanAttrSecretKey));
        ui_->accountNameLineEdit->setText(KorvanUtils::stringValue(record, KorvanAttrName));
        ui_->protocolComboBox->setCurrentIndex(
            KorvanUtils::intValue(record, KorvanAttrPlainHttp) != 0 ? httpIndex : httpsIndex);
    }
    // Freed after the loop, because record points into this array while the fields are being
    // filled.
    korvan_free_records(records, count);
}

// Values applied elsewhere (another main window's page of this account)
// replace what the page shows unless the user has edits not yet applied,
// so that a stale page never applies old values over newer ones.
void AccountEditor::refreshAccount()
{
    if (edited_)
        return;
    // Setting the fields would otherwise run validateApplyButton, which would mark the page as
    // edited and shut out later refreshes. The blockers end with this method.
    const QSignalBlocker blockName(ui_->accountNameLineEdit);
    const QSignalBlocker blockKey(ui_->accessKeyLineEdit);
    const QSignalBlocker blockSecret(ui_->secretAccessKeyLineEdit);
    const QSignalBlocker blockProtocol(ui_->protocolComboBox);
    showAccount();
}

void AccountEditor::validateApplyButton()
{
    // Set on a change of any input, even one that leaves a field empty and Apply disabled, so that
    // a half-typed edit also survives a refresh.
    edited_ = true;
    ui_->applyPushButton->setEnabled(!ui_->accessKeyLineEdit->text().isEmpty() &&
                                    !ui_->accountNameLineEdit->text().isEmpty() &&
                                    !ui_->secretAccessKeyLineEdit->text().isEmpty());
}

void AccountEditor::updateAccount()
{
    const int plainHttp = ui_->protocolComboBox->currentIndex() == httpsIndex ? 0 : 1;
    AccountManager::instance()->updateAccount(
        accountNumber, ui_->accountNameLineEdit->text(), ui_->accessKeyLineEdit->text(),
        ui_->secretAccessKeyLineEdit->text(), plainHttp);
    // The account's nodes fill now, not at the next periodic refresh.
    MessageCenter::instance()->refreshAccount(accountNumber);
    // Cleared after the calls above: an accountListChanged that arrives during them still finds
    // the edit flag set and leaves the fields alone.
    edited_ = false;
    ui_->applyPushButton->setEnabled(false);
}
