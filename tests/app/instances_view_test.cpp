// The instances page against moto EC2: its rows, details and buttons as the
// store changes, and its commands: reboot and terminate after a question,
// addresses associated and disassociated, volumes attached and detached.
#include "support/compute_pages.h"
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/removed_account.h"
#include "support/storage_pages.h"

#include "compute/instances_view.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "korvan_window.h"
#include "record_copy.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace compute_pages;
using storage_pages::awaitNoActivities;
using storage_pages::enabled;
using storage_pages::topLevelActivities;
using storage_pages::whenModal;

namespace {

// Limit for a single wait, not for a whole test function.
constexpr int kBound = 20000; // ms

QTreeWidget* instanceTree(QWidget* page) {
    return page->findChild<QTreeWidget*>("treeWidget");
}

QTreeWidget* volumeTree(QWidget* page) {
    return page->findChild<QTreeWidget*>("volumesTreeWidget");
}

// The row whose column shows id (instance rows: column 1, volume rows: 0).
KorvanTreeWidgetItem* rowOf(QTreeWidget* tree, const QString& id, int column = 0) {
    // The first match wins. Null means that the id is not listed, which callers use to wait for a
    // row to come or go.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(column) == id)
            return dynamic_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
    }
    return nullptr;
}

// Searches again on each call, so a row that a listing has deleted gives null and not a stale
// pointer.
KorvanTreeWidgetItem* instanceRow(QWidget* page, const QString& id) {
    return rowOf(instanceTree(page), id, 1);
}

QStringList instanceIds(QWidget* page) {
    QStringList ids;
    QTreeWidget* tree = instanceTree(page);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        ids << tree->topLevelItem(i)->text(1);
    // Sorted so that two pages can be compared by what they list, whatever the order of their
    // rows.
    ids.sort();
    return ids;
}

QString label(QWidget* page, const char* name) {
    return page->findChild<QLabel*>(name)->text();
}

QAbstractButton* button(QWidget* page, const char* name) {
    return page->findChild<QAbstractButton*>(name);
}

// The five instance buttons as on/off letters: reboot, terminate, address,
// ssh, console.
QString instanceButtons(QWidget* page) {
    // With an instance selected and no free address, for example, the result is "++-++": the third
    // letter, for the address button, is off.
    QString state;
    for (const char* name : {"rebootToolButton", "terminateToolButton", "addressToolButton",
                             "launchSSHToolButton", "consoleToolButton"})
        state += enabled(page, name) ? '+' : '-';
    return state;
}

// QIcon has no comparison operator, so icons are compared by their pixels at one fixed size.
QImage picture(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage();
}

// Making a row current also selects it, and the page fills its details and sets its buttons from
// that.
void select(QWidget* page, const QString& id) {
    instanceTree(page)->setCurrentItem(instanceRow(page, id));
}

} // namespace

// One session serves all the test functions, which run in declared order, so what one leaves at
// the peer is there for the next. The tests therefore look up the ids they made themselves or
// compare with counts taken beforehand. Some request counts are absolute, such as the two
// AssociateAddress requests, and a new test that sends such a request earlier would upset them.
// Each function builds its own page on the shared store.
class InstancesViewTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void rowsDetailsAndButtonsFollowTheStore();
    void aGroupPageShowsThatGroupOnly();
    void rebootAndTerminateAskFirst_data();
    void rebootAndTerminateAskFirst();
    void addressesAssociateAndDisassociate();
    void volumesAttachAndDetach();
    void newRowsComeComplete();
    void refreshOnAnInstancesNodeListsTheInstances();
    // Last: it leaves an instance behind at the peer.
    void aDialogAnsweredAfterItsAccountWentDoesNothing_data();
    void aDialogAnsweredAfterItsAccountWentDoesNothing();

  private:
    // Lists the table again until the predicate holds for the page.
    bool refreshUntil(int table, const std::function<bool()>& done);
    // An instance launched at the peer, with its row on the page.
    QString launched(QWidget* page, const std::string& zone = "us-east-1a");

    std::unique_ptr<ComputeSession> session_;
};

void InstancesViewTest::initTestCase() {
    session_ = std::make_unique<ComputeSession>();
    QVERIFY(session_->started());
    // The key pair has to exist before the first launch, since the instances are launched with it
    // by name.
    session_->call("CreateKeyPair", {{"KeyName", "deploy"}});
    QVERIFY(session_->awaitRecord(KorvanTableKeyPairs, KorvanAttrName, "deploy"));
    QVERIFY(session_->awaitRecord(KorvanTableImages, KorvanAttrServiceId,
                                  QString::fromStdString(session_->firstImage())));
    QVERIFY(session_->awaitRecord(KorvanTableZones, KorvanAttrName, "us-east-1b"));
    QVERIFY(session_->awaitRecord(KorvanTableGroups, KorvanAttrName, "default"));
}

void InstancesViewTest::cleanupTestCase() {
    session_.reset();
}

void InstancesViewTest::init() {
    // Runs before each test function and each data row. The hook must go because it holds
    // references to local variables of the test that set it. The modal flag is not reset here; the
    // test that sets it also clears it.
    RecordingPresenter* presenter = session_->program().presenter();
    presenter->boxes.clear();
    presenter->answers.clear();
    presenter->whileOpen = nullptr;
}

// The condition is tried before the first listing, so one that already holds costs no request. It
// is tried once more at the end, for a change that came during the last wait.
bool InstancesViewTest::refreshUntil(int table, const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kBound) {
        if (done())
            return true;
        // A new listing starts only when nothing is running; otherwise one would be added every 50
        // ms and they would pile up.
        if (topLevelActivities() == 0)
            korvan_refresh_records(table, session_->account(), nullptr);
        // Runs the event loop, which lets the replies reach the store and the page.
        QTest::qWait(50);
    }
    return done();
}

// The page learns of the instance only through a listing, as the launch does not go through the
// program. The id is returned even if the row did not come in time, so the row cannot be taken for
// granted.
QString InstancesViewTest::launched(QWidget* page, const std::string& zone) {
    const QString id = QString::fromStdString(session_->runDirect("deploy", zone));
    refreshUntil(KorvanTableInstances, [&] { return instanceRow(page, id) != nullptr; });
    return id;
}

void InstancesViewTest::rowsDetailsAndButtonsFollowTheStore() {
    InstancesView page(nullptr, session_->account(), 0);
    // Nothing is selected yet, so all five buttons are off and each detail shows its placeholder.
    QCOMPARE(instanceButtons(&page), QString("-----"));
    QCOMPARE(button(&page, "addressToolButton")->text(), QString("Associate Address"));
    for (const char* name : {"launchTimeLabel", "kernelLabel", "ramdiskLabel", "keyPairLabel",
                             "privateHostnameLabel", "addressLabel"})
        QCOMPARE(label(&page, name), QString("--"));
    QVERIFY(!enabled(&page, "runMoreToolButton"));
    QVERIFY(!enabled(&page, "volumesTreeWidget"));

    // Uses another zone than the default of launched(), so that the check of the zone column below
    // cannot pass by way of the default.
    const QString id = launched(&page, "us-east-1b");
    KorvanTreeWidgetItem* row = instanceRow(&page, id);
    QVERIFY(row);
    // The store's own number for the instance; the row must carry this besides showing the EC2 id.
    const uint record = recordId(KorvanTableInstances, session_->account(), KorvanAttrServiceId, id);
    QCOMPARE(row->recordId, record);
    QCOMPARE(row->state, int(KorvanInstanceRunning));
    QCOMPARE(picture(row->icon(0)), picture(QIcon(":/resources/running.png")));
    QCOMPARE(row->text(2), QString::fromStdString(session_->firstImage()));
    QCOMPARE(row->text(6), QString("deploy"));
    QCOMPARE(row->text(7), QString("small"));
    // Checked first because two empty texts would also compare equal in the next check.
    QVERIFY(!row->text(8).isEmpty());
    QCOMPARE(row->text(8),
             recordText(KorvanTableInstances, session_->account(), record, KorvanAttrDnsName));
    QCOMPARE(row->text(11), QString("us-east-1b"));
    QVERIFY(!row->text(5).isEmpty());
    {
        // The expected text is made from the stored record by KorvanUtils, so that no date format
        // or time zone is written into the test. The emptiness check above covers a launch time
        // that is missing on both sides.
        RecordCopy instances;
        QVERIFY(instances.read(KorvanTableInstances, session_->account()));
        for (const KorvanRecord& instance : instances) {
            if (instance.id == record)
                QCOMPARE(row->text(5), KorvanUtils::dateTimeText(&instance, KorvanAttrLaunchTime));
        }
    }
    // The hidden columns carry the details; the visible ones are these.
    QStringList visible;
    // Of columns 0 to 11, the visible ones are 0, 1, 2, 7, 8 and 11. Launch time (5), key pair
    // (6), private host name (9) and address (10) are hidden and appear in the labels instead.
    for (int column = 0; column < 12; ++column) {
        if (!instanceTree(&page)->isColumnHidden(column))
            visible << instanceTree(&page)->headerItem()->text(column);
    }
    QCOMPARE(visible,
             QStringList({"State", "Instance ID", "Image ID", "Type", "DNS Name", "Zone"}));

    select(&page, id);
    QCOMPARE(label(&page, "keyPairLabel"), QString("deploy"));
    QCOMPARE(label(&page, "launchTimeLabel"), row->text(5));
    // An empty cell is shown as "--" in the label, so the expected text depends on what the peer
    // reported.
    QCOMPARE(label(&page, "privateHostnameLabel"),
             row->text(9).isEmpty() ? QString("--") : row->text(9));
    QCOMPARE(label(&page, "addressLabel"), QString("--"));
    // No address is free: Associate stays off.
    QCOMPARE(instanceButtons(&page), QString("++-++"));
    QVERIFY(enabled(&page, "runMoreToolButton"));
    QVERIFY(enabled(&page, "volumesTreeWidget"));
    // No test has created a volume so far, so there is nothing to attach. volumesAttachAndDetach
    // creates some and waits for this button to go on.
    QVERIFY(!enabled(&page, "attachToolButton"));

    // Terminated at the peer: the row follows on the next listing.
    session_->call("TerminateInstances", {{"InstanceId.1", id.toStdString()}});
    // The condition reads the row pointer taken before the listing, which relies on a listing
    // updating a known row in place. The comparison after it checks that it is still the same row.
    QVERIFY(refreshUntil(KorvanTableInstances,
                         [&] { return row->state == KorvanInstanceTerminated; }));
    QCOMPARE(instanceRow(&page, id), row);
    QCOMPARE(picture(row->icon(0)), picture(QIcon(":/resources/terminated.png")));
    // Of the five, only the console button stays on for a terminated instance.
    QCOMPARE(instanceButtons(&page), QString("----+"));
    // The update must not lose the user's selection.
    QVERIFY(row->isSelected());
}

void InstancesViewTest::aGroupPageShowsThatGroupOnly() {
    session_->call("CreateSecurityGroup", {{"GroupName", "web"}, {"GroupDescription", "Web"}});
    session_->call("CreateSecurityGroup", {{"GroupName", "empty"}, {"GroupDescription", "None"}});
    const uint web = session_->awaitRecord(KorvanTableGroups, KorvanAttrName, "web");
    const uint empty = session_->awaitRecord(KorvanTableGroups, KorvanAttrName, "empty");
    // awaitRecord gives zero when the record did not come. A zero group would make a page that
    // shows all instances, and the filter checks would then test nothing.
    QVERIFY(web && empty);
    // Sent as a request of its own because the launch has to name the security group.
    const QString inWeb = QString::fromStdString(korvan::test::xmlValue(
        session_->call("RunInstances", {{"ImageId", session_->firstImage()},
                                        {"MinCount", "1"},
                                        {"MaxCount", "1"},
                                        {"SecurityGroup.1", "web"}}),
        "instanceId"));
    // All four pages exist before the listing, so one listing has to reach each of them. The wait
    // below watches only the unfiltered page, and the others are compared right after it.
    InstancesView all(nullptr, session_->account(), 0);
    InstancesView webPage(nullptr, session_->account(), web);
    InstancesView emptyPage(nullptr, session_->account(), empty);
    // A record id well above that of the group just made, so that no group is found for it.
    InstancesView unknownGroup(nullptr, session_->account(), web + 1000);
    QVERIFY(refreshUntil(KorvanTableInstances, [&] { return instanceRow(&all, inWeb); }));
    QCOMPARE(instanceIds(&webPage), QStringList({inWeb}));
    QCOMPARE(instanceIds(&emptyPage), QStringList());
    // A group the store does not hold filters nothing.
    QCOMPARE(instanceIds(&unknownGroup), instanceIds(&all));
    // With inWeb as the only instance, the filtered and the unfiltered page would look the same
    // and the checks above would prove nothing. This function launches just one, so another must
    // be left from an earlier test.
    QVERIFY(instanceIds(&all).size() > 1);
}

void InstancesViewTest::rebootAndTerminateAskFirst_data() {
    // The object name of the button, also used to tell which question to expect.
    QTest::addColumn<QString>("command"); // the button
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("during"); // what happens while the question is open
    QTest::addColumn<std::string>("action"); // the request sent, "" for none
    QTest::newRow("reboot, No") << "rebootToolButton" << false << "" << std::string();
    QTest::newRow("reboot, Yes") << "rebootToolButton" << true << "" << std::string("RebootInstances");
    QTest::newRow("terminate, No") << "terminateToolButton" << false << "" << std::string();
    QTest::newRow("terminate, Yes")
        << "terminateToolButton" << true << "" << std::string("TerminateInstances");
    QTest::newRow("terminate, the row gone meanwhile")
        << "terminateToolButton" << true << "gone" << std::string();
    // Sent for the instance asked about, not for the one selected now.
    QTest::newRow("terminate, another instance selected meanwhile")
        << "terminateToolButton" << true << "other" << std::string("TerminateInstances");
}

void InstancesViewTest::rebootAndTerminateAskFirst() {
    QFETCH(QString, command);
    QFETCH(bool, yes);
    QFETCH(QString, during);
    QFETCH(std::string, action);
    InstancesView page(nullptr, session_->account(), 0);
    const QString id = launched(&page);
    // Gives the "other" case a second row to select while the question is open.
    const QString other = launched(&page);
    QVERIFY(instanceRow(&page, id) && instanceRow(&page, other));
    select(&page, id);
    // The commands that send nothing are checked by there being no activity, so a listing still
    // running from the launch must end first.
    QVERIFY(awaitNoActivities());
    // The log covers the whole session, including requests sent directly to the peer, such as the
    // termination in the first test. Hence the counts beforehand, and one more expected
    // afterwards.
    const size_t reboots = session_->requestsOf("RebootInstances").size();
    const size_t terminations = session_->requestsOf("TerminateInstances").size();

    RecordingPresenter* presenter = session_->program().presenter();
    presenter->answers << yes;
    // Called while the question is open and before its answer goes back to the page, which is
    // where the program could act on an outdated row or selection.
    presenter->whileOpen = [&](const RecordedBox&) {
        if (during == "gone")
            delete instanceRow(&page, id); // as a listing's sweep does
        else if (during == "other")
            select(&page, other);
    };
    // The recorded question is answered without a person, so the click returns with the command
    // decided and the box can be checked at once.
    QTest::mouseClick(button(&page, command.toLatin1().constData()), Qt::LeftButton);
    QCOMPARE(presenter->boxes.size(), 1);
    QCOMPARE(presenter->boxes[0].text, command.startsWith("reboot")
                                           ? QString("Are you sure you want to reboot the instance?")
                                           : QString("Are you sure you want to terminate the instance?"));
    QVERIFY(presenter->boxes[0].question);
    // A request would have its operation by now.
    if (action.empty()) {
        // With No, or with the row gone, nothing may have been started.
        QCOMPARE(topLevelActivities(), size_t(0));
        return;
    }
    const size_t before = action == "RebootInstances" ? reboots : terminations;
    // This wait ends as soon as one more request is there. The exact count after the activities
    // have ended also catches a request sent twice.
    QVERIFY(session_->awaitRequests(action, before + 1));
    QVERIFY(awaitNoActivities());
    std::vector<Params> sent = session_->requestsOf(action);
    QCOMPARE(sent.size(), before + 1);
    QCOMPARE(sent.back()["InstanceId.1"], id.toStdString());
    // The command must name one instance only, so a second numbered parameter would be an error.
    QCOMPARE(sent.back().count("InstanceId.2"), size_t(0));
}

void InstancesViewTest::addressesAssociateAndDisassociate() {
    InstancesView page(nullptr, session_->account(), 0);
    const QString id = launched(&page);
    const QString busy = launched(&page);
    // Two addresses are needed to see the filter at work: this one stays free, while the other
    // goes to the busy instance and must not be offered.
    const std::string freeIp =
        korvan::test::xmlValue(session_->call("AllocateAddress"), "publicIp");
    const std::string usedIp =
        korvan::test::xmlValue(session_->call("AllocateAddress"), "publicIp");
    session_->call("AssociateAddress",
                   {{"PublicIp", usedIp}, {"InstanceId", busy.toStdString()}});
    // Waits until the page shows the used address on its instance, since until then the store
    // could still offer it as free.
    QVERIFY(refreshUntil(KorvanTableAddresses,
                         [&] { return instanceRow(&page, busy)->text(10) == usedIp.c_str(); }));
    select(&page, id);
    QCOMPARE(button(&page, "addressToolButton")->text(), QString("Associate Address"));
    QVERIFY(enabled(&page, "addressToolButton"));

    // Cancelled: nothing sent. Then chosen: associated at the peer.
    QStringList offered;
    // The cancelled pass runs first, while the address is still free, so the second pass can be
    // offered the same one.
    for (bool accept : {false, true}) {
        QVERIFY(awaitNoActivities());
        whenModal([&, accept](QDialog* dialog) {
            auto* addresses = dialog->findChild<QComboBox*>("addressComboBox");
            // Emptied on each pass; otherwise the second one would find the address listed twice.
            offered.clear();
            for (int i = 0; i < addresses->count(); ++i)
                offered << addresses->itemText(i);
            dialog->findChild<QPushButton*>(accept ? "okPushButton" : "cancelPushButton")->click();
        });
        QTest::mouseClick(button(&page, "addressToolButton"), Qt::LeftButton);
        // Only the free address, as four decimal octets.
        QCOMPARE(offered, QStringList({QString::fromStdString(freeIp)}));
        if (!accept)
            QCOMPARE(topLevelActivities(), size_t(0));
    }
    // Two in all: the direct one for the busy instance above and the one from the accepted dialog.
    // The cancelled dialog adds none.
    QVERIFY(session_->awaitRequests("AssociateAddress", 2));
    Params sent = session_->requestsOf("AssociateAddress").back();
    QCOMPARE(sent["PublicIp"], freeIp);
    QCOMPARE(sent["InstanceId"], id.toStdString());
    KorvanTreeWidgetItem* row = instanceRow(&page, id);
    QTRY_COMPARE_WITH_TIMEOUT(row->text(10), QString::fromStdString(freeIp), kBound);
    // The secondary id is set while the row has an address and goes back to zero when the address
    // is taken away, as checked further down.
    QVERIFY(row->secondaryId != 0);
    // The details follow the record, not only the selection.
    QCOMPARE(label(&page, "addressLabel"), QString::fromStdString(freeIp));
    QCOMPARE(button(&page, "addressToolButton")->text(), QString("Disassociate Address"));

    // Disassociated at once, without a question; the instances are listed
    // again for their DNS names.
    QVERIFY(awaitNoActivities());
    // Counted after the activities have ended, so that the listing awaited below is the one that
    // the disassociation starts.
    const size_t listings = session_->requestsOf("DescribeInstances").size();
    QTest::mouseClick(button(&page, "addressToolButton"), Qt::LeftButton);
    // init() emptied the list, so any box in it would have come from this test.
    QVERIFY(session_->program().presenter()->boxes.isEmpty());
    QVERIFY(session_->awaitRequests("DisassociateAddress", 1));
    QCOMPARE(session_->requestsOf("DisassociateAddress").back()["PublicIp"], freeIp);
    QTRY_COMPARE_WITH_TIMEOUT(row->text(10), QString(), kBound);
    QCOMPARE(row->secondaryId, 0u);
    QCOMPARE(button(&page, "addressToolButton")->text(), QString("Associate Address"));
    QCOMPARE(label(&page, "addressLabel"), QString("--"));
    QVERIFY(session_->awaitRequests("DescribeInstances", listings + 1));
    QVERIFY(awaitNoActivities());
    // Compared once the new listing is in, so the label must have followed the row, with "--" for
    // an empty name.
    QCOMPARE(label(&page, "privateHostnameLabel"),
             row->text(9).isEmpty() ? QString("--") : row->text(9));
}

void InstancesViewTest::newRowsComeComplete() {
    InstancesView page(nullptr, session_->account(), 0);
    // Shown so that the view lays out its rows, which the check of their positions at the end
    // needs.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTreeWidget* tree = instanceTree(&page);
    // What each row holds the moment it enters the tree.
    QStringList entered;
    // The signal is delivered during the insertion, so the texts are read as they are at that
    // moment. A row inserted empty and filled afterwards would be recorded with zeros.
    connect(tree->model(), &QAbstractItemModel::rowsInserted, &page,
            [&](const QModelIndex&, int first, int last) {
                for (int i = first; i <= last; ++i) {
                    QTreeWidgetItem* row = tree->topLevelItem(i);
                    // The four flags stand for instance id, DNS name, zone and icon; "1|1|1|1" is
                    // a row that has them all.
                    entered << QString("%1|%2|%3|%4")
                                   .arg(!row->text(1).isEmpty())
                                   .arg(!row->text(8).isEmpty())
                                   .arg(!row->text(11).isEmpty())
                                   .arg(!row->icon(0).isNull());
                }
            });
    const int before = tree->topLevelItemCount();
    // One request for two instances, so that a single listing can bring more than one new row.
    const std::string reservation =
        session_->call("RunInstances", {{"ImageId", session_->firstImage()},
                                        {"MinCount", "2"},
                                        {"MaxCount", "2"},
                                        {"KeyName", "deploy"}});
    const std::vector<std::string> ids = korvan::test::xmlValues(reservation, "instanceId");
    QCOMPARE(ids.size(), size_t(2));
    QVERIFY(refreshUntil(KorvanTableInstances, [&] {
        return instanceRow(&page, QString::fromStdString(ids[0])) &&
               instanceRow(&page, QString::fromStdString(ids[1]));
    }));
    QCOMPARE(tree->topLevelItemCount(), before + 2);
    // Exactly two entries are expected. A row taken out and inserted again would add a third, even
    // if the final row count were right.
    QCOMPARE(entered, QStringList({"1|1|1|1", "1|1|1|1"}));
    // Each row has a place of its own in the view.
    QSet<int> tops;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tops.insert(tree->visualItemRect(tree->topLevelItem(i)).top());
    QCOMPARE(tops.size(), tree->topLevelItemCount());
}

void InstancesViewTest::refreshOnAnInstancesNodeListsTheInstances() {
    // This test drives the program's main window and its account tree, not a page built by the
    // test.
    KorvanWindow* window = ProgramSession::windows().first();
    KorvanTreeWidgetItem* account = ProgramSession::accountNode(window, "Main");
    QVERIFY(account);
    KorvanTreeWidgetItem* compute = ProgramSession::child(account, KorvanItemEC2);
    QVERIFY(compute);
    KorvanTreeWidgetItem* instances = ProgramSession::child(compute, KorvanItemGroup);
    QVERIFY(instances);
    ProgramSession::tree(window)->setCurrentItem(instances);
    // Ends whatever selecting the node has started, so that a listing from the selection is not
    // taken for the one from Refresh.
    QVERIFY(awaitNoActivities());
    const size_t listings = session_->requestsOf("DescribeInstances").size();
    QAction* refresh = nullptr;
    for (QAction* action : window->findChildren<QAction*>()) {
        // The action is found by its text, with the ampersand that marks its shortcut key, so
        // renaming the menu entry breaks this search.
        if (action->text() == "&Refresh")
            refresh = action;
    }
    QVERIFY(refresh);
    refresh->trigger();
    QVERIFY(session_->awaitRequests("DescribeInstances", listings + 1));
    QVERIFY(awaitNoActivities());
}

void InstancesViewTest::volumesAttachAndDetach() {
    InstancesView page(nullptr, session_->account(), 0);
    const QString id = launched(&page, "us-east-1c");
    const auto createVolume = [&](const char* zone) {
        return korvan::test::xmlValue(
            session_->call("CreateVolume", {{"Size", "2"}, {"AvailabilityZone", zone}}),
            "volumeId");
    };
    // Two volumes in the zone of the instance and one in another zone, to show that the dialog
    // filters by zone. The second local one is also attached later, as the neighbour of the first.
    const std::string wanted = createVolume("us-east-1c");
    const std::string elsewhere = createVolume("us-east-1a");
    const std::string alsoHere = createVolume("us-east-1c");
    // Waiting for the volume created last is enough, as a listing that has it also has the two
    // created before it.
    QVERIFY(session_->awaitRecord(KorvanTableVolumes, KorvanAttrServiceId,
                                  QString::fromStdString(alsoHere)));
    select(&page, id);
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&page, "attachToolButton"), kBound);
    // No volume is attached or selected yet, so there is nothing to detach.
    QVERIFY(!enabled(&page, "detachToolButton"));

    QStringList offered;
    whenModal([&](QDialog* dialog) {
        auto* volumes = dialog->findChild<QComboBox*>("comboBox");
        for (int i = 0; i < volumes->count(); ++i)
            offered << volumes->itemText(i);
        // OK must stay off until a device is entered. A QVERIFY here would only leave the handler,
        // so the problem is written into the offered list, where the comparison below fails and
        // shows it.
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        if (ok->isEnabled()) {
            offered << "OK enabled before a device";
            return;
        }
        // Picked by its text, because the order of the entries follows the store.
        volumes->setCurrentIndex(volumes->findText(QString::fromStdString(wanted)));
        dialog->findChild<QLineEdit*>("lineEdit")->setText("/dev/sdh");
        ok->click();
    });
    QTest::mouseClick(button(&page, "attachToolButton"), Qt::LeftButton);
    // Only available volumes of the instance's zone, in store order.
    QStringList expected;
    {
        // The expected list is built by walking the store, which gives its order without the test
        // assuming one. The volume of the other zone is checked on the same walk.
        RecordCopy volumes;
        QVERIFY(volumes.read(KorvanTableVolumes, session_->account()));
        for (const KorvanRecord& volume : volumes) {
            const QString volumeId = KorvanUtils::stringValue(&volume, KorvanAttrServiceId);
            if (volumeId == wanted.c_str() || volumeId == alsoHere.c_str())
                expected << volumeId;
            QVERIFY(volumeId != elsewhere.c_str() || !offered.contains(volumeId));
        }
    }
    QCOMPARE(offered, expected);
    // No earlier test sends this request, so the first one in the log is from the dialog.
    QVERIFY(session_->awaitRequests("AttachVolume", 1));
    Params sent = session_->requestsOf("AttachVolume").back();
    QCOMPARE(sent["VolumeId"], wanted);
    QCOMPARE(sent["InstanceId"], id.toStdString());
    QCOMPARE(sent["Device"], std::string("/dev/sdh"));

    // The volume tree shows it under the instance once the listing is in.
    QVERIFY(refreshUntil(KorvanTableVolumes, [&] {
        KorvanTreeWidgetItem* row = rowOf(volumeTree(&page), QString::fromStdString(wanted));
        return row && row->attachmentStatus == KorvanAttachmentAttached;
    }));
    KorvanTreeWidgetItem* volumeRow = rowOf(volumeTree(&page), QString::fromStdString(wanted));
    QCOMPARE(volumeRow->text(1), QString("2 GB"));
    QCOMPARE(volumeRow->text(2), QString("/dev/sdh"));
    QCOMPARE(volumeRow->text(3), QString("Attached"));
    // A second attached volume is the neighbour the selection must not go to.
    session_->call("AttachVolume",
                   {{"VolumeId", alsoHere}, {"InstanceId", id.toStdString()}, {"Device", "/dev/sdi"}});
    QVERIFY(refreshUntil(KorvanTableVolumes, [&] {
        return rowOf(volumeTree(&page), QString::fromStdString(alsoHere)) != nullptr;
    }));
    // Looked up again after the listings in between, so as not to rely on the earlier pointer.
    volumeRow = rowOf(volumeTree(&page), QString::fromStdString(wanted));
    volumeTree(&page)->setCurrentItem(volumeRow);
    QVERIFY(enabled(&page, "detachToolButton"));

    QTest::mouseClick(button(&page, "detachToolButton"), Qt::LeftButton);
    QVERIFY(session_->awaitRequests("DetachVolume", 1));
    QCOMPARE(session_->requestsOf("DetachVolume").back()["VolumeId"], wanted);
    // A detached volume leaves the tree with the next listing, so here a null row is the result
    // waited for.
    QVERIFY(refreshUntil(KorvanTableVolumes, [&] {
        return rowOf(volumeTree(&page), QString::fromStdString(wanted)) == nullptr;
    }));
    QVERIFY(rowOf(volumeTree(&page), QString::fromStdString(alsoHere)));
    // When the current row is removed, Qt moves on to a neighbour. If that selected the other
    // volume, a second click on Detach would act on a volume that the user never chose.
    QVERIFY(volumeTree(&page)->selectedItems().isEmpty());
    QVERIFY(!enabled(&page, "detachToolButton"));

    // No instance selected: the volume tree empties and goes off.
    instanceTree(&page)->clearSelection();
    QCOMPARE(volumeTree(&page)->topLevelItemCount(), 0);
    QVERIFY(!enabled(&page, "volumesTreeWidget"));
    QVERIFY(!enabled(&page, "attachToolButton"));
}

// The page of a second account ("Spare", with the same keys: it sees the
// same instance), whose account is removed while a command's real dialog or
// box is open; the dialog answered afterwards.
void InstancesViewTest::aDialogAnsweredAfterItsAccountWentDoesNothing_data() {
    // Each row names the button to click. The handler in the test recognises the dialog by its
    // type and widgets, so the data need not describe it.
    QTest::addColumn<QString>("command");
    QTest::newRow("Reboot, Yes") << "rebootToolButton";
    QTest::newRow("Terminate, Yes") << "terminateToolButton";
    QTest::newRow("Associate Address, OK") << "addressToolButton";
    QTest::newRow("Attach, a volume, OK") << "attachToolButton";
    QTest::newRow("Run More, OK") << "runMoreToolButton";
}

// The page belongs to the extra account and outlives it. The commands get past their dialog only
// after the account is gone, and must then send nothing, show no warning and close their dialog.
void InstancesViewTest::aDialogAnsweredAfterItsAccountWentDoesNothing() {
    QFETCH(QString, command);
    const uint spare = removed_account::addAccount("Spare");
    const QString id = QString::fromStdString(session_->runDirect("deploy", "us-east-1c"));
    // The address button stays off without a free address and the attach button without a volume
    // in the zone of the instance, so each gets what it needs before the page is built.
    if (command == "addressToolButton")
        session_->call("AllocateAddress");
    if (command == "attachToolButton")
        session_->call("CreateVolume", {{"Size", "2"}, {"AvailabilityZone", "us-east-1c"}});
    InstancesView page(nullptr, spare, 0);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTreeWidget* tree = instanceTree(&page);
    bool clicked = false;
    QElapsedTimer waited;
    waited.start();
    // Lists the three tables for the extra account until the button goes on, which needs both the
    // row selected and the data behind the command.
    while (!enabled(&page, qPrintable(command)) && waited.elapsed() < kBound) {
        if (topLevelActivities() == 0) {
            for (int table : {KorvanTableInstances, KorvanTableAddresses, KorvanTableVolumes})
                korvan_refresh_records(table, spare, nullptr);
        }
        KorvanTreeWidgetItem* row = instanceRow(&page, id);
        if (row && !clicked) {
            // Selects with a real click at the centre of the row. A click that did not select the
            // row is tried again on the next turn, and once it has, no more are sent.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualItemRect(row).center());
            clicked = row->isSelected();
        }
        QTest::qWait(50);
    }
    QVERIFY2(enabled(&page, qPrintable(command)), qPrintable(command));
    // Ends the listings first, so that the requests counted from here on come from the command.
    QVERIFY(awaitNoActivities());
    RecordingPresenter* presenter = session_->program().presenter();
    // Makes the presenter open a real message box, so that the account can be removed while the
    // command waits inside it.
    presenter->modal = true;
    // Marks the end of the log so far. The direct launch above is a RunInstances request too and
    // would otherwise fail the check at the end.
    const size_t logged = session_->ec2().requests().size();
    bool stayedOpen = false;
    std::shared_ptr<bool> answered =
        removed_account::whileModal(spare, [&stayedOpen](QDialog* dialog) {
            // Three kinds arrive here: the message box of reboot and terminate, the attach dialog
            // known by its line edit, and the address and Run More dialogs with their own OK
            // button.
            if (qobject_cast<QMessageBox*>(dialog)) {
                removed_account::answerBox(dialog, true);
                return;
            }
            if (auto* device = dialog->findChild<QLineEdit*>("lineEdit")) {
                // Typed key by key as a user would, since OK goes on only once a device is
                // entered.
                QTest::keyClicks(device, "/dev/sdh");
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            } else {
                QTest::mouseClick(dialog->findChild<QPushButton*>("okPushButton"), Qt::LeftButton);
            }
            // A launch refused at once keeps its dialog open for another try.
            stayedOpen = dialog->isVisible();
            // Closes a dialog that is still open, as the click that opened it could not return
            // otherwise. The flag is checked afterwards, outside the handler.
            if (stayedOpen)
                dialog->reject();
        });
    QTest::mouseClick(button(&page, qPrintable(command)), Qt::LeftButton);
    // Reset before the checks, because a failing check leaves the function at once and init() does
    // not clear this flag.
    presenter->modal = false;
    // Without this the test would also pass if no dialog had opened at all.
    QVERIFY(*answered);
    QVERIFY(!stayedOpen);
    // A request sent late must be in the log before it is read.
    QVERIFY(awaitNoActivities());
    const QStringList warnings = removed_account::warningsShown(presenter);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    const std::vector<korvan::test::MotoRequest> log = session_->ec2().requests();
    for (size_t i = logged; i < log.size(); ++i) {
        // The action may be in the query string or in the form body, so both are searched.
        // Listings are allowed; only requests that change something count as a failure.
        const std::string request = log[i].path + " " + log[i].body;
        for (const char* change : {"RebootInstances", "TerminateInstances", "AssociateAddress",
                                   "AttachVolume", "RunInstances"})
            QVERIFY2(request.find(std::string("Action=") + change) == std::string::npos, change);
    }
}

QTEST_MAIN(InstancesViewTest)
#include "instances_view_test.moc"
