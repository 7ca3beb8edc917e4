// The Groups tab of the compute page against the local compute peer: the
// account's security groups, and the rule list of a group read, edited and
// applied.
#include "support/compute_pages.h"
#include "support/ec2_service_page.h"
#include "support/recording_presenter.h"
#include "support/removed_account.h"
#include "support/storage_pages.h"
#include "support/test_process.h"

#include "compute/ec2_service_view.h"
#include "compute/permission_requests.h"
#include "key_removal.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_center.h"
#include "platform/memory_secret_store.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace ec2_service_page;
using compute_pages::recordId;
using korvan::test::MotoRequest;
using storage_pages::awaitNoActivities;
using storage_pages::topLevelActivities;
using storage_pages::whenModal;

namespace {

// Rule reads go to the library; a rule write waits until the test lets it
// start, and counts as running until then.
class HeldRuleWrites : public PermissionRequests {
  public:
    // Answers 0 as if the write had been accepted, so the page goes on to wait for its result. The
    // caller's strings may not outlive this call, so their text is copied; the name pointers
    // inside the copied rules are not used again until release() replaces them. There is room for
    // one write, and a second would replace the first.
    int setIpPermissions(const KorvanIPPermission* permissions, size_t count, uint32_t groupId,
                         void* userdata) override {
        held_ = {groupId, userdata, {}, {}};
        for (size_t i = 0; i < count; ++i) {
            held_.rules.push_back(permissions[i]);
            held_.texts.push_back(permissions[i].groupName ? permissions[i].groupName : "");
            held_.texts.push_back(permissions[i].userId ? permissions[i].userId : "");
        }
        return 0;
    }
    // The library knows nothing of a held write, so its token is compared here; every other token
    // is left to the real answer. After release() the held token is null again and the library
    // alone reports on that write.
    bool running(const void* userdata) override {
        return userdata == held_.token || PermissionRequests::running(userdata);
    }
    // The token marks a write as held, so this works only for writes that come with a token that
    // is not null.
    bool holds() const { return held_.token != nullptr; }
    // Starts the held write at the library, with its own token.
    int release() {
        // Moved out and cleared first, so that the write no longer counts as held by the time the
        // library gets it.
        Write write = std::move(held_);
        held_ = {};
        for (size_t i = 0; i < write.rules.size(); ++i) {
            // The pointers are set only now, when the texts have reached their final place. Rule 0
            // takes texts 0 and 1, rule 1 takes texts 2 and 3. They stay valid until this function
            // returns. A name that was null when held goes out as an empty string.
            write.rules[i].groupName = const_cast<char*>(write.texts[2 * i].c_str());
            write.rules[i].userId = const_cast<char*>(write.texts[2 * i + 1].c_str());
        }
        // The base class is named explicitly; a plain call would come back to the override above
        // and hold the write again.
        return PermissionRequests::setIpPermissions(write.rules.data(), write.rules.size(),
                                                    write.group, write.token);
    }

  private:
    struct Write {
        uint32_t group = 0;
        void* token = nullptr;
        std::vector<KorvanIPPermission> rules;
        // Two entries for each rule, the group name at 2 * i and the owner at 2 * i + 1, empty
        // where the rule had none. release() relies on this order.
        std::vector<std::string> texts;
    };
    Write held_;
};

} // namespace

// Each test opens its own page and creates the groups it needs. What the page really asked of the
// service is read from the request log of ec2_, and what it told the person from the presenter of
// the session.
class EC2ServiceViewTest : public EC2ServicePageTest {
    Q_OBJECT

  private slots:
    void groupsAreListedAndFollowTheirSignal();
    void rulesAppliedAreExactlyTheEdits();
    void aLateRuleListNeverShowsUnderAnotherGroup();
    void aRuleRefusedAtOnceKeepsTheEdits();
    void aGroupChosenAgainWhileItsWriteRunsWaitsForIt();
    void aRemovedRuleArmsNoOther();
    void aGroupRemovedTwiceAtOnceIsDeletedOnce();

  private:
    // The page with a new group "db" selected and the rule 10.0.0.0/8
    // added to it, not applied yet.
    std::unique_ptr<EC2ServiceView> pageWithANewRule();
};

// QVERIFY returns without a value and so cannot be used in a function that returns a page. A step
// that fails is therefore only warned about, and the checks of the calling test fail afterwards,
// with the warning in the output to explain them.
std::unique_ptr<EC2ServiceView> EC2ServiceViewTest::pageWithANewRule() {
    const uint production = account();
    if (korvan_create_group("db", "Databases", production, nullptr) != 0 ||
        !QTest::qWaitFor([&] { return recordId(KorvanTableGroups, production, KorvanAttrName, "db"); },
                         kBound))
        qWarning("the group db did not come");
    auto page = openPage();
    if (!QTest::qWaitFor([&] { return rowNamed(page.get(), "groupsTreeWidget", "db"); }, kBound))
        qWarning("the row of db did not come");
    // The rule list is switched on once the rules of the chosen group have been read, so the wait
    // that follows keeps the new rule from being added before that.
    select(page.get(), "groupsTreeWidget", "db");
    if (!QTest::qWaitFor([&] { return isOn(page.get(), "permissionTreeWidget"); }, kBound))
        qWarning("the rules of db did not come");
    // The handler has to be in place before the click, because the dialog is modal and the click
    // does not return until it is closed. Only the address is filled in; the dialog's own defaults
    // supply TCP and the ports 0 to 65535, which is why the tests expect "tcp 0-65535".
    whenModal([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("addressLineEdit")->setText("10.0.0.0/8");
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    click(page.get(), "addIPPermissionToolButton");
    return page;
}

void EC2ServiceViewTest::groupsAreListedAndFollowTheirSignal() {
    const uint production = account();
    QCOMPARE(korvan_create_group("web", "Web servers", production, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recordId(KorvanTableGroups, production, KorvanAttrName, "web"),
                             kBound);
    auto page = openPage();
    // Filtered to the rows with "web", since the account also has a default group.
    QTRY_COMPARE_WITH_TIMEOUT(rows(page.get(), "groupsTreeWidget").filter("web"),
                              QStringList({"web|Web servers"}), kBound);
    // At start nothing is selected: every Remove and the rules panel are off,
    // the commands that need no selection are on.
    for (const char* off : {"removeGroupToolButton", "permissionTreeWidget",
                            "addGroupPermissionToolButton", "addIPPermissionToolButton",
                            "applyPermissionToolButton", "removeAddressToolButton",
                            "removeKeyToolButton", "exportKeyToolButton", "importKeyToolButton",
                            "removeVolumeToolButton", "createSnapshotToolbutton",
                            "restoreSnapshotToolButton", "removeSnapshotToolButton"})
        QVERIFY2(!isOn(page.get(), off), off);
    for (const char* on : {"createGroupToolButton", "allocateAddressToolButton",
                           "generateKeyToolButton"})
        QVERIFY2(isOn(page.get(), on), on);

    // Created through the page's dialog; the row comes with the listing after.
    whenModal([](QDialog* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("groupNameLineEdit"), "db");
        QTest::keyClicks(dialog->findChild<QLineEdit*>("descriptionLineEdit"), "Databases");
        dialog->findChild<QPushButton*>("createButton")->click();
    });
    click(page.get(), "createGroupToolButton");
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "groupsTreeWidget", "db"), kBound);
    // Each row is its name and description joined by a bar. The list is not sorted here, so the
    // alphabetical order of the page is checked as well.
    QCOMPARE(rows(page.get(), "groupsTreeWidget"),
             QStringList({"db|Databases", "default|default VPC security group", "web|Web servers"}));
    // The row has to carry the id of the very record in the table, not just the right name.
    QCOMPARE(rowNamed(page.get(), "groupsTreeWidget", "db")->recordId,
             recordId(KorvanTableGroups, production, KorvanAttrName, "db"));

    // A group with no rules: an empty, enabled list; only the add buttons.
    showRules(page.get(), "db");
    QVERIFY(isOn(page.get(), "removeGroupToolButton"));
    QCOMPARE(tree(page.get(), "permissionTreeWidget")->topLevelItemCount(), 0);
    QVERIFY(isOn(page.get(), "addGroupPermissionToolButton"));
    QVERIFY(isOn(page.get(), "addIPPermissionToolButton"));
    QVERIFY(!isOn(page.get(), "applyPermissionToolButton"));
    QVERIFY(!isOn(page.get(), "removePermissionToolButton"));

    // Removed without a question. The selection goes with the row; the
    // page follows whatever the tree selects then.
    click(page.get(), "removeGroupToolButton");
    QTRY_VERIFY_WITH_TIMEOUT(!rowNamed(page.get(), "groupsTreeWidget", "db"), kBound);
    // Whether the tree selects a neighbouring row after the removal is left open. The test takes
    // either outcome and demands only that the page agrees with it: Remove is on exactly when a
    // row is selected, and the rules of such a row then arrive after a wait.
    const bool selected = !tree(page.get(), "groupsTreeWidget")->selectedItems().isEmpty();
    QCOMPARE(isOn(page.get(), "removeGroupToolButton"), selected);
    if (selected)
        QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    // Clearing the selection needs no answer from the service, so the panel must be off at once
    // and the checks do not wait.
    tree(page.get(), "groupsTreeWidget")->clearSelection();
    QVERIFY(!isOn(page.get(), "permissionTreeWidget"));
    QVERIFY(!isOn(page.get(), "removeGroupToolButton"));
    QVERIFY(session_->presenter()->boxes.isEmpty());
}

void EC2ServiceViewTest::rulesAppliedAreExactlyTheEdits() {
    const uint production = account();
    QCOMPARE(korvan_create_group("web", "Web servers", production, nullptr), 0);
    QCOMPARE(korvan_create_group("db", "Databases", production, nullptr), 0);
    // Both groups have to be in the table before the page is used, because web is picked as the
    // source of a rule for db further down.
    QTRY_VERIFY_WITH_TIMEOUT(recordId(KorvanTableGroups, production, KorvanAttrName, "db") &&
                                 recordId(KorvanTableGroups, production, KorvanAttrName, "web"),
                             kBound);
    auto page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "groupsTreeWidget", "db"), kBound);
    showRules(page.get(), "db");

    // One address range rule and one source-group rule.
    whenModal([](QDialog* dialog) {
        // Index 1 is UDP, as the row expected below shows.
        dialog->findChild<QComboBox*>("protocolComboBox")->setCurrentIndex(1);
        dialog->findChild<QSpinBox*>("fromSpinBox")->setValue(53);
        dialog->findChild<QSpinBox*>("toSpinBox")->setValue(53);
        dialog->findChild<QLineEdit*>("addressLineEdit")->setText("192.168.1.0/24");
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    click(page.get(), "addIPPermissionToolButton");
    QVERIFY(isOn(page.get(), "applyPermissionToolButton"));
    // The owner id is made up by the service and cannot be written into the test. It is taken from
    // what the dialog offers and then used to build the expected "web/owner" texts.
    QString ownerOffered;
    whenModal([&ownerOffered](QDialog* dialog) {
        auto* groups = dialog->findChild<QComboBox*>("groupNameComboBox");
        ownerOffered = dialog->findChild<QComboBox*>("ownerIDComboBox")->currentText();
        // The three are db, web and the default group, so the group being edited is offered as a
        // source too.
        QCOMPARE(groups->count(), 3); // every group of the account
        groups->setCurrentIndex(groups->findText("web"));
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    click(page.get(), "addGroupPermissionToolButton");
    QVERIFY(!ownerOffered.isEmpty());
    const QString web = "web/" + ownerOffered;
    // Five columns joined by bars, the first one empty. A source group rule has no protocol or
    // ports of its own and shows dashes there. Before Apply the rows stand in the order in which
    // they were added.
    QCOMPARE(rows(page.get(), "permissionTreeWidget"),
             QStringList({"|UDP|53|53|192.168.1.0/24", "|--|--|--|" + web}));

    // The length of the log before the click marks where this Apply begins, so the requests of
    // earlier steps are not counted.
    size_t logged = ec2_->requests().size();
    click(page.get(), "applyPermissionToolButton");
    // Checked right after the click, without waiting: the panel has to be locked while the write
    // runs, or edits made in that time would be lost when the follow-up list replaces the rows.
    for (const char* off : {"permissionTreeWidget", "applyPermissionToolButton",
                            "addIPPermissionToolButton", "addGroupPermissionToolButton"})
        QVERIFY2(!isOn(page.get(), off), off);
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    // The log is read only when no activity is left, so that a request still on its way cannot be
    // missed.
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QStringList sent = ruleChanges(*ec2_, logged);
    // The order in which the changes are sent does not matter, so both sides are compared in
    // sorted order.
    sent.sort();
    QCOMPARE(sent, QStringList({"AuthorizeSecurityGroupIngress 192.168.1.0/24 udp 53-53",
                                "AuthorizeSecurityGroupIngress " + web}));
    // The follow-up read shows what the service holds now; Apply is off.
    QStringList shown = rows(page.get(), "permissionTreeWidget");
    shown.sort();
    QCOMPARE(shown, QStringList({"|--|--|--|" + web, "|UDP|53|53|192.168.1.0/24"}));
    QVERIFY(!isOn(page.get(), "applyPermissionToolButton"));

    // An untouched list (a rule added and removed again) applies as no change.
    whenModal([](QDialog* dialog) {
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    click(page.get(), "addIPPermissionToolButton");
    QTreeWidget* rules = tree(page.get(), "permissionTreeWidget");
    // The two applied rules hold the places 0 and 1, and the new one is appended at 2.
    rules->setCurrentItem(rules->topLevelItem(2));
    QVERIFY(isOn(page.get(), "removePermissionToolButton"));
    click(page.get(), "removePermissionToolButton");
    // Apply follows the fact that the list was edited, not whether it differs from the rules that
    // were read. The comparison comes with the Apply itself, which here finds nothing to grant or
    // revoke.
    QVERIFY(isOn(page.get(), "applyPermissionToolButton"));
    logged = ec2_->requests().size();
    click(page.get(), "applyPermissionToolButton");
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QCOMPARE(ruleChanges(*ec2_, logged), QStringList());
    QCOMPARE(rules->topLevelItemCount(), 2);

    // Removing the group rule revokes that rule alone.
    for (int i = 0; i < rules->topLevelItemCount(); ++i) {
        if (rules->topLevelItem(i)->type() == KorvanItemGroupPermission)
            rules->setCurrentItem(rules->topLevelItem(i));
    }
    click(page.get(), "removePermissionToolButton");
    logged = ec2_->requests().size();
    click(page.get(), "applyPermissionToolButton");
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QCOMPARE(ruleChanges(*ec2_, logged), QStringList({"RevokeSecurityGroupIngress " + web}));
    QCOMPARE(rows(page.get(), "permissionTreeWidget"), QStringList({"|UDP|53|53|192.168.1.0/24"}));

    // The empty list is a list too: Apply stays on and revokes the last rule.
    rules->setCurrentItem(rules->topLevelItem(0));
    click(page.get(), "removePermissionToolButton");
    QVERIFY(isOn(page.get(), "applyPermissionToolButton"));
    logged = ec2_->requests().size();
    click(page.get(), "applyPermissionToolButton");
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QCOMPARE(ruleChanges(*ec2_, logged),
             QStringList({"RevokeSecurityGroupIngress 192.168.1.0/24 udp 53-53"}));
    QCOMPARE(rules->topLevelItemCount(), 0);
    QVERIFY2(session_->presenter()->boxes.isEmpty(), qPrintable(boxTexts().join(" | ")));
}

void EC2ServiceViewTest::aLateRuleListNeverShowsUnderAnotherGroup() {
    const uint production = account();
    auto page = pageWithANewRule();

    // Apply, then choose another group before the write and its read-back end.
    click(page.get(), "applyPermissionToolButton");
    select(page.get(), "groupsTreeWidget", "default");
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    // Delivers what is still queued. Without this a late list could arrive after the check below,
    // which would then pass too early.
    QCoreApplication::processEvents();
    // The write was not stopped, and its list stays db's.
    const uint db = recordId(KorvanTableGroups, production, KorvanAttrName, "db");
    bool granted = false;
    // The whole log is searched from 0, since all that matters is that the grant for db was sent
    // at some point although another group was chosen meanwhile.
    for (const QString& change : ruleChanges(*ec2_, 0))
        granted = granted || change == "AuthorizeSecurityGroupIngress 10.0.0.0/8 tcp 0-65535";
    QVERIFY(granted);
    QVERIFY(!rows(page.get(), "permissionTreeWidget").join(",").contains("10.0.0.0/8"));

    // Lists meant for other widgets, or carrying the page itself, change nothing.
    KorvanIPPermission stray{};
    stray.sourceKind = KorvanIPSourceCidr;
    stray.address[0] = 172;
    stray.prefixLength = 12;
    const QStringList before = rows(page.get(), "permissionTreeWidget");
    // The userdata says whom a list is meant for. Tried here are the page, null and the rule tree,
    // and with each of them the rules of the default group must stay as they were.
    for (void* userdata : {static_cast<void*>(page.get()), static_cast<void*>(nullptr),
                           static_cast<void*>(tree(page.get(), "permissionTreeWidget"))})
        emit MessageCenter::instance()->ipPermissionList(&stray, 1, 0, userdata);
    QCOMPARE(rows(page.get(), "permissionTreeWidget"), before);

    // Back on db, its rules are read anew.
    select(page.get(), "groupsTreeWidget", "db");
    // The panel was on for the default group before, so the rows are compared only after db's own
    // read has switched it on again.
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    QCOMPARE(rows(page.get(), "permissionTreeWidget"), QStringList({"|TCP|0|65535|10.0.0.0/8"}));
    QVERIFY(db != 0);

    // With no group selected, Apply sends nothing and the panel stays empty.
    tree(page.get(), "groupsTreeWidget")->clearSelection();
    QVERIFY(!isOn(page.get(), "permissionTreeWidget"));
    QCOMPARE(tree(page.get(), "permissionTreeWidget")->topLevelItemCount(), 0);
    QVERIFY2(session_->presenter()->boxes.isEmpty(), qPrintable(boxTexts().join(" | ")));
}

void EC2ServiceViewTest::aRuleRefusedAtOnceKeepsTheEdits() {
    auto page = openPage();
    showRules(page.get(), "default");
    // The default group may come with rules, so the number of rows is later compared with this
    // count and not with a fixed one.
    const int loaded = tree(page.get(), "permissionTreeWidget")->topLevelItemCount();
    // A source group without an owner cannot be said in a request.
    whenModal([](QDialog* dialog) {
        dialog->findChild<QComboBox*>("ownerIDComboBox")->setEditText("");
        dialog->findChild<QComboBox*>("groupNameComboBox")->setEditText("elsewhere");
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    click(page.get(), "addGroupPermissionToolButton");
    const size_t logged = ec2_->requests().size();
    click(page.get(), "applyPermissionToolButton");
    // The refusal reaches the person as a message box, and its arrival marks the moment from which
    // the page must be usable again.
    QTRY_VERIFY_WITH_TIMEOUT(!session_->presenter()->boxes.isEmpty(), kBound);
    // No write was started, so no follow-up list will come to unlock the panel. The page has to
    // leave it on by itself, with the refused rule still in the list and Apply ready for another
    // try.
    QVERIFY(isOn(page.get(), "permissionTreeWidget"));
    QVERIFY(isOn(page.get(), "applyPermissionToolButton"));
    QCOMPARE(tree(page.get(), "permissionTreeWidget")->topLevelItemCount(), loaded + 1);
    // The refusal came before anything was sent, so the service saw no change to its rules.
    QCOMPARE(ruleChanges(*ec2_, logged), QStringList());
    // This box was expected, so it is taken away and does not count against anyone who looks at
    // the presenter later.
    session_->presenter()->boxes.clear();
}

void EC2ServiceViewTest::aGroupChosenAgainWhileItsWriteRunsWaitsForIt() {
    auto* writes = new HeldRuleWrites;
    // Ownership goes to setCurrent(), while the plain pointer is kept to steer the write. This has
    // to happen before the page is opened and Apply is pressed, so that the write ends up here and
    // not at the library.
    PermissionRequests::setCurrent(std::unique_ptr<PermissionRequests>(writes));
    auto page = pageWithANewRule();
    click(page.get(), "applyPermissionToolButton");
    // Makes sure that Apply reached the held write; otherwise release() below would send an empty
    // list for no group.
    QVERIFY(writes->holds());

    // Away and back while the write runs: a read now would answer with the
    // rules from before the write.
    showRules(page.get(), "default");
    select(page.get(), "groupsTreeWidget", "db");
    // A held write is no activity of the library, so this wait can end while the write is still
    // pending. A read started too early for db would be finished by then, and the checks below
    // would see its rows.
    QVERIFY(awaitNoActivities());
    QCoreApplication::processEvents();
    QVERIFY(!isOn(page.get(), "permissionTreeWidget"));
    QCOMPARE(tree(page.get(), "permissionTreeWidget")->topLevelItemCount(), 0);

    // The write's own follow-up list fills the panel with the new rule.
    const size_t logged = ec2_->requests().size();
    QCOMPARE(writes->release(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    QCOMPARE(rows(page.get(), "permissionTreeWidget"), QStringList({"|TCP|0|65535|10.0.0.0/8"}));
    QCOMPARE(ruleChanges(*ec2_, logged),
             QStringList({"AuthorizeSecurityGroupIngress 10.0.0.0/8 tcp 0-65535"}));
    // The rows now come from the service and hold no edit that is still to be applied.
    QVERIFY(!isOn(page.get(), "applyPermissionToolButton"));
    QVERIFY(saveScreenshot(page.get(), "ec2_service_view_rules_after_apply.png").width() > 0);
    QVERIFY2(session_->presenter()->boxes.isEmpty(), qPrintable(boxTexts().join(" | ")));
    // Ends the holding of writes, so that tests running after this one do not have theirs kept
    // back. The pointer in writes must not be used from here on.
    PermissionRequests::setCurrent(nullptr);
}

void EC2ServiceViewTest::aRemovedRuleArmsNoOther() {
    const uint production = account();
    QCOMPARE(korvan_create_group("db", "Databases", production, nullptr), 0);
    uint db = 0;
    // The id is assigned inside the polled condition, so when the wait ends, db already holds the
    // id that was found.
    QTRY_VERIFY_WITH_TIMEOUT(
        (db = recordId(KorvanTableGroups, production, KorvanAttrName, "db")) != 0, kBound);
    std::vector<KorvanIPPermission> granted;
    for (unsigned char first : {10, 172, 192}) {
        KorvanIPPermission rule{};
        rule.sourceKind = KorvanIPSourceCidr;
        rule.protocol = KorvanIPProtocolTcp;
        rule.fromPort = 22;
        rule.toPort = 22;
        rule.address[0] = first;
        rule.address[1] = first == 172 ? 16 : first == 192 ? 168 : 0;
        rule.prefixLength = first == 10 ? 8 : first == 172 ? 12 : 16;
        granted.push_back(rule);
    }
    QCOMPARE(korvan_set_ip_permissions(granted.data(), granted.size(), db, nullptr), 0);
    // The rules have to be in force before the page opens, so that its first read of db shows all
    // three.
    QVERIFY(awaitNoActivities());
    auto page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "groupsTreeWidget", "db"), kBound);
    showRules(page.get(), "db");
    QTreeWidget* rules = tree(page.get(), "permissionTreeWidget");
    QCOMPARE(rules->topLevelItemCount(), 3);
    // Finds a rule by the text of its range and gives null when it is not listed, so it also
    // serves as a test for presence. The row is looked up anew each time because a removed row
    // must not be touched again.
    auto ruleRow = [rules](const QString& range) -> QTreeWidgetItem* {
        for (int i = 0; i < rules->topLevelItemCount(); ++i) {
            if (rules->topLevelItem(i)->text(4) == range)
                return rules->topLevelItem(i);
        }
        return nullptr;
    };
    QVERIFY(ruleRow("10.0.0.0/8") && ruleRow("172.16.0.0/12") && ruleRow("192.168.0.0/16"));

    storage_pages::clickRow(rules, ruleRow("10.0.0.0/8"));
    QVERIFY(isOn(page.get(), "removePermissionToolButton"));
    auto* remove = page->findChild<QAbstractButton*>("removePermissionToolButton");
    // Qt makes a neighbouring row current when the current one is taken out of a tree. If the page
    // followed that, Remove would stay on and a second press would take a rule that nobody chose.
    QTest::mouseClick(remove, Qt::LeftButton);
    QVERIFY(!ruleRow("10.0.0.0/8"));
    // Nothing else is chosen in its stead: a second press removes nothing.
    QVERIFY(rules->selectedItems().isEmpty());
    QVERIFY(!isOn(page.get(), "removePermissionToolButton"));
    // Qt ignores mouse clicks on a disabled button, so the two remaining rules must still be
    // there.
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(rules->topLevelItemCount(), 2);

    const size_t logged = ec2_->requests().size();
    QTest::mouseClick(page->findChild<QAbstractButton*>("applyPermissionToolButton"),
                      Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    QVERIFY(awaitNoActivities());
    // One revoke and nothing else: the rules that were left alone are neither revoked nor granted
    // again.
    QCOMPARE(ruleChanges(*ec2_, logged),
             QStringList({"RevokeSecurityGroupIngress 10.0.0.0/8 tcp 22-22"}));
    QStringList left = rows(page.get(), "permissionTreeWidget");
    left.sort();
    QCOMPARE(left, QStringList({"|TCP|22|22|172.16.0.0/12", "|TCP|22|22|192.168.0.0/16"}));
    QVERIFY2(session_->presenter()->boxes.isEmpty(), qPrintable(boxTexts().join(" | ")));
}

// Remove pressed twice at once: it stays off while the deletion and the
// listing after it run, and the service is asked once.
void EC2ServiceViewTest::aGroupRemovedTwiceAtOnceIsDeletedOnce() {
    const uint production = account();
    QCOMPARE(korvan_create_group("db", "Databases", production, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recordId(KorvanTableGroups, production, KorvanAttrName, "db"), kBound);
    auto page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "groupsTreeWidget", "db"), kBound);
    storage_pages::clickRow(tree(page.get(), "groupsTreeWidget"),
                            rowNamed(page.get(), "groupsTreeWidget", "db"));
    QVERIFY(isOn(page.get(), "removeGroupToolButton"));
    // Lets the page's first reads finish, so that the log from here on holds only what the two
    // clicks cause.
    QVERIFY(awaitNoActivities());
    const size_t logged = ec2_->requests().size();

    auto* remove = page->findChild<QAbstractButton*>("removeGroupToolButton");
    // Both clicks are delivered directly, with no wait for an answer between them, so the second
    // one comes while the deletion is still running.
    QTest::mouseClick(remove, Qt::LeftButton);
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!rowNamed(page.get(), "groupsTreeWidget", "db"), kBound);
    QVERIFY(awaitNoActivities());
    const QStringList warnings = removed_account::warningsShown(session_->presenter());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    int deletions = 0;
    const std::vector<MotoRequest> log = ec2_->requests();
    // Counted from the requests that reached the service, so a second deletion is noticed even if
    // it led to no warning. Other requests, such as the listing that follows, are passed over by
    // their Action.
    for (size_t i = logged; i < log.size(); ++i)
        deletions += paramsOf(log[i])["Action"] == "DeleteSecurityGroup" ? 1 : 0;
    QCOMPARE(deletions, 1);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
QTEST_MAIN(EC2ServiceViewTest)
#include "ec2_service_view_test.moc"
