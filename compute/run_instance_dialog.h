// Launches instances of one image for an account: the image is given, or
// taken from an instance that runs it ("Run More"). The dialog reads the
// account's images, key pairs, zones and security groups from the store
// when it is built and starts the launch itself on OK; the new instances
// arrive with the account's next instance listing. A launch the library
// refuses at once leaves the dialog open.
#ifndef KORVAN_COMPUTE_RUN_INSTANCE_DIALOG_H
#define KORVAN_COMPUTE_RUN_INSTANCE_DIALOG_H

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <memory>

class Ui_RunInstanceDialogClass;

class RunInstanceDialog : public QDialog {
    Q_OBJECT

  public:
    // recordId is an image record of the account, or with fromInstance an
    // instance record whose image is launched.
    RunInstanceDialog(QWidget* parent, uint accountNumber, uint recordId, bool fromInstance);
    ~RunInstanceDialog() override;

    // User data files are refused above this size, in bytes.
    static constexpr qint64 kMaximumDataSize = 4096;

  private slots:
    void run();
    void cancel();
    void dataComboBoxChanged();

  private:
    void fillLists();
    // The user data to send; false (after telling the user) when the chosen
    // file cannot be read or has grown too large.
    bool readUserData(QByteArray* data);

    std::unique_ptr<Ui_RunInstanceDialogClass> ui_;
    uint accountNumber_;
    uint imageRecordId_ = 0;
    QString imageIdToMatch_;
    QString dataFilePath_;
};

#endif
