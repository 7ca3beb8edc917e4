// The storage page of an account against the local storage peer: its
// bucket rows, creating and removing buckets, and access logging set and
// shown through the page, with the grants logging needs given through the
// page's own access-control editor.
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/removed_account.h"
#include "support/storage_pages.h"
#include "support/test_process.h"
#include "support/waits.h"

#include "peers/moto_peer.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "korvan_window.h"
#include "startup.h"
#include "storage/acp_widget.h"
#include "storage/s3_service_view.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace storage_pages;
using korvan::test::kTestAccessKeyId;
using korvan::test::kTestSecretAccessKey;
using korvan::test::MotoPeer;

namespace {

constexpr int kBound = korvan::test::kWaitBound;

QTreeWidget* bucketTree(QWidget* page) {
    return page->findChild<QTreeWidget*>("bucketTreeWidget");
}

QStringList names(QWidget* page) {
    QStringList texts;
    QTreeWidget* tree = bucketTree(page);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(0);
    return texts;
}

KorvanTreeWidgetItem* rowNamed(QWidget* page, const QString& name) {
    QTreeWidget* tree = bucketTree(page);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == name)
            return dynamic_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
    }
    return nullptr;
}

QImage picture(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage();
}

template <typename T> T* child(QWidget* page, const char* name) {
    return page->findChild<T*>(QString::fromLatin1(name));
}

// The logging tab as "checkbox enabled/checked | target | prefix | Apply enabled".
QString loggingTab(QWidget* page) {
    auto* box = child<QCheckBox>(page, "loggingCheckBox");
    return QString("%1%2|%3|%4|%5")
        .arg(box->isEnabled() ? "on" : "off")
        .arg(box->isChecked() ? "+" : "-")
        .arg(child<QComboBox>(page, "loggingComboBox")->currentText())
        .arg(child<QLineEdit>(page, "loggingLineEdit")->text())
        .arg(child<QAbstractButton>(page, "saveLoggingStatusPushButton")->isEnabled() ? "apply"
                                                                                      : "-");
}

void select(QWidget* page, const QString& name) {
    bucketTree(page)->setCurrentItem(rowNamed(page, name));
}

} // namespace

class S3ServiceViewTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bucketRowsWithLocationAndDate();
    void aBucketGoneAtThePeerLeavesOnItsOwnAccountsRefresh();
    void loggingSetThroughThePage();
    void createThroughTheDialogAndRemove();
    void removeLeavesNoOtherBucketArmed();
    void aBucketClickedAgainWhileItsRemovalRunsIsDeletedOnce();
    void aBucketAskedForAfterItsAccountWentIsNotCreated();

  private:
    uint account(const QString& name);
    void createBucket(uint accountId, const char* name, int location);

    std::unique_ptr<MotoPeer> s3_;
    // The compute listings every account starts need a peer that answers.
    std::unique_ptr<MotoPeer> ec2_;
    std::unique_ptr<ProgramSession> session_;
};

void S3ServiceViewTest::initTestCase() {
    prepareTestProcess();
    // Dates are shown in local time: a zone that is not UTC shows it.
    qputenv("TZ", "Asia/Kolkata");
    setApplicationNames();
}

void S3ServiceViewTest::init() {
    s3_ = std::make_unique<MotoPeer>("s3");
    ec2_ = std::make_unique<MotoPeer>("ec2");
    session_ = std::make_unique<ProgramSession>(s3_->endpoint(), ec2_->endpoint());
    QVERIFY(session_->valid());
    session_->storeAccounts({{"Production", kTestAccessKeyId, kTestSecretAccessKey},
                             {"Backup", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session_->start());
}

void S3ServiceViewTest::cleanup() {
    session_.reset();
    s3_.reset();
    ec2_.reset();
}

uint S3ServiceViewTest::account(const QString& name) {
    KorvanTreeWidgetItem* node = ProgramSession::accountNode(ProgramSession::windows().first(), name);
    return node ? node->recordId : 0;
}

void S3ServiceViewTest::createBucket(uint accountId, const char* name, int location) {
    QCOMPARE(korvan_create_bucket(name, location, accountId, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(bucketId(accountId, name) != 0, kBound);
}

void S3ServiceViewTest::bucketRowsWithLocationAndDate() {
    const uint production = account("Production");
    // Three creation seconds, in an order the names do not have.
    const char* created[] = {"zeta-us", "alpha-eu", "mid-us"};
    const int locations[] = {KorvanLocationUS, KorvanLocationEU, KorvanLocationUS};
    for (int i = 0; i < 3; ++i) {
        createBucket(production, created[i], locations[i]);
        if (QTest::currentTestFailed())
            return;
        // Listed, so created by now: the next one is created a second later.
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > second, kBound);
    }
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);

    S3ServiceView page(nullptr, production);
    QTRY_COMPARE_WITH_TIMEOUT(names(&page), QStringList({"alpha-eu", "mid-us", "zeta-us"}),
                              kBound);
    // Locations are read after the listing; each row follows when it is known.
    QTRY_COMPARE_WITH_TIMEOUT(rowNamed(&page, "alpha-eu")->text(1), QString("EU"), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(rowNamed(&page, "zeta-us")->text(1), QString("USA"), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(rowNamed(&page, "mid-us")->text(1), QString("USA"), kBound);
    QCOMPARE(picture(rowNamed(&page, "alpha-eu")->icon(0)),
             picture(QIcon(":/resources/eubucket.png")));
    QCOMPARE(picture(rowNamed(&page, "mid-us")->icon(0)),
             picture(QIcon(":/resources/usabucket.png")));

    for (const char* name : created) {
        KorvanTreeWidgetItem* row = rowNamed(&page, name);
        QCOMPARE(row->recordId, bucketId(production, name));
        QVERIFY(row->secondaryId != 0);
        QCOMPARE(row->secondaryId, rootFolderId(row->recordId));
        QVERIFY(row->creationTime > 0);
        const QDateTime local = QDateTime::fromSecsSinceEpoch(row->creationTime).toLocalTime();
        QCOMPARE(local.offsetFromUtc(), 5 * 3600 + 1800);
        QCOMPARE(row->text(2), QLocale::system().toString(local, QLocale::ShortFormat));
    }
    bucketTree(&page)->sortByColumn(2, Qt::AscendingOrder);
    QCOMPARE(names(&page), QStringList({"zeta-us", "alpha-eu", "mid-us"}));
    bucketTree(&page)->sortByColumn(2, Qt::DescendingOrder);
    QCOMPARE(names(&page), QStringList({"mid-us", "alpha-eu", "zeta-us"}));

    // Nothing selected: Remove and every logging control are off.
    QVERIFY(!child<QAbstractButton>(&page, "removeBucketToolButton")->isEnabled());
    QCOMPARE(loggingTab(&page), QString("off-|||-"));
    select(&page, "mid-us");
    QVERIFY(child<QAbstractButton>(&page, "removeBucketToolButton")->isEnabled());
    QVERIFY(session_->presenter()->boxes.isEmpty());
}

void S3ServiceViewTest::aBucketGoneAtThePeerLeavesOnItsOwnAccountsRefresh() {
    const uint production = account("Production");
    const uint backup = account("Backup");
    createBucket(production, "shared", KorvanLocationUS);
    createBucket(production, "kept", KorvanLocationUS);
    QCOMPARE(korvan_refresh_records(KorvanTableBuckets, backup, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(bucketId(backup, "shared") != 0, kBound);

    S3ServiceView productionPage(nullptr, production);
    S3ServiceView backupPage(nullptr, backup);
    QTRY_COMPARE_WITH_TIMEOUT(names(&productionPage), QStringList({"kept", "shared"}), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(names(&backupPage), QStringList({"kept", "shared"}), kBound);
    select(&productionPage, "shared");

    // Deleted through the other account: only that account lists again.
    QCOMPARE(korvan_delete_bucket(bucketId(backup, "shared"), nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(names(&backupPage), QStringList({"kept"}), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QCOMPARE(names(&productionPage), QStringList({"kept", "shared"}));

    QCOMPARE(korvan_refresh_records(KorvanTableBuckets, production, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(names(&productionPage), QStringList({"kept"}), kBound);
    // The selected row went; the page follows what the tree selects now.
    const QList<QTreeWidgetItem*> selected = bucketTree(&productionPage)->selectedItems();
    QCOMPARE(child<QAbstractButton>(&productionPage, "removeBucketToolButton")->isEnabled(),
             !selected.isEmpty());
}

void S3ServiceViewTest::loggingSetThroughThePage() {
    const uint production = account("Production");
    createBucket(production, "site", KorvanLocationUS);
    createBucket(production, "logs", KorvanLocationUS);
    S3ServiceView page(nullptr, production);
    page.resize(700, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    QTRY_COMPARE_WITH_TIMEOUT(names(&page), QStringList({"logs", "site"}), kBound);

    // The log delivery group may write into "logs" and read its policy.
    select(&page, "logs");
    auto* editor = page.findChild<AcpWidget*>();
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    whenModal([](QDialog* dialog) {
        dialog->findChild<QComboBox*>("groupComboBox")->setCurrentIndex(2);
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    child<QAbstractButton>(editor, "addGroupAcpToolButton")->click();
    const int logDelivery = rowOf(editor, "Log Delivery");
    QVERIFY(logDelivery >= 0);
    permissionBox(editor, logDelivery, 2)->click();
    permissionBox(editor, logDelivery, 3)->click();
    child<QAbstractButton>(editor, "applyPushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    QVERIFY(tableRows(editor).contains("Log Delivery|3:|0110"));

    select(&page, "site");
    QTRY_COMPARE_WITH_TIMEOUT(loggingTab(&page), QString("on-|||-"), kBound);
    auto* combo = child<QComboBox>(&page, "loggingComboBox");
    QCOMPARE(combo->count(), 2); // every bucket, the selected one included
    child<QCheckBox>(&page, "loggingCheckBox")->click();
    QVERIFY(combo->isEnabled());
    combo->setCurrentIndex(combo->findText("logs"));
    child<QLineEdit>(&page, "loggingLineEdit")->setText("site/");
    QCOMPARE(loggingTab(&page), QString("on+|logs|site/|apply"));
    child<QAbstractButton>(&page, "saveLoggingStatusPushButton")->click();
    QCOMPARE(loggingTab(&page), QString("off+|logs|site/|-"));
    QTRY_COMPARE_WITH_TIMEOUT(loggingTab(&page), QString("on+|logs|site/|-"), kBound);
    QVERIFY(combo->isEnabled());

    // Applying what is stored changes nothing; the tab comes back all the same.
    child<QCheckBox>(&page, "loggingCheckBox")->click();
    child<QCheckBox>(&page, "loggingCheckBox")->click();
    child<QAbstractButton>(&page, "saveLoggingStatusPushButton")->click();
    QCOMPARE(loggingTab(&page), QString("off+|logs|site/|-"));
    QTRY_COMPARE_WITH_TIMEOUT(loggingTab(&page), QString("on+|logs|site/|-"), kBound);
    QVERIFY(session_->presenter()->boxes.isEmpty());

    // A target that does not exist is refused; the tab shows what is stored.
    combo->setEditText("no-such-bucket");
    child<QAbstractButton>(&page, "saveLoggingStatusPushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!session_->presenter()->boxes.isEmpty(), kBound);
    QVERIFY2(session_->presenter()->boxes.first().text.contains(
                 "The target bucket for logging does not exist"),
             qPrintable(session_->presenter()->boxes.first().text));
    QTRY_COMPARE_WITH_TIMEOUT(loggingTab(&page), QString("on+|logs|site/|-"), kBound);
    session_->presenter()->boxes.clear();

    // Off.
    child<QCheckBox>(&page, "loggingCheckBox")->click();
    QVERIFY(!combo->isEnabled());
    child<QAbstractButton>(&page, "saveLoggingStatusPushButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(loggingTab(&page), QString("on-|||-"), kBound);
    QVERIFY(session_->presenter()->boxes.isEmpty());
}

void S3ServiceViewTest::createThroughTheDialogAndRemove() {
    const uint production = account("Production");
    S3ServiceView page(nullptr, production);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    whenModal([](QDialog* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("bucketNameLineEdit"), "europe");
        dialog->findChild<QComboBox*>("locationComboBox")->setCurrentIndex(1);
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    child<QAbstractButton>(&page, "createBucketPushButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(&page, "europe"), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(rowNamed(&page, "europe")->text(1), QString("EU"), kBound);
    bool sentEu = false;
    for (const auto& request : s3_->requests()) {
        if (request.method == "PUT" && request.body.find("<LocationConstraint>EU<") !=
                                           std::string::npos)
            sentEu = true;
    }
    QVERIFY(sentEu);

    // A cancelled dialog creates nothing.
    whenModal([](QDialog* dialog) { dialog->reject(); });
    child<QAbstractButton>(&page, "createBucketPushButton")->click();

    // A bucket that holds an object is refused and stays.
    QTemporaryDir files;
    QFile file(files.filePath("note.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("note");
    file.close();
    const QByteArray path = file.fileName().toUtf8();
    const char* paths[] = {path.constData()};
    QCOMPARE(korvan_upload_files(paths, 1, nullptr, 0, KorvanCannedACLPrivate,
                                 rootFolderId(bucketId(production, "europe")), nullptr),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    select(&page, "europe");
    child<QAbstractButton>(&page, "removeBucketToolButton")->click();
    // The accounts' other listings may box failures of their own meanwhile.
    const auto boxTexts = [this] {
        QStringList texts;
        for (const auto& box : session_->presenter()->boxes)
            texts << box.text;
        return texts;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        !boxTexts().filter("The bucket you tried to delete is not empty.").isEmpty(),
        qPrintable(boxTexts().join(" | ")), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QCOMPARE(names(&page), QStringList({"europe"}));
    session_->presenter()->boxes.clear();
}

void S3ServiceViewTest::removeLeavesNoOtherBucketArmed() {
    const uint production = account("Production");
    for (const char* name : {"alpha", "bravo", "charlie"})
        createBucket(production, name, KorvanLocationUS);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    S3ServiceView page(nullptr, production);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    QTRY_COMPARE_WITH_TIMEOUT(names(&page), QStringList({"alpha", "bravo", "charlie"}), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);

    // Removed while its policy and logging are still being read.
    auto* remove = child<QAbstractButton>(&page, "removeBucketToolButton");
    select(&page, "alpha");
    QVERIFY(remove->isEnabled());
    remove->click();
    QVERIFY(bucketTree(&page)->selectedItems().isEmpty());
    QVERIFY(!remove->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(names(&page), QStringList({"bravo", "charlie"}), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QVERIFY(bucketTree(&page)->selectedItems().isEmpty());
    QVERIFY(!remove->isEnabled());

    // A selected bucket that goes elsewhere hands its selection to nobody.
    select(&page, "bravo");
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QCOMPARE(korvan_delete_bucket(bucketId(production, "bravo"), nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(names(&page), QStringList({"charlie"}), kBound);
    QVERIFY(bucketTree(&page)->selectedItems().isEmpty());
    QVERIFY(!remove->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QStringList texts;
    for (const auto& box : session_->presenter()->boxes)
        texts << box.text;
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join(" | ")));
}

// The user clicks the bucket's row again at once, before the listing after
// its deletion came, and presses Remove again: the button stays off for it,
// and the service is asked once.
void S3ServiceViewTest::aBucketClickedAgainWhileItsRemovalRunsIsDeletedOnce() {
    const uint production = account("Production");
    createBucket(production, "alpha", KorvanLocationUS);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    S3ServiceView page(nullptr, production);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(&page, "alpha"), kBound);
    clickRow(bucketTree(&page), rowNamed(&page, "alpha"));
    auto* remove = child<QAbstractButton>(&page, "removeBucketToolButton");
    QVERIFY(remove->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    const size_t logged = s3_->requests().size();

    QTest::mouseClick(remove, Qt::LeftButton);
    clickRow(bucketTree(&page), rowNamed(&page, "alpha"));
    QVERIFY(rowNamed(&page, "alpha")->isSelected());
    QVERIFY(!remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!rowNamed(&page, "alpha"), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QVERIFY(!remove->isEnabled());
    int deletions = 0;
    const std::vector<korvan::test::MotoRequest> log = s3_->requests();
    for (size_t i = logged; i < log.size(); ++i)
        deletions += log[i].method == "DELETE" ? 1 : 0;
    QCOMPARE(deletions, 1);
    const QStringList warnings = removed_account::warningsShown(session_->presenter());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
}

void S3ServiceViewTest::aBucketAskedForAfterItsAccountWentIsNotCreated() {
    const uint production = account("Production");
    S3ServiceView page(nullptr, production);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    QTRY_COMPARE_WITH_TIMEOUT(storage_pages::topLevelActivities(), size_t(0), kBound);
    const size_t logged = s3_->requests().size();
    std::shared_ptr<bool> answered = removed_account::whileModal(production, [](QDialog* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("bucketNameLineEdit"), "late");
        QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    });
    QTest::mouseClick(child<QAbstractButton>(&page, "createBucketPushButton"), Qt::LeftButton);
    QVERIFY(*answered);
    QTRY_COMPARE_WITH_TIMEOUT(storage_pages::topLevelActivities(), size_t(0), kBound);
    const QStringList warnings = removed_account::warningsShown(session_->presenter());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    const std::vector<korvan::test::MotoRequest> log = s3_->requests();
    for (size_t i = logged; i < log.size(); ++i)
        QVERIFY2(log[i].method != "PUT", log[i].path.c_str());
}

QTEST_MAIN(S3ServiceViewTest)
#include "s3_service_view_test.moc"
