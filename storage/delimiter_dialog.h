// Asks for a listing delimiter of the user's own. Unlike the other dialogs
// it can be resized.
#ifndef KORVAN_STORAGE_DELIMITER_DIALOG_H
#define KORVAN_STORAGE_DELIMITER_DIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class Ui_DelimiterDialogClass;

class DelimiterDialog : public QDialog {
    Q_OBJECT

  public:
    explicit DelimiterDialog(QWidget* parent);
    ~DelimiterDialog() override;

    // As typed; may be empty (no delimiter) or longer than one character.
    QString delimiter() const;

  private:
    std::unique_ptr<Ui_DelimiterDialogClass> ui_;
};

#endif
