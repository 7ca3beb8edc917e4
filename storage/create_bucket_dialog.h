// Asks for the name and the location of a new bucket; the caller creates it.
#ifndef KORVAN_STORAGE_CREATE_BUCKET_DIALOG_H
#define KORVAN_STORAGE_CREATE_BUCKET_DIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class Ui_CreateBucketDialogClass;

class CreateBucketDialog : public QDialog {
    Q_OBJECT

  public:
    explicit CreateBucketDialog(QWidget* parent);
    ~CreateBucketDialog() override;

    // As typed: the service judges the name.
    QString bucketName() const;
    // The location code of korvan_create_bucket: KorvanLocationEU or KorvanLocationUS.
    int location() const;

  private slots:
    void validateCreateButton(const QString& text);
    void createButtonClicked();
    void cancelButtonClicked();

  private:
    std::unique_ptr<Ui_CreateBucketDialogClass> ui_;
};

#endif
