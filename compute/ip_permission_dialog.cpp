/*
 * Collects a protocol, a pair of numbers and an address range, and keeps OK in step with them.
 * Edits of the address or of either spin box run validateOkButton, which has parseAddressRange
 * judge the text and then compares the two numbers. A change of protocol runs protocolChanged,
 * which may reset both spin boxes before it validates again. The accessors read the widgets
 * directly, so the form itself is the state.
 */
#include "ip_permission_dialog.h"

#include "dialog_size.h"
#include "ui_IpPermissionDialog.h"

#include "korvan.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

constexpr int kLastPort = 65535;
// ICMP rules name a type and a code; -1 stands for all of them.
constexpr int kIcmpAll = -1;
constexpr int kLastIcmpValue = 255;
constexpr int kLongestPrefix = 32;

} // namespace

IpPermissionDialog::IpPermissionDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui_IpPermissionDialogClass>()) {
    ui_->setupUi(this);
    // The protocol goes by value: the item texts are translated.
    ui_->protocolComboBox->setItemData(0, KorvanIPProtocolTcp);
    // The indexes follow the order of the items in the form; reordering them there would pair a
    // text with another protocol's value.
    ui_->protocolComboBox->setItemData(1, KorvanIPProtocolUdp);
    ui_->protocolComboBox->setItemData(2, KorvanIPProtocolIcmp);
    fixDialogSize(this);
    connect(ui_->okPushButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->cancelPushButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->addressLineEdit, &QLineEdit::textChanged, this,
            &IpPermissionDialog::validateOkButton);
    connect(ui_->fromSpinBox, &QSpinBox::valueChanged, this,
            &IpPermissionDialog::validateOkButton);
    connect(ui_->toSpinBox, &QSpinBox::valueChanged, this, &IpPermissionDialog::validateOkButton);
    connect(ui_->protocolComboBox, &QComboBox::currentIndexChanged, this,
            &IpPermissionDialog::protocolChanged);
    // No signal has arrived yet, so the first state of OK is set by hand; an empty address
    // disables it.
    validateOkButton();
}

IpPermissionDialog::~IpPermissionDialog() = default;

int IpPermissionDialog::protocol() const {
    return ui_->protocolComboBox->currentData().toInt();
}

int IpPermissionDialog::fromPort() const {
    return ui_->fromSpinBox->value();
}

int IpPermissionDialog::toPort() const {
    return ui_->toSpinBox->value();
}

QString IpPermissionDialog::address() const {
    return ui_->addressLineEdit->text();
}

bool IpPermissionDialog::parseAddressRange(const QString& text, unsigned char range[5]) {
    static const QRegularExpression pattern(QStringLiteral(
        "^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})/([0-9]{1,3})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    int values[5];
    for (int i = 0; i < 5; ++i) {
        values[i] = match.captured(i + 1).toInt();
        if (values[i] > (i < 4 ? 255 : kLongestPrefix))
            return false;
    }
    for (int i = 0; i < 5; ++i)
        range[i] = static_cast<unsigned char>(values[i]);
    return true;
}

QString IpPermissionDialog::protocolText(int protocol) {
    switch (protocol) {
    case KorvanIPProtocolTcp:
        return QCoreApplication::translate("IpPermissionDialogClass", "TCP");
    case KorvanIPProtocolUdp:
        return QCoreApplication::translate("IpPermissionDialogClass", "UDP");
    case KorvanIPProtocolIcmp:
        return QCoreApplication::translate("IpPermissionDialogClass", "ICMP");
    default:
        return QString();
    }
}

void IpPermissionDialog::protocolChanged() {
    // Ports and ICMP values have ranges of their own; a switch starts from
    // the whole range of the new protocol.
    const bool icmp = protocol() == KorvanIPProtocolIcmp;
    const int first = icmp ? kIcmpAll : 0;
    const int last = icmp ? kLastIcmpValue : kLastPort;
    // The minimum tells which range is in place: -1 for ICMP, 0 for ports. A switch from TCP to
    // UDP thus keeps the ports already entered.
    if (ui_->fromSpinBox->minimum() == first)
        return; // TCP and UDP share their range
    // Narrowing a range clamps the current value and can emit valueChanged, so validateOkButton
    // may run while the pair is half updated.
    ui_->fromSpinBox->setRange(first, last);
    ui_->toSpinBox->setRange(first, last);
    ui_->fromSpinBox->setValue(icmp ? kIcmpAll : 0);
    ui_->toSpinBox->setValue(icmp ? kIcmpAll : kLastPort);
    // The last word on OK: setValue emits nothing when the value stays the same, and the
    // comparison rule depends on the new protocol.
    validateOkButton();
}

void IpPermissionDialog::validateOkButton() {
    unsigned char range[5];
    // The parsed bytes are dropped here, as only the verdict counts. TCP from 443 to 80 turns OK
    // off, while ICMP type 8 with code 0 passes.
    bool valid = parseAddressRange(ui_->addressLineEdit->text(), range);
    // An ICMP type and code are two values, not a range.
    if (protocol() != KorvanIPProtocolIcmp)
        valid = valid && toPort() >= fromPort();
    ui_->okPushButton->setEnabled(valid);
}
