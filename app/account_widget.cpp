/*
 * Puts an AccountEditor into the form's stacked widget and makes it the visible page; the account
 * number goes straight to the editor and is not kept here.
 */
#include "account_widget.h"

#include "account_editor.h"
#include "ui_account.h"

AccountWidget::AccountWidget(QWidget* parent, unsigned accountNumber)
    : QWidget(parent), ui_(std::make_unique<Ui_AccountClass>())
{
    ui_->setupUi(this);
    auto* editor = new AccountEditor(nullptr, accountNumber);
    ui_->stackedWidget->addWidget(editor); // the stacked widget takes ownership
    ui_->stackedWidget->setCurrentWidget(editor);
}

AccountWidget::~AccountWidget() = default;
