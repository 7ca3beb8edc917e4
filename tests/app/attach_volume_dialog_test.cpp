// The attach-volume and associate-address dialogs on their own: when OK is
// enabled, what their getters hand back, and that leaving sends nothing
// back. The dialogs' lists as the instances page fills them are tested
// with the page.
#include "support/dialogs.h"

#include "compute/associate_address_dialog.h"
#include "compute/attach_volume_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using dialogs::child;

namespace {

// Builds each dialog without the page that opens it, drives its child widgets by object name and
// reads the outcome through the getters. The attach dialog's OK button, fetched here from its
// button box, starts disabled and follows the device field, while its volume list is filled by the
// test. The associate dialog reads its own list and keeps OK enabled even when that list is empty,
// so an id of 0 is what tells that nothing was chosen.
QPushButton* okButton(QWidget* dialog) {
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
}

} // namespace

class AttachVolumeDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void okFollowsTheDevice_data();
    void okFollowsTheDevice();
    void volumeIdOfTheChosenEntry();
    void leaving_data();
    void leaving();
    void associateWithoutAFreeAddress();
};

// The edits are set one after the other, so "/dev/sdh" followed by "" must end with OK disabled
// again. The rows with blanks pin that neither OK nor device() trims: a single space is enough to
// enable OK.
void AttachVolumeDialogTest::okFollowsTheDevice_data() {
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("device");
    QTest::newRow("untouched") << QStringList() << false << QString();
    QTest::newRow("one character") << QStringList{"x"} << true << "x";
    QTest::newRow("typed, then erased") << QStringList{"/dev/sdh", ""} << false << QString();
    QTest::newRow("a blank, as it is") << QStringList{" "} << true << " ";
    QTest::newRow("not trimmed") << QStringList{" /dev/sdh "} << true << " /dev/sdh ";
}

void AttachVolumeDialogTest::okFollowsTheDevice() {
    QFETCH(QStringList, edits);
    QFETCH(bool, enabled);
    QFETCH(QString, device);
    AttachVolumeDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Attach Volume"));
    // Equal minimum and maximum sizes mean that the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(!okButton(&dialog)->isEnabled());
    for (const QString& text : edits)
        child<QLineEdit>(&dialog, "lineEdit")->setText(text);
    QCOMPARE(okButton(&dialog)->isEnabled(), enabled);
    QCOMPARE(dialog.device(), device);
}

void AttachVolumeDialogTest::volumeIdOfTheChosenEntry() {
    AttachVolumeDialog dialog(nullptr);
    QCOMPARE(dialog.volumeID(), 0u);
    QComboBox* volumes = dialog.volumeComboBox();
    QCOMPARE(volumes, child<QComboBox>(&dialog, "comboBox"));
    // An index past the end appends, so vol-1 lands at 0 and vol-2 at 1. The first entry put into
    // an empty combo box also becomes the current one, hence id 7 before an index is set.
    volumes->insertItem(1000, QIcon(), "vol-1", QVariant(7u));
    volumes->insertItem(1000, QIcon(), "vol-2", QVariant(9u));
    QCOMPARE(dialog.volumeID(), 7u);
    volumes->setCurrentIndex(1);
    QCOMPARE(dialog.volumeID(), 9u);
}

void AttachVolumeDialogTest::leaving_data() {
    dialogs::addLeaveRows();
}

void AttachVolumeDialogTest::leaving() {
    QFETCH(int, how);
    AttachVolumeDialog dialog(nullptr);
    // With a device typed OK is enabled, so the rejected result comes from the way of leaving and
    // not from an incomplete form.
    child<QLineEdit>(&dialog, "lineEdit")->setText("/dev/sdh");
    dialog.show();
    dialogs::leave(&dialog,
                   child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Cancel),
                   dialogs::Leave(how));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void AttachVolumeDialogTest::associateWithoutAFreeAddress() {
    // No library running: the store read fails and the list stays empty.
    AssociateAddressDialog dialog(nullptr, 1);
    QCOMPARE(dialog.windowTitle(), QString("Associate Address"));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(child<QComboBox>(&dialog, "addressComboBox")->count(), 0);
    QCOMPARE(dialog.addressID(), 0u);
    QVERIFY(child<QPushButton>(&dialog, "okPushButton")->isEnabled());
    dialog.show();
    child<QPushButton>(&dialog, "cancelPushButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(AttachVolumeDialogTest)
#include "attach_volume_dialog_test.moc"
