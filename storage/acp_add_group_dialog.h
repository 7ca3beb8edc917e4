// Lets the user pick one of the predefined grantee groups.
#ifndef KORVAN_STORAGE_ACP_ADD_GROUP_DIALOG_H
#define KORVAN_STORAGE_ACP_ADD_GROUP_DIALOG_H

#include <QDialog>

#include <memory>

class Ui_AcpAddGroupDialogClass;

class AcpAddGroupDialog : public QDialog {
    Q_OBJECT

  public:
    explicit AcpAddGroupDialog(QWidget* parent);
    ~AcpAddGroupDialog() override;

    // The KorvanGranteeType of the chosen group.
    int group() const;

  private slots:
    void okButtonClicked();
    void cancelButtonClicked();

  private:
    std::unique_ptr<Ui_AcpAddGroupDialogClass> ui_;
};

#endif
