// Asks for the name of a new key pair; the caller creates it.
#ifndef KORVAN_COMPUTE_GENERATE_KEY_DIALOG_H
#define KORVAN_COMPUTE_GENERATE_KEY_DIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class Ui_GenerateKeyDialogClass;

class GenerateKeyDialog : public QDialog {
    Q_OBJECT

  public:
    explicit GenerateKeyDialog(QWidget* parent);
    ~GenerateKeyDialog() override;

    // As typed, never empty once accepted.
    QString keypairName() const;

  private slots:
    void cancelButtonClicked();
    void okButtonClicked();
    void validateOkButton(const QString& text);

  private:
    std::unique_ptr<Ui_GenerateKeyDialogClass> ui_;
};

#endif
