// Asks for the name and the description of a new security group; the
// caller creates it.
#ifndef KORVAN_COMPUTE_CREATE_EC2_GROUP_DIALOG_H
#define KORVAN_COMPUTE_CREATE_EC2_GROUP_DIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class Ui_CreateEC2GroupDialogClass;

class CreateEC2GroupDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CreateEC2GroupDialog(QWidget* parent);
    ~CreateEC2GroupDialog() override;

    // Both as typed: the service judges them.
    QString groupName() const;
    QString description() const;

  private slots:
    void validateCreateButton(const QString& text);
    void createButtonClicked();
    void cancelButtonClicked();

  private:
    std::unique_ptr<Ui_CreateEC2GroupDialogClass> ui_;
};

#endif
