/*
 * Fills two combo boxes, one with the group names read from the account's store and one with the
 * given owner ID, then leaves the choice to the user. The buttons go straight to QDialog's accept
 * and reject, so the caller checks the dialog's result before it uses ownerID() and groupName().
 */
#include "group_permission_dialog.h"

#include "dialog_size.h"
#include "korvan_utils.h"
#include "record_copy.h"
#include "ui_AddGroupPermissionDialog.h"

#include "korvan.h"

#include <QStringList>

GroupPermissionDialog::GroupPermissionDialog(QWidget* parent, uint accountNumber,
                                             const QString& ownerID)
    : QDialog(parent), ui_(std::make_unique<Ui_AddGroupPermissionDialogClass>()) {
    ui_->setupUi(this);
    fixDialogSize(this);
    QStringList names;
    RecordCopy groups;
    // If the table can't be read, the list stays empty and the dialog still opens, with no group
    // names to pick.
    if (groups.read(KorvanTableGroups, accountNumber)) {
        for (const KorvanRecord& group : groups)
            names << KorvanUtils::stringValue(&group, KorvanAttrName);
    }
    ui_->groupNameComboBox->addItems(names);
    ui_->ownerIDComboBox->addItem(ownerID);
    connect(ui_->okPushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);
}

GroupPermissionDialog::~GroupPermissionDialog() = default;

QString GroupPermissionDialog::ownerID() const {
    return ui_->ownerIDComboBox->currentText();
}

QString GroupPermissionDialog::groupName() const {
    return ui_->groupNameComboBox->currentText();
}
