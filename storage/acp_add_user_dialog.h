// Asks for the canonical ID of a user to grant permissions to (the
// access-control editor, and an image's launch permissions).
#ifndef KORVAN_STORAGE_ACP_ADD_USER_DIALOG_H
#define KORVAN_STORAGE_ACP_ADD_USER_DIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class Ui_AcpAddUserDialogClass;

class AcpAddUserDialog : public QDialog {
    Q_OBJECT

  public:
    explicit AcpAddUserDialog(QWidget* parent);
    ~AcpAddUserDialog() override;

    // As typed, blanks included.
    QString userID() const;

  private slots:
    void okButtonClicked();
    void cancelButtonClicked();
    void validateOkButton(const QString& text);

  private:
    std::unique_ptr<Ui_AcpAddUserDialogClass> ui_;
};

#endif
