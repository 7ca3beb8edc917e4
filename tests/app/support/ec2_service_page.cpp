/*
 * Starts a fresh pair of peers and a program session for each test function, and turns the compute
 * page's widgets and the peer's request log into plain text that tests can compare. The helpers
 * find widgets by object name and end the run when one is missing. A test typically opens the
 * page, selects a group, waits for its rules, clicks a button and then compares the rule changes
 * logged since a position it noted before.
 */
#include "support/ec2_service_page.h"
#include "support/dialogs.h"

#include "support/recording_presenter.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "korvan_window.h"
#include "record_copy.h"
#include "startup.h"
#include "support/test_process.h"

#include <QAbstractButton>
#include <QFile>
#include <QTest>
#include <QTreeWidget>
#include <QUrlQuery>

using korvan::test::kTestAccessKeyId;
using korvan::test::kTestSecretAccessKey;
using korvan::test::MotoPeer;
using korvan::test::MotoRequest;

namespace ec2_service_page {

using dialogs::child;

QTreeWidget* tree(QWidget* page, const char* name) {
    return child<QTreeWidget>(page, name);
}

// Also false when a parent of the widget is disabled.
bool isOn(QWidget* page, const char* name) {
    return child<QWidget>(page, name)->isEnabled();
}

// The rows of a list, one "column 0|column 1|..." text each, in order.
QStringList rows(QWidget* page, const char* name) {
    QStringList texts;
    QTreeWidget* list = tree(page, name);
    // Top-level rows only; a row with the columns "a" and "b" reads "a|b".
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
        // The cast is unchecked, so this may be used just on lists filled with
        // KorvanTreeWidgetItem rows. Of several rows with the same text the first is returned.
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
    // click() silently does nothing on a disabled button, so a test that depends on the click
    // should check isOn() first.
    child<QAbstractButton>(page, name)->click();
}

QImage picture(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage();
}

QMap<QString, QString> paramsOf(const MotoRequest& request) {
    QMap<QString, QString> params;
    const QString path = QString::fromStdString(request.path);
    // Without a "?" indexOf() gives -1 and the whole path is parsed, which for "/" merely adds a
    // key "/" with an empty value.
    const QString query = path.mid(path.indexOf('?') + 1);
    for (const auto& pair : QUrlQuery(query).queryItems(QUrl::FullyDecoded))
        params[pair.first] = pair.second;
    // Form parameters are added last, so they win over query parameters of the same name.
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
    // A copy, so the positions hold still while the peer goes on logging. A from at or past its
    // end gives an empty list.
    const std::vector<MotoRequest> log = peer.requests();
    for (size_t i = from; i < log.size(); ++i) {
        QMap<QString, QString> params = paramsOf(log[i]);
        if (!params["Action"].contains("SecurityGroupIngress"))
            continue;
        // A rule names either an address range or another group. A revoked rule for group "web" of
        // owner "123", tcp ports 22 to 80, reads "RevokeSecurityGroupIngress web/123 tcp 22-80".
        const QString source = params.contains("CidrIp")
                                   ? params["CidrIp"]
                                   : params["SourceSecurityGroupName"] + "/" +
                                         params["SourceSecurityGroupOwnerId"];
        QString change = params["Action"] + " " + source;
        // Asked with contains(), as operator[] would insert the missing key.
        if (params.contains("IpProtocol"))
            change += QString(" %1 %2-%3").arg(params["IpProtocol"], params["FromPort"],
                                               params["ToPort"]);
        changes << change;
    }
    return changes;
}

size_t recordCount(int table, uint account) {
    RecordCopy records;
    // A table that cannot be read counts as 0, the same as an empty one.
    return records.read(table, account) ? records.size() : 0;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
}


} // namespace ec2_service_page

using namespace ec2_service_page;

// Runs once, before the first init(), so the environment variable is set by the time a peer is
// created.
void EC2ServicePageTest::initTestCase() {
    prepareTestProcess();
    setApplicationNames();
    // The account's own snapshots only, as the service lists them.
    qputenv("MOTO_EC2_LOAD_DEFAULT_AMIS", "false");
}

void EC2ServicePageTest::init() {
    s3_ = std::make_unique<MotoPeer>("s3");
    ec2_ = std::make_unique<MotoPeer>("ec2");
    // The peers come first because the session is given their endpoints.
    session_ = std::make_unique<ProgramSession>(s3_->endpoint(), ec2_->endpoint());
    QVERIFY(session_->valid());
    // Stored before start(), so the program finds the account when it comes up.
    session_->storeAccounts({{"Production", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session_->start());
    ProgramSession::windows().first()->hide();
}

void EC2ServicePageTest::cleanup() {
    // The session goes before the peers it talks to, so the program does not lose them while it is
    // still there.
    session_.reset();
    s3_.reset();
    ec2_.reset();
}

uint EC2ServicePageTest::account() const {
    KorvanTreeWidgetItem* node =
        ProgramSession::accountNode(ProgramSession::windows().first(), "Production");
    return node ? node->recordId : 0;
}

QStringList EC2ServicePageTest::boxTexts() const {
    QStringList texts;
    for (const RecordedBox& box : session_->presenter()->boxes)
        texts << box.text;
    return texts;
}

// Problems are warnings here because QVERIFY returns without a value and cannot be used in a
// function that returns one. The page is handed back even after a wait ran out, so the test's own
// checks have to fail then.
std::unique_ptr<EC2ServiceView> EC2ServicePageTest::openPage() {
    auto page = std::make_unique<EC2ServiceView>(nullptr, account());
    page->resize(640, 560);
    page->show();
    if (!QTest::qWaitForWindowExposed(page.get(), kBound))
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

void EC2ServicePageTest::showRules(EC2ServiceView* page, const QString& group) {
    select(page, "groupsTreeWidget", group);
    // The page enabling its permission list is taken as the sign that the rules have arrived.
    QTRY_VERIFY_WITH_TIMEOUT(isOn(page, "permissionTreeWidget"), kBound);
}
