// The compute page of an account against the local compute peer: each tab's
// rows and buttons, the rule list of a group read, edited and applied, key
// pairs with their private keys, addresses, volumes and snapshots.
#include "support/compute_pages.h"
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/storage_pages.h"
#include "support/test_process.h"

#include "peers/moto_peer.h"

#include "compute/ec2_service_view.h"
#include "key_removal.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "korvan_window.h"
#include "message_center.h"
#include "record_copy.h"
#include "startup.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

using storage_pages::topLevelActivities;
using storage_pages::whenModal;
using korvan::test::kTestAccessKeyId;
using korvan::test::kTestSecretAccessKey;
using korvan::test::MotoPeer;
using korvan::test::MotoRequest;
using compute_pages::recordId;

namespace {

constexpr int kBound = 20000; // ms

template <typename T> T* child(QWidget* page, const char* name) {
    T* found = page->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

QTreeWidget* tree(QWidget* page, const char* name) {
    return child<QTreeWidget>(page, name);
}

bool isOn(QWidget* page, const char* name) {
    return child<QWidget>(page, name)->isEnabled();
}

// The rows of a list, one "column 0|column 1|..." text each, in order.
QStringList rows(QWidget* page, const char* name) {
    QStringList texts;
    QTreeWidget* list = tree(page, name);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList columns;
        for (int c = 0; c < list->columnCount(); ++c)
            columns << list->topLevelItem(i)->text(c);
        texts << columns.join('|');
    }
    return texts;
}

KorvanTreeWidgetItem* rowNamed(QWidget* page, const char* name, const QString& text) {
    QTreeWidget* list = tree(page, name);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->text(0) == text)
            return static_cast<KorvanTreeWidgetItem*>(list->topLevelItem(i));
    }
    return nullptr;
}

void select(QWidget* page, const char* name, const QString& text) {
    KorvanTreeWidgetItem* row = rowNamed(page, name, text);
    if (!row)
        qFatal("no row %s", qPrintable(text));
    tree(page, name)->setCurrentItem(row);
}

void click(QWidget* page, const char* name) {
    child<QAbstractButton>(page, name)->click();
}

QImage picture(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage();
}

QMap<QString, QString> paramsOf(const MotoRequest& request) {
    QMap<QString, QString> params;
    const QString path = QString::fromStdString(request.path);
    const QString query = path.mid(path.indexOf('?') + 1);
    for (const auto& pair : QUrlQuery(query).queryItems(QUrl::FullyDecoded))
        params[pair.first] = pair.second;
    if (request.method == "POST") {
        for (const auto& pair :
             QUrlQuery(QString::fromStdString(request.body)).queryItems(QUrl::FullyDecoded))
            params[pair.first] = pair.second;
    }
    return params;
}

// The rule changes sent since the log held `from` requests, as
// "Action source protocol from-to" ("Action source" when they name no
// protocol).
QStringList ruleChanges(MotoPeer& peer, size_t from) {
    QStringList changes;
    const std::vector<MotoRequest> log = peer.requests();
    for (size_t i = from; i < log.size(); ++i) {
        QMap<QString, QString> params = paramsOf(log[i]);
        if (!params["Action"].contains("SecurityGroupIngress"))
            continue;
        const QString source = params.contains("CidrIp")
                                   ? params["CidrIp"]
                                   : params["SourceSecurityGroupName"] + "/" +
                                         params["SourceSecurityGroupOwnerId"];
        QString change = params["Action"] + " " + source;
        if (params.contains("IpProtocol"))
            change += QString(" %1 %2-%3").arg(params["IpProtocol"], params["FromPort"],
                                               params["ToPort"]);
        changes << change;
    }
    return changes;
}

size_t recordCount(int table, uint account) {
    RecordCopy records;
    return records.read(table, account) ? records.size() : 0;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
}

} // namespace

class EC2ServiceViewTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void groupsAreListedAndFollowTheirSignal();
    void rulesAppliedAreExactlyTheEdits();
    void aLateRuleListNeverShowsUnderAnotherGroup();
    void aRuleRefusedAtOnceKeepsTheEdits();
    void keyPairsKeepTheirPrivateKeyUntilTheServiceConfirms();
    void importAndExportOfPrivateKeys();
    void addressesAreReleasedAfterAsking();
    void zonesAreListed();
    void volumesAndSnapshots();

  private:
    uint account() const;
    // The page, shown, once the lists that never loaded have come in.
    std::unique_ptr<EC2ServiceView> openPage();
    // Selects the group and waits until its rules are in.
    void showRules(EC2ServiceView* page, const QString& group);
    QStringList boxTexts() const;

    std::unique_ptr<MotoPeer> s3_;
    std::unique_ptr<MotoPeer> ec2_;
    std::unique_ptr<ProgramSession> session_;
};

void EC2ServiceViewTest::initTestCase() {
    prepareTestProcess();
    setApplicationNames();
    // The account's own snapshots only, as the service lists them.
    qputenv("MOTO_EC2_LOAD_DEFAULT_AMIS", "false");
}

void EC2ServiceViewTest::init() {
    s3_ = std::make_unique<MotoPeer>("s3");
    ec2_ = std::make_unique<MotoPeer>("ec2");
    session_ = std::make_unique<ProgramSession>(s3_->endpoint(), ec2_->endpoint());
    QVERIFY(session_->valid());
    session_->storeAccounts({{"Production", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session_->start());
    ProgramSession::windows().first()->hide();
}

void EC2ServiceViewTest::cleanup() {
    session_.reset();
    s3_.reset();
    ec2_.reset();
}

uint EC2ServiceViewTest::account() const {
    KorvanTreeWidgetItem* node =
        ProgramSession::accountNode(ProgramSession::windows().first(), "Production");
    return node ? node->recordId : 0;
}

QStringList EC2ServiceViewTest::boxTexts() const {
    QStringList texts;
    for (const RecordedBox& box : session_->presenter()->boxes)
        texts << box.text;
    return texts;
}

std::unique_ptr<EC2ServiceView> EC2ServiceViewTest::openPage() {
    auto page = std::make_unique<EC2ServiceView>(nullptr, account());
    page->resize(640, 560);
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get()))
        qWarning("page not exposed");
    // moto has a default group and the zones of its region.
    if (!QTest::qWaitFor(
            [&page] {
                return rowNamed(page.get(), "groupsTreeWidget", "default") &&
                       tree(page.get(), "zonesTreeWidget")->topLevelItemCount() > 0;
            },
            kBound))
        qWarning("the default group and the zones did not come");
    return page;
}

void EC2ServiceViewTest::showRules(EC2ServiceView* page, const QString& group) {
    select(page, "groupsTreeWidget", group);
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page, "permissionTreeWidget"), kBound);
}

void EC2ServiceViewTest::groupsAreListedAndFollowTheirSignal() {
    const uint production = account();
    QCOMPARE(korvan_create_group("web", "Web servers", production, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recordId(KorvanTableGroups, production, KorvanAttrName, "web"),
                             kBound);
    auto page = openPage();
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
    QCOMPARE(rows(page.get(), "groupsTreeWidget"),
             QStringList({"db|Databases", "default|default VPC security group", "web|Web servers"}));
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
    const bool selected = !tree(page.get(), "groupsTreeWidget")->selectedItems().isEmpty();
    QCOMPARE(isOn(page.get(), "removeGroupToolButton"), selected);
    if (selected)
        QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    tree(page.get(), "groupsTreeWidget")->clearSelection();
    QVERIFY(!isOn(page.get(), "permissionTreeWidget"));
    QVERIFY(!isOn(page.get(), "removeGroupToolButton"));
    QVERIFY(session_->presenter()->boxes.isEmpty());
}

void EC2ServiceViewTest::rulesAppliedAreExactlyTheEdits() {
    const uint production = account();
    QCOMPARE(korvan_create_group("web", "Web servers", production, nullptr), 0);
    QCOMPARE(korvan_create_group("db", "Databases", production, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recordId(KorvanTableGroups, production, KorvanAttrName, "db") &&
                                 recordId(KorvanTableGroups, production, KorvanAttrName, "web"),
                             kBound);
    auto page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "groupsTreeWidget", "db"), kBound);
    showRules(page.get(), "db");

    // One address range rule and one source-group rule.
    whenModal([](QDialog* dialog) {
        dialog->findChild<QComboBox*>("protocolComboBox")->setCurrentIndex(1);
        dialog->findChild<QSpinBox*>("fromSpinBox")->setValue(53);
        dialog->findChild<QSpinBox*>("toSpinBox")->setValue(53);
        dialog->findChild<QLineEdit*>("addressLineEdit")->setText("192.168.1.0/24");
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    click(page.get(), "addIPPermissionToolButton");
    QVERIFY(isOn(page.get(), "applyPermissionToolButton"));
    QString ownerOffered;
    whenModal([&ownerOffered](QDialog* dialog) {
        auto* groups = dialog->findChild<QComboBox*>("groupNameComboBox");
        ownerOffered = dialog->findChild<QComboBox*>("ownerIDComboBox")->currentText();
        QCOMPARE(groups->count(), 3); // every group of the account
        groups->setCurrentIndex(groups->findText("web"));
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    click(page.get(), "addGroupPermissionToolButton");
    QVERIFY(!ownerOffered.isEmpty());
    const QString web = "web/" + ownerOffered;
    QCOMPARE(rows(page.get(), "permissionTreeWidget"),
             QStringList({"|UDP|53|53|192.168.1.0/24", "|--|--|--|" + web}));

    size_t logged = ec2_->requests().size();
    click(page.get(), "applyPermissionToolButton");
    for (const char* off : {"permissionTreeWidget", "applyPermissionToolButton",
                            "addIPPermissionToolButton", "addGroupPermissionToolButton"})
        QVERIFY2(!isOn(page.get(), off), off);
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QStringList sent = ruleChanges(*ec2_, logged);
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
    rules->setCurrentItem(rules->topLevelItem(2));
    QVERIFY(isOn(page.get(), "removePermissionToolButton"));
    click(page.get(), "removePermissionToolButton");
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
    QCOMPARE(korvan_create_group("db", "Databases", production, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(recordId(KorvanTableGroups, production, KorvanAttrName, "db"),
                             kBound);
    auto page = openPage();
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "groupsTreeWidget", "db"), kBound);
    showRules(page.get(), "db");
    whenModal([](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("addressLineEdit")->setText("10.0.0.0/8");
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    click(page.get(), "addIPPermissionToolButton");

    // Apply, then choose another group before the write and its read-back end.
    click(page.get(), "applyPermissionToolButton");
    select(page.get(), "groupsTreeWidget", "default");
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page.get(), "permissionTreeWidget"), kBound);
    QCoreApplication::processEvents();
    // The write was not stopped, and its list stays db's.
    const uint db = recordId(KorvanTableGroups, production, KorvanAttrName, "db");
    bool granted = false;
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
    for (void* userdata : {static_cast<void*>(page.get()), static_cast<void*>(nullptr),
                           static_cast<void*>(tree(page.get(), "permissionTreeWidget"))})
        emit MessageCenter::instance()->ipPermissionList(&stray, 1, 0, userdata);
    QCOMPARE(rows(page.get(), "permissionTreeWidget"), before);

    // Back on db, its rules are read anew.
    select(page.get(), "groupsTreeWidget", "db");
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
    QTRY_VERIFY_WITH_TIMEOUT(!session_->presenter()->boxes.isEmpty(), kBound);
    QVERIFY(isOn(page.get(), "permissionTreeWidget"));
    QVERIFY(isOn(page.get(), "applyPermissionToolButton"));
    QCOMPARE(tree(page.get(), "permissionTreeWidget")->topLevelItemCount(), loaded + 1);
    QCOMPARE(ruleChanges(*ec2_, logged), QStringList());
    session_->presenter()->boxes.clear();
}

void EC2ServiceViewTest::keyPairsKeepTheirPrivateKeyUntilTheServiceConfirms() {
    const uint production = account();
    auto page = openPage();
    whenModal([](QDialog* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("keypairNameLineEdit"), "deploy");
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    click(page.get(), "generateKeyToolButton");
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "keysTreeWidget", "deploy"), kBound);
    KorvanTreeWidgetItem* row = rowNamed(page.get(), "keysTreeWidget", "deploy");
    const QString fingerprint = row->text(1);
    QVERIFY(!fingerprint.isEmpty());
    QCOMPARE(picture(row->icon(0)), picture(QIcon(":/resources/key.png")));
    // The private key is in protected storage, never in the settings file.
    const SecretItem item = SecretItem::keyPair("deploy", fingerprint);
    QVERIFY(session_->secrets().contains(item));
    const QString key = session_->secrets().value(item);
    QVERIFY(key.contains("PRIVATE KEY"));
    QVERIFY(!session_->settingsText().contains("PRIVATE KEY"));
    QVERIFY(!session_->settingsText().contains(key.mid(40, 20).toUtf8()));

    select(page.get(), "keysTreeWidget", "deploy");
    for (const char* on : {"removeKeyToolButton", "importKeyToolButton", "exportKeyToolButton"})
        QVERIFY2(isOn(page.get(), on), on);

    // Removed: the key stays until a listing shows the pair gone.
    click(page.get(), "removeKeyToolButton");
    QVERIFY(session_->secrets().contains(item));
    QTRY_VERIFY_WITH_TIMEOUT(!rowNamed(page.get(), "keysTreeWidget", "deploy"), kBound);
    QTRY_VERIFY_WITH_TIMEOUT(!session_->secrets().contains(item), kBound);
    QCOMPARE(KeyRemoval::pendingCount(), 0);
    QVERIFY(!isOn(page.get(), "removeKeyToolButton"));

    // A pair without a stored key: the broken icon, and no Export.
    QCOMPARE(korvan_create_key_pair("legacy", production, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "keysTreeWidget", "legacy"), kBound);
    row = rowNamed(page.get(), "keysTreeWidget", "legacy");
    KorvanUtils::removePrivateKey("legacy", row->text(1));
    QCOMPARE(korvan_refresh_records(KorvanTableKeyPairs, production, nullptr), 0);
    QCOMPARE(korvan_create_key_pair("trigger", production, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "keysTreeWidget", "trigger"), kBound);
    row = rowNamed(page.get(), "keysTreeWidget", "legacy");
    QCOMPARE(picture(row->icon(0)), picture(QIcon(":/resources/brokenkey.png")));
    select(page.get(), "keysTreeWidget", "legacy");
    QVERIFY(isOn(page.get(), "removeKeyToolButton"));
    QVERIFY(isOn(page.get(), "importKeyToolButton"));
    QVERIFY(!isOn(page.get(), "exportKeyToolButton"));
    QVERIFY2(session_->presenter()->boxes.isEmpty(), qPrintable(boxTexts().join(" | ")));
}

void EC2ServiceViewTest::importAndExportOfPrivateKeys() {
    auto page = openPage();
    QCOMPARE(korvan_create_key_pair("deploy", account(), nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "keysTreeWidget", "deploy"), kBound);
    const QString fingerprint = rowNamed(page.get(), "keysTreeWidget", "deploy")->text(1);
    const QString generated = KorvanUtils::privateKey("deploy", fingerprint);
    QVERIFY(!generated.isEmpty());
    select(page.get(), "keysTreeWidget", "deploy");
    RecordingPresenter* presenter = session_->presenter();
    QTemporaryDir dir;

    // Export over a file that exists and others may read: mode 0600, the
    // stored text byte for byte.
    const QString exported = dir.filePath("out.pem");
    writeFile(exported, "an older, longer file that others may read\n");
    QVERIFY(::chmod(QFile::encodeName(exported).constData(), 0644) == 0);
    presenter->files = {exported};
    click(page.get(), "exportKeyToolButton");
    QCOMPARE(presenter->choices.last().mode, FileChoice::SaveFile);
    QCOMPARE(presenter->choices.last().caption, QString("Save File"));
    QCOMPARE(presenter->choices.last().directory, QString("deploy-private.pem"));
    QCOMPARE(presenter->choices.last().filter, QString("OpenSSH Private Key (*.pem)"));
    QCOMPARE(readFile(exported), generated.toUtf8());
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(exported).constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);
    // One that cannot be written is reported.
    presenter->files = {dir.filePath("missing/out.pem")};
    click(page.get(), "exportKeyToolButton");
    QCOMPARE(presenter->boxes.size(), 1);
    QVERIFY2(presenter->boxes.last().text.contains("cannot be written"),
             qPrintable(presenter->boxes.last().text));
    presenter->boxes.clear();

    // Import: an empty file is refused, an unreadable one reported; the
    // stored key stays in both cases.
    const QString empty = dir.filePath("empty.pem");
    writeFile(empty, "");
    presenter->files = {empty, dir.filePath("nothing-here.pem")};
    click(page.get(), "importKeyToolButton");
    click(page.get(), "importKeyToolButton");
    QCOMPARE(presenter->choices.last().caption, QString("Open File"));
    QCOMPARE(presenter->choices.last().filter, QString("Open SSH Private Key (*.pem)"));
    QCOMPARE(presenter->boxes.size(), 2);
    QVERIFY(presenter->boxes[0].text.contains("is empty"));
    QVERIFY(presenter->boxes[1].text.contains("cannot be read"));
    QCOMPARE(KorvanUtils::privateKey("deploy", fingerprint), generated);
    presenter->boxes.clear();

    // Replacing a stored key is asked first; No keeps it, Yes replaces it
    // (CR LF line ends are read as "\n").
    const QString crlf = dir.filePath("crlf.pem");
    writeFile(crlf, "-----BEGIN RSA PRIVATE KEY-----\r\nMIIB\r\n-----END RSA PRIVATE KEY-----");
    presenter->files = {crlf, crlf};
    presenter->answers = {false, true};
    click(page.get(), "importKeyToolButton");
    QCOMPARE(KorvanUtils::privateKey("deploy", fingerprint), generated);
    click(page.get(), "importKeyToolButton");
    QCOMPARE(presenter->boxes.size(), 2);
    QVERIFY(presenter->boxes[0].question);
    QCOMPARE(KorvanUtils::privateKey("deploy", fingerprint),
             QString("-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----\n"));
    presenter->boxes.clear();

    // A pair without a key takes one without a question.
    KorvanUtils::removePrivateKey("deploy", fingerprint);
    presenter->files = {crlf};
    click(page.get(), "importKeyToolButton");
    QVERIFY(presenter->boxes.isEmpty());
    QCOMPARE(picture(rowNamed(page.get(), "keysTreeWidget", "deploy")->icon(0)),
             picture(QIcon(":/resources/key.png")));
}

void EC2ServiceViewTest::addressesAreReleasedAfterAsking() {
    const uint production = account();
    auto page = openPage();
    click(page.get(), "allocateAddressToolButton");
    QTRY_COMPARE_WITH_TIMEOUT(tree(page.get(), "addressesTreeWidget")->topLevelItemCount(), 1,
                              kBound);
    QTreeWidgetItem* row = tree(page.get(), "addressesTreeWidget")->topLevelItem(0);
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(row->text(0)).hasMatch());
    QCOMPARE(row->text(1), QString()); // free
    QVERIFY(!isOn(page.get(), "removeAddressToolButton"));
    tree(page.get(), "addressesTreeWidget")->setCurrentItem(row);
    QVERIFY(isOn(page.get(), "removeAddressToolButton"));

    RecordingPresenter* presenter = session_->presenter();
    presenter->answers = {false};
    click(page.get(), "removeAddressToolButton");
    QCOMPARE(presenter->boxes.size(), 1);
    QVERIFY(presenter->boxes[0].question);
    QVERIFY(presenter->boxes[0].text.contains(row->text(0)));
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QCOMPARE(recordCount(KorvanTableAddresses, production), size_t(1));

    presenter->answers = {true};
    click(page.get(), "removeAddressToolButton");
    QTRY_COMPARE_WITH_TIMEOUT(tree(page.get(), "addressesTreeWidget")->topLevelItemCount(), 0,
                              kBound);
    QVERIFY(!isOn(page.get(), "removeAddressToolButton"));
    QCOMPARE(presenter->boxes.size(), 2);
}

void EC2ServiceViewTest::zonesAreListed() {
    auto page = openPage();
    const QStringList zones = rows(page.get(), "zonesTreeWidget");
    QVERIFY(zones.size() >= 2);
    for (const QString& zone : zones)
        QVERIFY2(zone.endsWith("|Available"), qPrintable(zone));
    QStringList sorted = zones;
    sorted.sort();
    QCOMPARE(zones, sorted);
}

void EC2ServiceViewTest::volumesAndSnapshots() {
    const uint production = account();
    auto page = openPage();
    QVERIFY(isOn(page.get(), "createVolumeToolButton"));
    // An empty volume of 8 GB in the second zone offered.
    QString zoneName;
    whenModal([&zoneName](QDialog* dialog) {
        auto* zones = dialog->findChild<QComboBox*>("zoneComboBox");
        zones->setCurrentIndex(1);
        zoneName = zones->currentText();
        dialog->findChild<QSpinBox*>("spinBox")->setValue(8);
        dialog->accept();
    });
    click(page.get(), "createVolumeToolButton");
    QTRY_COMPARE_WITH_TIMEOUT(tree(page.get(), "volumesTreeWidget")->topLevelItemCount(), 1,
                              kBound);
    KorvanTreeWidgetItem* volume =
        static_cast<KorvanTreeWidgetItem*>(tree(page.get(), "volumesTreeWidget")->topLevelItem(0));
    QVERIFY(volume->text(0).startsWith("vol-"));
    QVERIFY(!zoneName.isEmpty());
    QCOMPARE(volume->text(1), zoneName);
    QVERIFY(!volume->text(2).isEmpty());
    QCOMPARE(volume->text(3), QString("8 GB"));
    QCOMPARE(volume->text(4), QString("--"));
    QCOMPARE(volume->text(5), QString("Available"));
    const QString volumeId = volume->text(0);

    tree(page.get(), "volumesTreeWidget")->setCurrentItem(volume);
    QVERIFY(isOn(page.get(), "removeVolumeToolButton"));
    QVERIFY(isOn(page.get(), "createSnapshotToolbutton"));
    click(page.get(), "createSnapshotToolbutton");
    QTRY_COMPARE_WITH_TIMEOUT(tree(page.get(), "snapshotsTreeWidget")->topLevelItemCount(), 1,
                              kBound);
    KorvanTreeWidgetItem* snapshot = static_cast<KorvanTreeWidgetItem*>(
        tree(page.get(), "snapshotsTreeWidget")->topLevelItem(0));
    QVERIFY(snapshot->text(0).startsWith("snap-"));
    QCOMPARE(snapshot->text(1), volumeId);
    QTRY_COMPARE_WITH_TIMEOUT(snapshot->text(4), QString("Completed"), kBound);
    QCOMPARE(snapshot->text(3), QString("100 %"));
    const QString snapshotId = snapshot->text(0);
    tree(page.get(), "snapshotsTreeWidget")->setCurrentItem(snapshot);
    QVERIFY(isOn(page.get(), "removeSnapshotToolButton"));
    QVERIFY(isOn(page.get(), "restoreSnapshotToolButton"));

    // Restored with the dialog's default size: no size is sent, the volume
    // takes the snapshot's.
    const size_t logged = ec2_->requests().size();
    whenModal([](QDialog* dialog) { dialog->accept(); });
    click(page.get(), "restoreSnapshotToolButton");
    QTRY_COMPARE_WITH_TIMEOUT(tree(page.get(), "volumesTreeWidget")->topLevelItemCount(), 2,
                              kBound);
    QTreeWidget* volumes = tree(page.get(), "volumesTreeWidget");
    QTreeWidgetItem* restored = volumes->topLevelItem(0);
    if (restored->text(0) == volumeId)
        restored = volumes->topLevelItem(1);
    QCOMPARE(restored->text(4), snapshotId);
    QCOMPARE(restored->text(3), QString("8 GB"));
    QMap<QString, QString> create;
    const std::vector<MotoRequest> log = ec2_->requests();
    for (size_t i = logged; i < log.size(); ++i) {
        if (paramsOf(log[i])["Action"] == "CreateVolume")
            create = paramsOf(log[i]);
    }
    QCOMPARE(create["SnapshotId"], snapshotId);
    QVERIFY(!create.contains("Size"));
    QVERIFY(!create["AvailabilityZone"].isEmpty());

    // No keeps both; Yes removes each.
    volumes->setCurrentItem(rowNamed(page.get(), "volumesTreeWidget", volumeId));
    RecordingPresenter* presenter = session_->presenter();
    presenter->answers = {false, false};
    click(page.get(), "removeSnapshotToolButton");
    click(page.get(), "removeVolumeToolButton");
    QCOMPARE(presenter->boxes.size(), 2);
    QCOMPARE(presenter->boxes[0].text,
             QString("Are you sure you want to remove the selected snapshot?"));
    QCOMPARE(presenter->boxes[1].text,
             QString("Are you sure you want to remove the selected volume?"));
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QCOMPARE(recordCount(KorvanTableSnapshots, production), size_t(1));
    QCOMPARE(recordCount(KorvanTableVolumes, production), size_t(2));

    presenter->answers = {true, true};
    click(page.get(), "removeSnapshotToolButton");
    click(page.get(), "removeVolumeToolButton");
    QTRY_COMPARE_WITH_TIMEOUT(tree(page.get(), "snapshotsTreeWidget")->topLevelItemCount(), 0,
                              kBound);
    QTRY_VERIFY_WITH_TIMEOUT(!rowNamed(page.get(), "volumesTreeWidget", volumeId), kBound);
    QVERIFY(!isOn(page.get(), "removeSnapshotToolButton"));
    QCOMPARE(presenter->boxes.size(), 4);
}

QTEST_MAIN(EC2ServiceViewTest)
#include "ec2_service_view_test.moc"
