// The account page of the main window's work area.
#ifndef KORVAN_APP_ACCOUNT_WIDGET_H
#define KORVAN_APP_ACCOUNT_WIDGET_H

#include <QWidget>

#include <memory>

class Ui_AccountClass;

class AccountWidget : public QWidget {
    Q_OBJECT

  public:
    AccountWidget(QWidget* parent, unsigned accountNumber);
    ~AccountWidget() override;

  private:
    std::unique_ptr<Ui_AccountClass> ui_;
};

#endif
