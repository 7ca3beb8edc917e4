// Pictures of the compute page for a person to look at, one per tab, with
// an account's groups and rules, an address, key pairs with and without a
// stored private key, zones, a volume and a snapshot, on a virtual X
// display. Saved as ec2_service_view_<tab>.png next to this test.
#include "support/peered_session.h"
#include "support/compute_pages.h"
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/storage_pages.h"
#include "support/test_process.h"
#include "support/waits.h"

#include "peers/moto_peer.h"

#include "compute/ec2_service_view.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "korvan_window.h"
#include "record_copy.h"
#include "startup.h"

#include <QGuiApplication>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using compute_pages::recordId;
using storage_pages::topLevelActivities;

namespace {

// One bound serves every wait in this test, so slow peer answers and slow page updates get the
// same time before the test fails.
constexpr int kBound = korvan::test::kWaitBound;

// Reads a fresh copy of the table on each call. A read that fails counts as 0, so a polling wait
// treats a table that cannot be read yet like an empty one and keeps trying.
size_t recordCount(int table, uint account) {
    RecordCopy records;
    return records.read(table, account) ? records.size() : 0;
}

} // namespace

class EC2ServiceViewScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void everyTab();
};

void EC2ServiceViewScreenshotTest::initTestCase() {
    prepareTestProcess();
    setApplicationNames();
    // Qt Test runs this slot before everyTab, so the variable is already in the environment when
    // the session is built. It keeps moto from loading its stock of machine images, which no tab
    // here needs.
    qputenv("MOTO_EC2_LOAD_DEFAULT_AMIS", "false");
}

void EC2ServiceViewScreenshotTest::everyTab() {
    // Checked before the session starts, because the failed check returns from the function at
    // once and leaves nothing running.
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "run on an X display (the CTest entry starts one with xvfb-run)");
    PeeredSession session("Production");
    QVERIFY(session.started());
    const uint account = session.account();

    QCOMPARE(korvan_create_group("web", "Web servers", account, nullptr), 0);
    QCOMPARE(korvan_create_group("db", "Databases", account, nullptr), 0);
    QCOMPARE(korvan_create_key_pair("deploy", account, nullptr), 0);
    QCOMPARE(korvan_create_key_pair("build", account, nullptr), 0);
    QCOMPARE(korvan_allocate_address(account, nullptr), 0);
    QCOMPARE(korvan_refresh_records(KorvanTableZones, account, nullptr), 0);
    // A return of 0 above only means the request was accepted; the records arrive later. Groups
    // and keys are looked up by name because the account may hold others, and more than one zone
    // is needed because zones[1] is used below.
    QTRY_VERIFY_WITH_TIMEOUT(recordId(KorvanTableGroups, account, KorvanAttrName, "db") &&
                                 recordId(KorvanTableGroups, account, KorvanAttrName, "web") &&
                                 recordId(KorvanTableKeyPairs, account, KorvanAttrName, "build") &&
                                 recordId(KorvanTableKeyPairs, account, KorvanAttrName, "deploy") &&
                                 recordCount(KorvanTableAddresses, account) == 1 &&
                                 recordCount(KorvanTableZones, account) > 1,
                             kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    // "build" shows the key whose private key was never kept here.
    RecordCopy keys;
    QVERIFY(keys.read(KorvanTableKeyPairs, account));
    // The stored key is removed by name and fingerprint together, and the fingerprint is known
    // only from the record, hence the walk through the table.
    for (const KorvanRecord& key : keys) {
        if (KorvanUtils::stringValue(&key, KorvanAttrName) == "build")
            KorvanUtils::removePrivateKey("build",
                                          KorvanUtils::stringValue(&key, KorvanAttrFingerprint));
    }
    RecordCopy zones;
    QVERIFY(zones.read(KorvanTableZones, account));
    // The two volumes go into different zones.
    QCOMPARE(korvan_create_volume(8, 0, zones[0].id, nullptr), 0);
    QCOMPARE(korvan_create_volume(20, 0, zones[1].id, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(recordCount(KorvanTableVolumes, account), size_t(2), kBound);
    RecordCopy volumes;
    QVERIFY(volumes.read(KorvanTableVolumes, account));
    QCOMPARE(korvan_create_snapshot(volumes[0].id, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(recordCount(KorvanTableSnapshots, account), size_t(1), kBound);

    // Rules of db: an address range and the web group.
    RecordCopy groups;
    QVERIFY(groups.read(KorvanTableGroups, account));
    // Kept in a named variable because rules[1].userId points into its bytes until the rules have
    // been handed over below.
    const QByteArray owner = KorvanUtils::stringValue(&groups[0], KorvanAttrGroupOwnerId).toUtf8();
    KorvanIPPermission rules[2] = {};
    rules[0].protocol = KorvanIPProtocolTcp;
    rules[0].fromPort = 5432;
    rules[0].toPort = 5432;
    rules[0].sourceKind = KorvanIPSourceCidr;
    rules[0].address[0] = 10;
    rules[0].prefixLength = 8;
    rules[1].protocol = KorvanIPProtocolTcp;
    rules[1].toPort = 65535;
    rules[1].sourceKind = KorvanIPSourceGroup;
    rules[1].groupName = const_cast<char*>("web");
    rules[1].userId = const_cast<char*>(owner.constData());
    QCOMPARE(korvan_set_ip_permissions(rules, 2, recordId(KorvanTableGroups, account, KorvanAttrName, "db"),
                                       nullptr),
             0);
    // The page must open after the rules are written, or its first read of db could still find
    // none.
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);

    EC2ServiceView page(nullptr, account);
    page.setWindowTitle("Korvan - EC2");
    page.resize(720, 540);
    page.move(0, 0);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    auto* groupTree = page.findChild<QTreeWidget*>("groupsTreeWidget");
    // The two groups created above and the default group that the account already has.
    QTRY_COMPARE_WITH_TIMEOUT(groupTree->topLevelItemCount(), 3, kBound);
    for (int i = 0; i < groupTree->topLevelItemCount(); ++i) {
        // Choosing db makes the page read that group's rules, which the next wait depends on.
        if (groupTree->topLevelItem(i)->text(0) == "db")
            groupTree->setCurrentItem(groupTree->topLevelItem(i));
    }
    auto* rulesTree = page.findChild<QTreeWidget*>("permissionTreeWidget");
    QTRY_COMPARE_WITH_TIMEOUT(rulesTree->topLevelItemCount(), 2, kBound);
    rulesTree->setCurrentItem(rulesTree->topLevelItem(0));
    auto* keysTree = page.findChild<QTreeWidget*>("keysTreeWidget");
    QTRY_COMPARE_WITH_TIMEOUT(keysTree->topLevelItemCount(), 2, kBound);
    // The second row exists only once both keys are listed, so the wait for a count of 2 has to
    // come first.
    keysTree->setCurrentItem(keysTree->topLevelItem(1));
    auto* snapshotTree = page.findChild<QTreeWidget*>("snapshotsTreeWidget");
    QTRY_COMPARE_WITH_TIMEOUT(snapshotTree->topLevelItemCount(), 1, kBound);
    // Waits for the final state, so that the picture does not depend on how far the snapshot had
    // got.
    QTRY_COMPARE_WITH_TIMEOUT(snapshotTree->topLevelItem(0)->text(4), QString("Completed"), kBound);
    snapshotTree->setCurrentItem(snapshotTree->topLevelItem(0));
    QTRY_COMPARE_WITH_TIMEOUT(page.findChild<QTreeWidget*>("volumesTreeWidget")->topLevelItemCount(),
                              2, kBound);
    QTRY_COMPARE_WITH_TIMEOUT(
        page.findChild<QTreeWidget*>("addressesTreeWidget")->topLevelItemCount(), 1, kBound);

    auto* tabs = page.findChild<QTabWidget*>("tabWidget");
    // These follow the order of the tabs. The count check below keeps names[i] inside the array
    // and fails when a tab is added without a name.
    const char* names[] = {"groups", "addresses", "keys", "zones", "ebs"};
    QCOMPARE(tabs->count(), 5);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Lets the newly chosen tab be laid out and painted before the picture is taken.
        QCoreApplication::processEvents();
        const QImage shot =
            saveScreenshot(&page, QString("ec2_service_view_%1.png").arg(names[i]));
        QVERIFY(!shot.isNull());
        // A blank or unpainted page has only a few colours, so this catches pictures that were
        // saved but show nothing.
        QVERIFY(distinctColours(shot) > 16);
    }
    QVERIFY(session.program().presenter()->boxes.isEmpty());
}

QTEST_MAIN(EC2ServiceViewScreenshotTest)
#include "ec2_service_view_screenshot_test.moc"
