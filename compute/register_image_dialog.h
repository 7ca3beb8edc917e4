// Asks for the bucket that holds an image's manifest and the manifest's
// path in it; the images page registers the image.
#ifndef KORVAN_COMPUTE_REGISTER_IMAGE_DIALOG_H
#define KORVAN_COMPUTE_REGISTER_IMAGE_DIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class Ui_RegisterImageDialogClass;

class RegisterImageDialog : public QDialog {
    Q_OBJECT

  public:
    // Offers the account's buckets as the store holds them now.
    RegisterImageDialog(QWidget* parent, uint accountNumber);
    ~RegisterImageDialog() override;

    // As typed or chosen, neither trimmed.
    QString bucket() const;
    QString prefix() const;

  private slots:
    void validateOkButton();

  private:
    std::unique_ptr<Ui_RegisterImageDialogClass> ui_;
};

#endif
