// The other tabs of the compute page against the local compute peer: key
// pairs with their private keys, addresses, zones, volumes and snapshots.
#include "support/compute_pages.h"
#include "support/dialogs.h"
#include "support/ec2_service_page.h"
#include "support/recording_presenter.h"
#include "support/removed_account.h"
#include "support/storage_pages.h"

#include "account_manager.h"
#include "compute/ec2_service_view.h"
#include "key_removal.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_center.h"
#include "platform/memory_secret_store.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <thread>

#include <sys/stat.h>

using namespace ec2_service_page;
using compute_pages::recordId;
using dialogs::child;
using korvan::test::MotoRequest;
using storage_pages::topLevelActivities;
using storage_pages::whenModal;

namespace {

// Answers Yes to every message box shown while it lives.
class YesToEveryBox {
  public:
    YesToEveryBox() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            ++answered;
            removed_account::answerBox(box, true);
        });
        timer_.start();
    }
    int answered = 0;

  private:
    QTimer timer_;
};

// A removable row of the page: its list, its button, the peer's action
// that removes it and the library call that removes it elsewhere.
struct Removable {
    const char* tree;
    const char* button;
    const char* action;
    int (*remove)(uint32_t, void*);
};

Removable removable(const QString& kind) {
    if (kind == "address")
        return {"addressesTreeWidget", "removeAddressToolButton", "ReleaseAddress",
                korvan_release_address};
    if (kind == "volume")
        return {"volumesTreeWidget", "removeVolumeToolButton", "DeleteVolume",
                korvan_delete_volume};
    if (kind == "key pair")
        return {"keysTreeWidget", "removeKeyToolButton", "DeleteKeyPair", korvan_delete_key_pair};
    return {"snapshotsTreeWidget", "removeSnapshotToolButton", "DeleteSnapshot",
            korvan_delete_snapshot};
}

void addRemovableRows() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("Release address") << "address";
    QTest::newRow("Remove volume") << "volume";
    QTest::newRow("Remove snapshot") << "snapshot";
    QTest::newRow("Remove key pair") << "key pair";
}

void clickRow(QTreeWidget* tree, QTreeWidgetItem* row) {
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
}

} // namespace

class EC2ServiceResourcesTest : public EC2ServicePageTest {
    Q_OBJECT

  private slots:
    void keyPairsKeepTheirPrivateKeyUntilTheServiceConfirms();
    void importAndExportOfPrivateKeys();
    void addressesAreReleasedAfterAsking();
    void zonesAreListed();
    void volumesAndSnapshots();
    void aRowGoneDuringItsQuestionIsNotRemoved_data() { addRemovableRows(); }
    void aRowGoneDuringItsQuestionIsNotRemoved();
    void aSecondPressWhileTheRemovalRunsSendsNothing_data() { addRemovableRows(); }
    void aSecondPressWhileTheRemovalRunsSendsNothing();
    void aDialogAnsweredAfterItsAccountWentDoesNothing_data();
    void aDialogAnsweredAfterItsAccountWentDoesNothing();
    void aListQueuedBeforeItsAccountWentIsNotRead();

  private:
    // A row of the kind on the page, selected with a click; its record id.
    uint selectNew(EC2ServiceView* page, const QString& kind);
    size_t requestsOf(const char* action, size_t from = 0);
};

uint EC2ServiceResourcesTest::selectNew(EC2ServiceView* page, const QString& kind) {
    const uint production = account();
    QTreeWidget* list = tree(page, removable(kind).tree);
    if (kind == "address") {
        click(page, "allocateAddressToolButton");
    } else if (kind == "key pair") {
        // Its private key is stored, so Remove asks first.
        if (korvan_create_key_pair("spare", production, nullptr) != 0)
            return 0;
    } else {
        const uint zone = recordId(KorvanTableZones, production, KorvanAttrName, "us-east-1a");
        if (korvan_create_volume(1, 0, zone, nullptr) != 0)
            return 0;
        if (kind == "snapshot") {
            QTreeWidget* volumes = tree(page, "volumesTreeWidget");
            if (!QTest::qWaitFor([volumes] { return volumes->topLevelItemCount() == 1; }, kBound))
                return 0;
            auto* volume = static_cast<KorvanTreeWidgetItem*>(volumes->topLevelItem(0));
            if (korvan_create_snapshot(volume->recordId, nullptr) != 0)
                return 0;
        }
    }
    if (!QTest::qWaitFor([list] { return list->topLevelItemCount() == 1; }, kBound)) {
        qWarning("rows: %d", list->topLevelItemCount());
        return 0;
    }
    if (!QTest::qWaitFor([] { return topLevelActivities() == 0; }, kBound)) {
        qWarning("activities: %d", int(topLevelActivities()));
        return 0;
    }
    // The list's tab in front, as the user brings it.
    auto* tabs = page->findChild<QTabWidget*>("tabWidget");
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(list))
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                              tabs->tabBar()->tabRect(i).center());
    }
    QTreeWidgetItem* row = list->topLevelItem(0);
    clickRow(list, row);
    if (!row->isSelected() || !isOn(page, removable(kind).button))
        return 0;
    return static_cast<KorvanTreeWidgetItem*>(row)->recordId;
}

size_t EC2ServiceResourcesTest::requestsOf(const char* action, size_t from) {
    size_t count = 0;
    const std::vector<MotoRequest> log = ec2_->requests();
    for (size_t i = from; i < log.size(); ++i)
        count += paramsOf(log[i])["Action"] == action ? 1 : 0;
    return count;
}

// Removed elsewhere while the page asks (another page of the account, say):
// once the listing swept the row, Yes sends nothing.
void EC2ServiceResourcesTest::aRowGoneDuringItsQuestionIsNotRemoved() {
    QFETCH(QString, kind);
    const Removable what = removable(kind);
    auto page = openPage();
    const uint id = selectNew(page.get(), kind);
    QVERIFY(id);
    QTreeWidget* list = tree(page.get(), what.tree);
    session_->presenter()->modal = true;
    bool removed = false;
    bool answered = false;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (!removed) {
            removed = true;
            QCOMPARE(what.remove(id, nullptr), 0);
        }
        if (list->topLevelItemCount() != 0)
            return;
        answer.stop();
        answered = true;
        removed_account::answerBox(box, true);
    });
    answer.start();
    QTest::mouseClick(child<QAbstractButton>(page.get(), what.button), Qt::LeftButton);
    QVERIFY(answered);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    const QStringList warnings = removed_account::warningsShown(session_->presenter());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    QCOMPARE(requestsOf(what.action), size_t(1)); // the other page's
}

// Pressed again at once, before the listing after the removal came: the
// button is off, nothing asks again, and the service is asked once.
void EC2ServiceResourcesTest::aSecondPressWhileTheRemovalRunsSendsNothing() {
    QFETCH(QString, kind);
    const Removable what = removable(kind);
    auto page = openPage();
    QVERIFY(selectNew(page.get(), kind));
    QTreeWidget* list = tree(page.get(), what.tree);
    session_->presenter()->modal = true;
    auto* button = child<QAbstractButton>(page.get(), what.button);
    {
        YesToEveryBox yes;
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(yes.answered, 1);
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(yes.answered, 1);
        QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 0, kBound);
        QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    }
    const QStringList warnings = removed_account::warningsShown(session_->presenter());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    QCOMPARE(requestsOf(what.action), size_t(1));
}

// The account removed while a command's real dialog or box is open (another
// account stays), the dialog answered afterwards.
void EC2ServiceResourcesTest::aDialogAnsweredAfterItsAccountWentDoesNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Create Volume, OK") << "createVolumeToolButton";
    QTest::newRow("Generate Key, a name, OK") << "generateKeyToolButton";
    QTest::newRow("Create Group, a name, OK") << "createGroupToolButton";
    QTest::newRow("Remove volume, Yes") << "removeVolumeToolButton";
    QTest::newRow("Release address, Yes") << "removeAddressToolButton";
}

void EC2ServiceResourcesTest::aDialogAnsweredAfterItsAccountWentDoesNothing() {
    QFETCH(QString, command);
    const uint production = account();
    QVERIFY(removed_account::addAccount("Spare"));
    auto page = openPage();
    if (command == "removeVolumeToolButton")
        QVERIFY(selectNew(page.get(), "volume"));
    else if (command == "removeAddressToolButton")
        QVERIFY(selectNew(page.get(), "address"));
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    session_->presenter()->modal = true;
    const size_t logged = ec2_->requests().size();
    std::shared_ptr<bool> answered = removed_account::whileModal(production, [](QDialog* dialog) {
        if (qobject_cast<QMessageBox*>(dialog)) {
            removed_account::answerBox(dialog, true);
        } else if (auto* name = dialog->findChild<QLineEdit*>("keypairNameLineEdit")) {
            QTest::keyClicks(name, "late");
            QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
        } else if (auto* group = dialog->findChild<QLineEdit*>("groupNameLineEdit")) {
            QTest::keyClicks(group, "late");
            QTest::keyClicks(dialog->findChild<QLineEdit*>("descriptionLineEdit"), "too late");
            QTest::mouseClick(dialog->findChild<QPushButton*>("createButton"), Qt::LeftButton);
        } else {
            dialog->accept();
        }
    });
    QTest::mouseClick(child<QAbstractButton>(page.get(), qPrintable(command)), Qt::LeftButton);
    QVERIFY(*answered);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    const QStringList warnings = removed_account::warningsShown(session_->presenter());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    for (const char* change :
         {"CreateVolume", "CreateKeyPair", "CreateSecurityGroup", "DeleteVolume", "ReleaseAddress"})
        QVERIFY2(requestsOf(change, logged) == 0, change);
}

void EC2ServiceResourcesTest::keyPairsKeepTheirPrivateKeyUntilTheServiceConfirms() {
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

    // Korvan holds the only copy of the private key: Remove asks first,
    // naming the pair, and No sends nothing.
    QCOMPARE(korvan_create_key_pair("spare", production, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(page.get(), "keysTreeWidget", "spare"), kBound);
    RecordingPresenter* presenter = session_->presenter();
    presenter->answers = {false};
    click(page.get(), "removeKeyToolButton");
    QCOMPARE(presenter->boxes.size(), 1);
    QVERIFY(presenter->boxes[0].question);
    QVERIFY2(presenter->boxes[0].text.contains("\"deploy\""), qPrintable(presenter->boxes[0].text));
    QCOMPARE(topLevelActivities(), size_t(0));
    presenter->boxes.clear();

    // Removed: the key stays until a listing shows the pair gone.
    presenter->answers = {true};
    click(page.get(), "removeKeyToolButton");
    QCOMPARE(presenter->boxes.size(), 1);
    presenter->boxes.clear();
    QVERIFY(session_->secrets().contains(item));
    QTRY_VERIFY_WITH_TIMEOUT(!rowNamed(page.get(), "keysTreeWidget", "deploy"), kBound);
    QTRY_VERIFY_WITH_TIMEOUT(!session_->secrets().contains(item), kBound);
    QCOMPARE(KeyRemoval::pendingCount(), 0);
    // The selection went with the row, not to the neighbour.
    QVERIFY(tree(page.get(), "keysTreeWidget")->selectedItems().isEmpty());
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

void EC2ServiceResourcesTest::importAndExportOfPrivateKeys() {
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

void EC2ServiceResourcesTest::addressesAreReleasedAfterAsking() {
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

void EC2ServiceResourcesTest::zonesAreListed() {
    auto page = openPage();
    const QStringList zones = rows(page.get(), "zonesTreeWidget");
    QVERIFY(zones.size() >= 2);
    for (const QString& zone : zones)
        QVERIFY2(zone.endsWith("|Available"), qPrintable(zone));
    QStringList sorted = zones;
    sorted.sort();
    QCOMPARE(zones, sorted);
}

void EC2ServiceResourcesTest::volumesAndSnapshots() {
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

    // Sizes sort by their value, not by their text.
    const uint zone = recordId(KorvanTableZones, production, KorvanAttrName, "us-east-1a");
    QCOMPARE(korvan_create_volume(100, 0, zone, nullptr), 0);
    QCOMPARE(korvan_create_volume(20, 0, zone, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(volumes->topLevelItemCount(), 3, kBound);
    volumes->sortByColumn(3, Qt::AscendingOrder);
    QStringList sizes;
    for (int i = 0; i < volumes->topLevelItemCount(); ++i)
        sizes << volumes->topLevelItem(i)->text(3);
    QCOMPARE(sizes, QStringList({"8 GB", "20 GB", "100 GB"}));
}

// A listing of the account ended, its notification still queued, when the
// account is removed: the page of the account reads nothing of it.
void EC2ServiceResourcesTest::aListQueuedBeforeItsAccountWentIsNotRead() {
    const uint spare = removed_account::addAccount("Spare");
    EC2ServiceView page(nullptr, spare);
    page.show();
    QTRY_VERIFY_WITH_TIMEOUT(tree(&page, "zonesTreeWidget")->topLevelItemCount() > 0, kBound);
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    // A volume, which the listing after its creation brings in; no event is
    // handled until that listing ended.
    const uint zone = recordId(KorvanTableZones, spare, KorvanAttrName, "us-east-1a");
    QCOMPARE(korvan_create_volume(1, 0, zone, nullptr), 0);
    const QDeadlineTimer bound(kBound);
    while (topLevelActivities() != 0 && !bound.hasExpired())
        std::this_thread::yield();
    QCOMPARE(topLevelActivities(), size_t(0));
    AccountManager::instance()->removeAccount(spare);
    const QStringList warnings = removed_account::warningsShown(session_->presenter());
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
}

QTEST_MAIN(EC2ServiceResourcesTest)
#include "ec2_service_view_resources_test.moc"
