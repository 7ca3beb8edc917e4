// Asks for the source group of an ingress rule: its owner's user ID and its
// name. Both fields offer the account's own (owner ID, group names) and take
// any other text, so that a group of another account can be named.
#ifndef KORVAN_COMPUTE_GROUP_PERMISSION_DIALOG_H
#define KORVAN_COMPUTE_GROUP_PERMISSION_DIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class Ui_AddGroupPermissionDialogClass;

class GroupPermissionDialog : public QDialog {
    Q_OBJECT

  public:
    // The group names are those of the account's store at this moment.
    GroupPermissionDialog(QWidget* parent, uint accountNumber, const QString& ownerID);
    ~GroupPermissionDialog() override;

    // The current texts, picked or typed.
    QString ownerID() const;
    QString groupName() const;

  private:
    std::unique_ptr<Ui_AddGroupPermissionDialogClass> ui_;
};

#endif
