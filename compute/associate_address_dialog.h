// Picks one of the account's free elastic addresses for an instance; the
// caller associates it.
#ifndef KORVAN_COMPUTE_ASSOCIATE_ADDRESS_DIALOG_H
#define KORVAN_COMPUTE_ASSOCIATE_ADDRESS_DIALOG_H

#include <QDialog>

#include <memory>

class Ui_AssociateAddressDialogClass;

class AssociateAddressDialog : public QDialog {
    Q_OBJECT

  public:
    // Lists the addresses free when it is built, in store order.
    AssociateAddressDialog(QWidget* parent, uint accountNumber);
    ~AssociateAddressDialog() override;

    // The chosen address's record id; 0 when none is free.
    uint addressID() const;

  private slots:
    void okButtonClicked();
    void cancelButtonClicked();

  private:
    std::unique_ptr<Ui_AssociateAddressDialogClass> ui_;
};

#endif
