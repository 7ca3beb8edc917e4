// The create-volume dialog against moto EC2: its size box and zones, and
// that its answers create an empty volume and restore a snapshot at the
// snapshot's own size when no size is given.
#include "support/compute_pages.h"
#include "support/dialogs.h"

#include "compute/create_volume_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

using namespace compute_pages;
using dialogs::child;

namespace {

// The box returns null for a standard button it does not have, and the callers use the result
// unchecked.
QPushButton* button(QWidget* dialog, QDialogButtonBox::StandardButton which) {
    return child<QDialogButtonBox>(dialog, "buttonBox")->button(which);
}

} // namespace

// One account session serves all tests. Requests pile up in its log and volumes at the peer, so
// the tests compare with a count taken before, or look at the last entry.
class CreateVolumeDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();

    void opensWithTheAvailableZones();
    void answersCreateTheVolume_data();
    void answersCreateTheVolume();
    void leaving_data();
    void leaving();

  private:
    std::unique_ptr<ComputeSession> session_;
    // The store's record id of the snapshot, which korvan_create_volume takes; 0 stands for no
    // snapshot there, so it must not stay 0.
    uint snapshot_ = 0;
};

// The snapshot is taken of a 3 GB volume. That 3 is the size expected later when a restore gives
// no size.
void CreateVolumeDialogTest::initTestCase() {
    session_ = std::make_unique<ComputeSession>();
    QVERIFY(session_->started());
    const std::string volume = korvan::test::xmlValue(
        session_->call("CreateVolume", {{"Size", "3"}, {"AvailabilityZone", "us-east-1a"}}),
        "volumeId");
    const std::string snapshot = korvan::test::xmlValue(
        session_->call("CreateSnapshot", {{"VolumeId", volume}}), "snapshotId");
    // The peer names the snapshot by its service id; waiting for the record turns that into the id
    // used in the store.
    snapshot_ = session_->awaitRecord(KorvanTableSnapshots, KorvanAttrServiceId,
                                      QString::fromStdString(snapshot));
    QVERIFY(snapshot_ != 0);
    // The tests pick us-east-1c by name. Without its record the combo box would not offer it and
    // findText would give -1.
    QVERIFY(session_->awaitRecord(KorvanTableZones, KorvanAttrName, "us-east-1c"));
}

void CreateVolumeDialogTest::cleanupTestCase() {
    session_.reset();
}

void CreateVolumeDialogTest::opensWithTheAvailableZones() {
    CreateVolumeDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Create Volume"));
    // Equal smallest and largest sizes mean that the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    auto* size = child<QSpinBox>(&dialog, "spinBox");
    QCOMPARE(size->value(), 0);
    QCOMPARE(size->minimum(), 0);
    QCOMPARE(size->maximum(), 999999);
    QCOMPARE(size->text(), QString("0 GB"));
    // An empty volume needs a size first.
    QVERIFY(!button(&dialog, QDialogButtonBox::Ok)->isEnabled());
    // From 0 to 1 and back to 0: OK has to follow the value both ways, not just come on once.
    size->setValue(1);
    QVERIFY(button(&dialog, QDialogButtonBox::Ok)->isEnabled());
    size->setValue(0);
    QVERIFY(!button(&dialog, QDialogButtonBox::Ok)->isEnabled());
    // Nothing offered yet: no zone.
    QCOMPARE(dialog.zoneID(), 0u);

    dialog.fillZones(session_->account());
    auto* zones = child<QComboBox>(&dialog, "zoneComboBox");
    QVERIFY(zones->count() >= 3);
    QCOMPARE(zones->currentIndex(), 0);
    // Each entry carries the record id of the zone it names, which is what zoneID hands to the
    // library; a mix-up would create the volume in another zone.
    for (int i = 0; i < zones->count(); ++i)
        QCOMPARE(zones->itemData(i).toUInt(), recordId(KorvanTableZones, session_->account(),
                                                       KorvanAttrName, zones->itemText(i)));
    QCOMPARE(dialog.zoneID(), zones->itemData(0).toUInt());
    // The spin box cuts 1234567 down to its maximum, so 999999 is what the dialog reports.
    size->setValue(1234567);
    QCOMPARE(dialog.size(), 999999ul);

    // A restore names its snapshot and takes 0 for the snapshot's size.
    CreateVolumeDialog restore(nullptr);
    restore.setSnapshot("snap-12345678");
    QCOMPARE(restore.windowTitle(), QString("Restore Snapshot snap-12345678"));
    auto* restoredSize = child<QSpinBox>(&restore, "spinBox");
    QCOMPARE(restoredSize->value(), 0);
    QCOMPARE(restoredSize->text(), QString("Size of the snapshot"));
    // The same value 0 that keeps OK off for an empty volume is a valid answer for a restore.
    QVERIFY(button(&restore, QDialogButtonBox::Ok)->isEnabled());
}

void CreateVolumeDialogTest::answersCreateTheVolume_data() {
    QTest::addColumn<bool>("restore");
    QTest::addColumn<int>("size");
    QTest::addColumn<std::string>("sentSize"); // "" for none
    QTest::addColumn<quint64>("createdSize");
    QTest::newRow("empty volume of 7 GB") << false << 7 << std::string("7") << quint64(7);
    // A size of 0 sends no Size at all, and the peer then makes the volume as large as the
    // snapshot's 3 GB.
    QTest::newRow("snapshot at its own size") << true << 0 << std::string() << quint64(3);
    QTest::newRow("snapshot at a larger size") << true << 9 << std::string("9") << quint64(9);
}

void CreateVolumeDialogTest::answersCreateTheVolume() {
    QFETCH(bool, restore);
    QFETCH(int, size);
    QFETCH(std::string, sentSize);
    QFETCH(quint64, createdSize);
    CreateVolumeDialog dialog(nullptr);
    dialog.fillZones(session_->account());
    // The text "snap" just puts the dialog into its restore form. Which snapshot is restored is
    // decided by snapshot_ in the call below.
    if (restore)
        dialog.setSnapshot("snap");
    auto* zones = child<QComboBox>(&dialog, "zoneComboBox");
    zones->setCurrentIndex(zones->findText("us-east-1c"));
    child<QSpinBox>(&dialog, "spinBox")->setValue(size);
    dialog.show();
    QTest::mouseClick(button(&dialog, QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // Earlier rows have sent this request too, so the wait is for one more than were logged
    // before.
    const size_t before = session_->requestsOf("CreateVolume").size();
    // A result of 0 means that the request was accepted, not that the volume exists; what was sent
    // is read from the log afterwards.
    QCOMPARE(korvan_create_volume(dialog.size(), restore ? snapshot_ : 0, dialog.zoneID(), nullptr),
             0);
    QVERIFY(session_->awaitRequests("CreateVolume", before + 1));
    Params sent = session_->requestsOf("CreateVolume").back();
    QCOMPARE(sent["AvailabilityZone"], std::string("us-east-1c"));
    // Counted before the lookup on the next line, since [] on a map adds a missing key with an
    // empty value and the count would then be 1.
    QCOMPARE(sent.count("Size"), size_t(sentSize.empty() ? 0 : 1));
    QCOMPARE(sent["Size"], sentSize);
    QCOMPARE(sent.count("SnapshotId"), size_t(restore ? 1 : 0));

    // The peer lists its volumes in creation order.
    const std::vector<std::string> sizes =
        korvan::test::xmlValues(session_->call("DescribeVolumes"), "size");
    QVERIFY(!sizes.empty());
    QCOMPARE(sizes.back(), std::to_string(createdSize));
}

void CreateVolumeDialogTest::leaving_data() {
    dialogs::addLeaveRows();
}

// Whichever way the row leaves the dialog, the result must be Rejected, so that a caller creates
// nothing.
void CreateVolumeDialogTest::leaving() {
    QFETCH(int, how);
    CreateVolumeDialog dialog(nullptr);
    dialog.fillZones(session_->account());
    dialog.show();
    dialogs::leave(&dialog, button(&dialog, QDialogButtonBox::Cancel), dialogs::Leave(how));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QTEST_MAIN(CreateVolumeDialogTest)
#include "create_volume_dialog_test.moc"
