// Asks for one ingress rule that admits an address range: a protocol, a
// port range (for ICMP a type and a code, -1 meaning all) and a range in
// dotted decimal with a prefix length. OK is enabled only while the rule is
// one the service can take.
#ifndef KORVAN_COMPUTE_IP_PERMISSION_DIALOG_H
#define KORVAN_COMPUTE_IP_PERMISSION_DIALOG_H

#include <QDialog>
#include <QString>

#include <memory>

class Ui_IpPermissionDialogClass;

class IpPermissionDialog : public QDialog {
    Q_OBJECT

  public:
    explicit IpPermissionDialog(QWidget* parent);
    ~IpPermissionDialog() override;

    // A KorvanIPProtocol value, whatever the translated names read.
    int protocol() const;
    int fromPort() const;
    int toPort() const;
    // As typed; valid once the dialog was accepted.
    QString address() const;

    // Reads "a.b.c.d/n" (one to three digits each, octets up to 255, prefix
    // up to 32) into range[0..3] and range[4]; false for anything else.
    static bool parseAddressRange(const QString& text, unsigned char range[5]);
    // The text a protocol is shown with: "TCP", "UDP", "ICMP", else empty.
    static QString protocolText(int protocol);

  private slots:
    void protocolChanged();
    void validateOkButton();

  private:
    std::unique_ptr<Ui_IpPermissionDialogClass> ui_;
};

#endif
