// The small dialogs of the compute page: when OK is enabled, what the
// getters hand back, and the rule checks of the IP-rule dialog.
#include "support/dialogs.h"
#include "support/waits.h"

#include "compute/create_ec2_group_dialog.h"
#include "compute/generate_key_dialog.h"
#include "compute/ip_permission_dialog.h"

#include "korvan.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using dialogs::child;

class EC2ServiceDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void nameDialogsEnableOkForAnyName();
    void nameDialogsAreFixedAndReject();

    void ipRuleDefaultsFormAValidRule();
    void ipRuleAddress_data();
    void ipRuleAddress();
    void ipRulePortsAreCheckedWhicheverFieldChanges();
    void ipRuleIcmpTakesAllTypesAndTwoValues();
    void ipRuleProtocolGoesByValue();
};

// Both dialogs enable OK exactly while their name field holds a character;
// blanks count, and the texts come back as typed.
void EC2ServiceDialogsTest::nameDialogsEnableOkForAnyName() {
    CreateEC2GroupDialog group(nullptr);
    auto* create = child<QPushButton>(&group, "createButton");
    QVERIFY(!create->isEnabled());
    QTest::keyClicks(child<QLineEdit>(&group, "groupNameLineEdit"), "  ");
    QVERIFY(create->isEnabled());
    child<QLineEdit>(&group, "groupNameLineEdit")->clear();
    QVERIFY(!create->isEnabled());
    QTest::keyClicks(child<QLineEdit>(&group, "groupNameLineEdit"), " web ");
    QTest::mouseClick(create, Qt::LeftButton);
    QCOMPARE(group.result(), int(QDialog::Accepted));
    QCOMPARE(group.groupName(), QString(" web "));
    QCOMPARE(group.description(), QString());

    GenerateKeyDialog key(nullptr);
    auto* ok = child<QPushButton>(&key, "okButton");
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(child<QLineEdit>(&key, "keypairNameLineEdit"), "x");
    QVERIFY(ok->isEnabled());
    QTest::keyClick(child<QLineEdit>(&key, "keypairNameLineEdit"), Qt::Key_Backspace);
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(child<QLineEdit>(&key, "keypairNameLineEdit"), " deploy");
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(key.result(), int(QDialog::Accepted));
    QCOMPARE(key.keypairName(), QString(" deploy"));
}

void EC2ServiceDialogsTest::nameDialogsAreFixedAndReject() {
    CreateEC2GroupDialog group(nullptr);
    GenerateKeyDialog key(nullptr);
    IpPermissionDialog rule(nullptr);
    for (QDialog* dialog : {static_cast<QDialog*>(&group), static_cast<QDialog*>(&key),
                            static_cast<QDialog*>(&rule)}) {
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, korvan::test::kWaitBound));
        dialog->close();
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }
    QCOMPARE(group.windowTitle(), QString("Create Group"));
    QCOMPARE(key.windowTitle(), QString("Generate Key"));
    QCOMPARE(rule.windowTitle(), QString("Add IP Permission"));
}

void EC2ServiceDialogsTest::ipRuleDefaultsFormAValidRule() {
    IpPermissionDialog dialog(nullptr);
    QVERIFY(child<QPushButton>(&dialog, "okPushButton")->isEnabled());
    QCOMPARE(dialog.protocol(), int(KorvanIPProtocolTcp));
    QCOMPARE(dialog.fromPort(), 0);
    QCOMPARE(dialog.toPort(), 65535);
    QCOMPARE(dialog.address(), QString("0.0.0.0/0"));
    QCOMPARE(child<QSpinBox>(&dialog, "fromSpinBox")->minimum(), 0);
    QCOMPARE(child<QSpinBox>(&dialog, "toSpinBox")->maximum(), 65535);
}

void EC2ServiceDialogsTest::ipRuleAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("range"); // as parsed, "a.b.c.d/n"
    QTest::newRow("plain") << "10.1.2.3/24" << true << "10.1.2.3/24";
    QTest::newRow("leading zeros") << "010.0.0.1/08" << true << "10.0.0.1/8";
    QTest::newRow("host") << "192.168.1.7/32" << true << "192.168.1.7/32";
    QTest::newRow("prefix 33") << "10.0.0.0/33" << false << "";
    QTest::newRow("prefix 255") << "10.0.0.0/255" << false << "";
    QTest::newRow("octet 256") << "10.256.0.0/16" << false << "";
    QTest::newRow("no prefix") << "10.0.0.1" << false << "";
    QTest::newRow("blank before") << " 10.0.0.0/8" << false << "";
    QTest::newRow("blank inside") << "10.0. 0.0/8" << false << "";
    QTest::newRow("blank after") << "10.0.0.0/8 " << false << "";
    QTest::newRow("four digits") << "1000.0.0.0/8" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void EC2ServiceDialogsTest::ipRuleAddress() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, range);
    IpPermissionDialog dialog(nullptr);
    auto* address = child<QLineEdit>(&dialog, "addressLineEdit");
    address->setText(text);
    QCOMPARE(child<QPushButton>(&dialog, "okPushButton")->isEnabled(), valid);
    unsigned char parsed[5] = {};
    QCOMPARE(IpPermissionDialog::parseAddressRange(text, parsed), valid);
    if (valid)
        QCOMPARE(QString("%1.%2.%3.%4/%5")
                     .arg(parsed[0])
                     .arg(parsed[1])
                     .arg(parsed[2])
                     .arg(parsed[3])
                     .arg(parsed[4]),
                 range);
}

void EC2ServiceDialogsTest::ipRulePortsAreCheckedWhicheverFieldChanges() {
    IpPermissionDialog dialog(nullptr);
    auto* ok = child<QPushButton>(&dialog, "okPushButton");
    auto* from = child<QSpinBox>(&dialog, "fromSpinBox");
    auto* to = child<QSpinBox>(&dialog, "toSpinBox");
    from->setValue(443);
    to->setValue(80);
    QVERIFY(!ok->isEnabled()); // no address edit in between
    to->setValue(443);
    QVERIFY(ok->isEnabled());
    from->setValue(444);
    QVERIFY(!ok->isEnabled());
    from->setValue(22);
    QVERIFY(ok->isEnabled());
    child<QLineEdit>(&dialog, "addressLineEdit")->setText("10.0.0.0/40");
    QVERIFY(!ok->isEnabled());
    QCOMPARE(from->minimum(), 0); // no -1 for TCP
}

void EC2ServiceDialogsTest::ipRuleIcmpTakesAllTypesAndTwoValues() {
    IpPermissionDialog dialog(nullptr);
    auto* ok = child<QPushButton>(&dialog, "okPushButton");
    auto* protocol = child<QComboBox>(&dialog, "protocolComboBox");
    auto* from = child<QSpinBox>(&dialog, "fromSpinBox");
    auto* to = child<QSpinBox>(&dialog, "toSpinBox");
    protocol->setCurrentIndex(2);
    QCOMPARE(dialog.protocol(), int(KorvanIPProtocolIcmp));
    QCOMPARE(from->minimum(), -1);
    QCOMPARE(to->maximum(), 255);
    // Every type and code at first.
    QCOMPARE(dialog.fromPort(), -1);
    QCOMPARE(dialog.toPort(), -1);
    QVERIFY(ok->isEnabled());
    // Echo request: type 8, code 0. A type and a code, not a range.
    from->setValue(8);
    to->setValue(0);
    QVERIFY(ok->isEnabled());
    QCOMPARE(dialog.fromPort(), 8);
    QCOMPARE(dialog.toPort(), 0);
    // Back to TCP: the whole port range again, and the order counts.
    protocol->setCurrentIndex(0);
    QCOMPARE(from->minimum(), 0);
    QCOMPARE(dialog.fromPort(), 0);
    QCOMPARE(dialog.toPort(), 65535);
    QVERIFY(ok->isEnabled());
}

void EC2ServiceDialogsTest::ipRuleProtocolGoesByValue() {
    IpPermissionDialog dialog(nullptr);
    auto* protocol = child<QComboBox>(&dialog, "protocolComboBox");
    // A translation may name the protocols otherwise.
    protocol->setItemText(1, "Datagramme");
    protocol->setCurrentIndex(1);
    QCOMPARE(dialog.protocol(), int(KorvanIPProtocolUdp));
    QCOMPARE(IpPermissionDialog::protocolText(KorvanIPProtocolUdp), QString("UDP"));
    QCOMPARE(IpPermissionDialog::protocolText(KorvanIPProtocolIcmp), QString("ICMP"));
    QCOMPARE(IpPermissionDialog::protocolText(KorvanIPProtocolUnknown), QString());
}

QTEST_MAIN(EC2ServiceDialogsTest)
#include "ec2_service_dialogs_test.moc"
