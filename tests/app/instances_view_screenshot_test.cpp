// Pictures of the instances page and of the run-instance dialog for a
// person to look at, on a virtual X display, against moto EC2: instances in
// several states, one selected with its details, and the page after Run
// More and Associate Address. Saved as instances_view*.png and
// run_instance_dialog.png next to this test.
#include "support/compute_pages.h"
#include "support/storage_pages.h"
#include "support/test_process.h"
#include "support/waits.h"

#include "compute/instances_view.h"
#include "compute/run_instance_dialog.h"

#include "korvan_tree_widget_item.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace compute_pages;

namespace {

// Milliseconds given to the waits below for windows, rows and labels. The awaitRecord and
// awaitNoActivities calls do not take it.
constexpr int kBound = korvan::test::kWaitBound;

} // namespace

// The test functions share one session and run in declared order. pageAfterCommands comes last
// because it adds two instances and takes the address, which would change the other pictures. The
// checks on a picture are loose, since a person judges it.
class InstancesViewScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void pageWithInstances();
    void runInstanceDialog();
    void pageAfterCommands();

  private:
    // The page shown with its instances, the running one selected.
    std::unique_ptr<InstancesView> shownPage();

    std::unique_ptr<ComputeSession> session_;
    // Record id of the running instance in the local store, not its EC2 id. Zero means that the
    // record was not found.
    uint instance_ = 0;
};

void InstancesViewScreenshotTest::initTestCase() {
    // A failure here returns from initTestCase, and Qt Test then runs none of the test functions.
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "run on an X display (the CTest entry starts one with xvfb-run)");
    session_ = std::make_unique<ComputeSession>();
    QVERIFY(session_->started());
    session_->call("CreateKeyPair", {{"KeyName", "deploy"}});
    session_->call("CreateSecurityGroup", {{"GroupName", "web"}, {"GroupDescription", "Web"}});
    // Launched in us-east-1b because the volume below is created there, and EC2 attaches a volume
    // only to an instance in the same zone.
    const std::string running = session_->runDirect("deploy", "us-east-1b");
    session_->runDirect("deploy", "us-east-1a");
    const std::string terminated = session_->runDirect("deploy", "us-east-1c");
    session_->call("TerminateInstances", {{"InstanceId.1", terminated}});
    const std::string stopped = session_->runDirect(std::string(), "us-east-1a");
    session_->call("StopInstances", {{"InstanceId.1", stopped}});
    // Left unassociated here, so that pageAfterCommands has an address to give to the selected
    // instance.
    session_->call("AllocateAddress");
    const std::string volume = korvan::test::xmlValue(
        session_->call("CreateVolume", {{"Size", "8"}, {"AvailabilityZone", "us-east-1b"}}),
        "volumeId");
    const std::string attached = session_->call(
        "AttachVolume", {{"VolumeId", volume}, {"InstanceId", running}, {"Device", "/dev/sdh"}});
    // Either state counts as success, as the attachment may or may not have finished. Any other
    // reply becomes the failure message.
    QVERIFY2(attached.find("attaching") != std::string::npos ||
                 attached.find("attached") != std::string::npos,
             attached.c_str());
    instance_ = session_->awaitRecord(KorvanTableInstances, KorvanAttrServiceId,
                                      QString::fromStdString(running));
    QVERIFY(instance_);
    // The remaining waits fill the store before a page or dialog is built from it.
    QVERIFY(session_->awaitRecord(KorvanTableVolumes, KorvanAttrServiceId,
                                  QString::fromStdString(volume)));
    QVERIFY(session_->awaitRecord(KorvanTableKeyPairs, KorvanAttrName, "deploy"));
    QVERIFY(session_->awaitRecord(KorvanTableGroups, KorvanAttrName, "web"));
    QVERIFY(session_->awaitRecord(KorvanTableZones, KorvanAttrName, "us-east-1a"));
    QVERIFY(session_->awaitRecord(KorvanTableImages, KorvanAttrServiceId,
                                  QString::fromStdString(session_->firstImage())));
    QVERIFY(session_->awaitRecord(KorvanTableAddresses, KorvanAttrInstanceId, QString()));
}

void InstancesViewScreenshotTest::cleanupTestCase() {
    session_.reset();
}

// QVERIFY cannot be used in a function that returns a value, so a timeout only warns and the page
// is returned as it stands. The caller owns the page.
std::unique_ptr<InstancesView> InstancesViewScreenshotTest::shownPage() {
    auto page = std::make_unique<InstancesView>(nullptr, session_->account(), 0);
    page->setWindowTitle("Korvan - Instances");
    page->resize(900, 520);
    page->move(0, 0);
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get(), kBound))
        qWarning("page not exposed");
    auto* tree = page->findChild<QTreeWidget*>("treeWidget");
    // Four is the number of instances launched in initTestCase; the terminated and the stopped one
    // are still listed.
    if (!QTest::qWaitFor([tree] { return tree->topLevelItemCount() >= 4; }, kBound))
        qWarning("the instances did not come");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
        if (row->recordId == instance_)
            tree->setCurrentItem(row);
    }
    return page;
}

void InstancesViewScreenshotTest::pageWithInstances() {
    auto shown = shownPage();
    InstancesView& page = *shown;
    // The tree lists the volumes of the selected instance, so this waits for the one attached in
    // initTestCase. Without it the volumes picture could be empty.
    QTRY_VERIFY_WITH_TIMEOUT(
        page.findChild<QTreeWidget*>("volumesTreeWidget")->topLevelItemCount() >= 1, kBound);
    QCoreApplication::processEvents();
    const QImage shot = saveScreenshot(&page, "instances_view.png");
    QVERIFY(!shot.isNull());
    // A blank window still gives a valid image, but one with few colours.
    QVERIFY(distinctColours(shot) > 16);

    page.findChild<QTabWidget*>("tabWidget")->setCurrentIndex(1);
    QCoreApplication::processEvents();
    const QImage volumes = saveScreenshot(&page, "instances_view_volumes.png");
    QVERIFY(!volumes.isNull());
}

void InstancesViewScreenshotTest::runInstanceDialog() {
    // Opened with show() and not exec(), so control comes back at once and the test can set the
    // dialog up itself.
    RunInstanceDialog dialog(nullptr, session_->account(), instance_, true);
    dialog.move(0, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kBound));
    dialog.findChild<QComboBox*>("dataComboBox")->setCurrentIndex(2);
    QCoreApplication::processEvents();
    const QImage shot = saveScreenshot(&dialog, "run_instance_dialog.png");
    QVERIFY(!shot.isNull());
    QVERIFY(distinctColours(shot) > 16);
}

void InstancesViewScreenshotTest::pageAfterCommands() {
    auto shown = shownPage();
    InstancesView& page = *shown;
    auto* tree = page.findChild<QTreeWidget*>("treeWidget");
    QVERIFY(!tree->selectedItems().isEmpty());
    const int before = tree->topLevelItemCount();

    // Run More for two, then the free address associated with the selection.
    storage_pages::whenModal([](QDialog* dialog) {
        dialog->findChild<QSpinBox*>("countSpinBox")->setValue(2);
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    // The handler is set before the click, because the click does not return until the modal
    // dialog is closed. With four rows before, the tree must reach six.
    page.findChild<QAbstractButton*>("runMoreToolButton")->click();
    // The launch lists the instances again.
    QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), before + 2, kBound);
    storage_pages::whenModal([](QDialog* dialog) {
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    page.findChild<QAbstractButton*>("addressToolButton")->click();
    // The label shows "--" while the selected instance has no address, so the selection has to
    // outlast the new listing for this to pass.
    QTRY_VERIFY_WITH_TIMEOUT(page.findChild<QLabel*>("addressLabel")->text() != "--", kBound);
    // Waits for running operations to end, so that no late listing changes the page while it is
    // pictured.
    QVERIFY(storage_pages::awaitNoActivities());
    QCoreApplication::processEvents();
    const QImage shot = saveScreenshot(&page, "instances_view_after_commands.png");
    QVERIFY(!shot.isNull());
}

QTEST_MAIN(InstancesViewScreenshotTest)
#include "instances_view_screenshot_test.moc"
