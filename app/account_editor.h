// Edits one account's name, keys and protocol; Apply writes them through
// AccountManager.
#ifndef KORVAN_APP_ACCOUNT_EDITOR_H
#define KORVAN_APP_ACCOUNT_EDITOR_H

#include <QWidget>

#include <cstdint>
#include <memory>

class Ui_accounteditorClass;

class AccountEditor : public QWidget {
    Q_OBJECT

  public:
    AccountEditor(QWidget* parent, unsigned accountNumber);
    ~AccountEditor() override;

  private slots:
    void updateAccount();
    void validateApplyButton();
    void refreshAccount();

  private:
    // Fills the fields from the library's record; leaves them when there is none.
    void showAccount();

    std::unique_ptr<Ui_accounteditorClass> ui_;
    uint32_t accountNumber;
    bool edited_ = false; // edits not yet applied
};

#endif
