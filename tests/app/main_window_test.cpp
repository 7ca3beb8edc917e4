// The program from its start-up: the main window, its navigation tree over
// the store (buckets from a local storage peer), the pages of the nodes,
// removing accounts, the activity indicator and several windows.
#include "support/held_operation.h"
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/waits.h"

#include "peers/moto_peer.h"

#include "account_manager.h"
#include "account_widget.h"
#include "activity_viewer.h"
#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "message_center.h"
#include "startup.h"

#include "compute/ec2_images_view.h"
#include "compute/ec2_service_view.h"
#include "compute/instances_view.h"
#include "storage/bucket_viewer.h"
#include "storage/s3_service_view.h"

#include "engine/operation.h"
#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using korvan::test::HeldOperations;
using korvan::test::kTestAccessKeyId;
using korvan::test::kTestSecretAccessKey;
using korvan::test::MotoPeer;

namespace {

constexpr int kBound = korvan::test::kWaitBound;

QAction* action(QWidget* window, const QString& text) {
    for (QAction* candidate : window->findChildren<QAction*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

QStringList childTexts(QTreeWidgetItem* node) {
    QStringList texts;
    for (int i = 0; node && i < node->childCount(); ++i)
        texts << node->child(i)->text(0);
    return texts;
}

QImage iconImage(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The texts of the tree's context menu for the node, read while it is open.
QStringList contextMenuTexts(QTreeWidget* tree, QTreeWidgetItem* node) {
    tree->setCurrentItem(node);
    QStringList texts;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* menu = tree->findChild<QMenu*>();
        if (!menu || !menu->isVisible())
            return;
        for (QAction* entry : menu->actions())
            texts << entry->text();
        menu->close();
    });
    closer.start(10);
    emit tree->customContextMenuRequested(tree->visualItemRect(node).center());
    return texts;
}

// Records of the compute tables put into the store directly: the library
// has no compute operations yet that could list them.
class ComputeRecords {
  public:
    explicit ComputeRecords(uint32_t account) : account_(account) {
        const std::pair<int, int> tables[] = {
            {KorvanTableImages, KorvanNotifyImageListChanged},
            {KorvanTableGroups, KorvanNotifyGroupListChanged},
            {KorvanTableInstances, KorvanNotifyInstanceListChanged}};
        for (const auto& [table, notification] : tables) {
            if (store_schema(table)->parentTable < 0) {
                KorvanSchemaRow row;
                row.parentTable = KorvanTableAccounts;
                row.parentAttribute = KorvanAttrAccount;
                row.notification = notification;
                store_set_schema(table, row);
            }
            // A parent with a child set counts as listed: no listing starts.
            store_create_child_set(table, account);
        }
    }

    uint32_t add(int table, const char* name, std::initializer_list<const char*> groups = {}) {
        KorvanRecord* record = record_new(table);
        const uint32_t id = record->id;
        record_set_ref(record, KorvanAttrAccount, account_);
        if (table == KorvanTableGroups) {
            record_set_string(record, KorvanAttrName, name);
        } else {
            record_set_string(record, KorvanAttrServiceId, name);
        }
        if (groups.size() > 0) {
            std::vector<const char*> list(groups);
            list.push_back(nullptr);
            record_set_string_list(record, KorvanAttrGroupNames, list.data());
        }
        if (store_insert(record, nullptr) != KorvanErrorNone) {
            record_free(record);
            return 0;
        }
        return id;
    }

  private:
    uint32_t account_;
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void freshSettingsOpenOneUntitledAccountWindow();
    void libraryThatCannotStartOpensNothing();
    void bucketsAppearUnderS3OnceListed();
    void computeNodesCountTheStoresRecords();
    void selectingANodeCreatesItsPageOnce();
    void contextMenuOffersRemoveOnAccountsOnly();
    void removingAnAccountAsksFirst_data();
    void removingAnAccountAsksFirst();
    void removedAccountTakesItsDetachedPages();
    void shownPageOfADeletedNodeGoesOnceDetached();
    void newAccountIsAddedAndSelected();
    void indicatorShowsWhileOperationsRun();
    void programEndsWithItsLastWindow();
    void pageOutlivesItsNodeInsideItsOwnModalLoop();
    void deletedSelectedNodeSelectsTheFirstNode();
    void accountWithoutKeysStartsNoListing();
    void applyingKeysListsTheAccountAgain();
    void refreshBoxesARepeatedFailureOnce();
    void titleFollowsTheSelectedNodesText();
    void parentlessBoxDoesNotKeepTheProgramRunning();

  private:
    std::unique_ptr<ProgramSession> startWith(const QVector<StoredAccount>& accounts);
    KorvanWindow* onlyWindow();

    std::unique_ptr<MotoPeer> s3_;
    std::unique_ptr<MotoPeer> ec2_;
};

void MainWindowTest::initTestCase() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    setApplicationNames();
    s3_ = std::make_unique<MotoPeer>("s3");
    ec2_ = std::make_unique<MotoPeer>("ec2");
}

void MainWindowTest::cleanupTestCase() {
    ec2_.reset();
    s3_.reset();
}

void MainWindowTest::init() {
    s3_->reset();
}

std::unique_ptr<ProgramSession> MainWindowTest::startWith(const QVector<StoredAccount>& accounts) {
    auto session = std::make_unique<ProgramSession>(s3_->endpoint(), ec2_->endpoint());
    if (!session->valid())
        return nullptr;
    if (!accounts.isEmpty())
        session->storeAccounts(accounts);
    if (!session->start())
        return nullptr;
    return session;
}

KorvanWindow* MainWindowTest::onlyWindow() {
    const QList<KorvanWindow*> windows = ProgramSession::windows();
    return windows.size() == 1 ? windows.first() : nullptr;
}

void MainWindowTest::freshSettingsOpenOneUntitledAccountWindow() {
    auto session = startWith({});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Korvan - Untitled Account"));
    QTreeWidget* tree = ProgramSession::tree(window);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Untitled Account"));
    // No listing of an account without keys can succeed: no service nodes.
    QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
    QVERIFY(qobject_cast<AccountWidget*>(
        static_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(0))->widget()));

    QSettings settings;
    QCOMPARE(settings.beginReadArray(QStringLiteral("Accounts")), 1);
    settings.setArrayIndex(0);
    QCOMPARE(settings.value(QStringLiteral("AccountName")).toString(),
             QStringLiteral("Untitled Account"));
    QCOMPARE(settings.value(QStringLiteral("AccessKeyID")).toString(), QString());
    const QString entryId = settings.value(QStringLiteral("EntryId")).toString();
    settings.endArray();
    QVERIFY(!session->settingsText().contains("SecretAccessKey"));
    QVERIFY(session->secrets().value(SecretItem::account(entryId)).isEmpty());
}

void MainWindowTest::libraryThatCannotStartOpensNothing() {
    auto session = startWith({});
    QVERIFY(session);
    // A second start finds the library running: korvan_init refuses.
    QString error;
    QVERIFY(!session->start(&error));
    QVERIFY(error.contains(QStringLiteral("could not be started")));
    QCOMPARE(ProgramSession::windows().size(), 1);
}

void MainWindowTest::bucketsAppearUnderS3OnceListed() {
    auto session = startWith({{"Moto", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    KorvanTreeWidgetItem* account = ProgramSession::accountNode(window, QStringLiteral("Moto"));
    QVERIFY(account);
    // The first listing (no buckets yet) shows the service.
    QTRY_VERIFY_WITH_TIMEOUT(ProgramSession::child(account, KorvanItemS3), kBound);
    KorvanTreeWidgetItem* s3 = ProgramSession::child(account, KorvanItemS3);
    QCOMPARE(s3->text(0), QStringLiteral("S3"));
    QCOMPARE(s3->childCount(), 0);

    QCOMPARE(korvan_create_bucket("zulu-eu", KorvanLocationEU, account->recordId, nullptr), 0);
    QCOMPARE(korvan_create_bucket("alpha-us", KorvanLocationUS, account->recordId, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(childTexts(s3),
                              (QStringList{QStringLiteral("alpha-us"), QStringLiteral("zulu-eu")}),
                              kBound);
    const QImage us = iconImage(QIcon(QStringLiteral(":/resources/usabucket.png")));
    const QImage eu = iconImage(QIcon(QStringLiteral(":/resources/eubucket.png")));
    QVERIFY(us != eu);
    // Locations are looked up after the listing; the icons follow.
    QTRY_VERIFY_WITH_TIMEOUT(
        iconImage(s3->child(0)->icon(0)) == us && iconImage(s3->child(1)->icon(0)) == eu, kBound);
    for (int i = 0; i < 2; ++i) {
        auto* bucket = static_cast<KorvanTreeWidgetItem*>(s3->child(i));
        QCOMPARE(bucket->type(), int(KorvanItemBucket));
        QVERIFY(bucket->recordId != 0);
        QVERIFY(bucket->secondaryId != 0); // the root folder
    }

    // A bucket gone from the service goes from the tree at the next listing.
    QCOMPARE(
        korvan_delete_bucket(static_cast<KorvanTreeWidgetItem*>(s3->child(0))->recordId, nullptr),
        0);
    QTRY_COMPARE_WITH_TIMEOUT(childTexts(s3), QStringList{QStringLiteral("zulu-eu")}, kBound);
}

void MainWindowTest::computeNodesCountTheStoresRecords() {
    auto session = startWith({{"Compute", "AKIDCOMPUTE", "secret"}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    KorvanTreeWidgetItem* account = ProgramSession::accountNode(window, QStringLiteral("Compute"));
    QVERIFY(account);
    const uint32_t number = account->recordId;
    // The compute listings the start set off (refused by the peer) end
    // first, so that the records put in below stay as they are.
    QTRY_COMPARE_WITH_TIMEOUT(operation_threads_running(), 0u, kBound);
    // The library sets this bit once an image listing succeeded; the EC2
    // node is there before the records come.
    QCOMPARE(store_set_int(KorvanTableAccounts, number, KorvanAttrServices, KORVAN_SERVICE_COMPUTE,
                           nullptr),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(ProgramSession::child(account, KorvanItemEC2), kBound);

    ComputeRecords records(number);
    QVERIFY(records.add(KorvanTableImages, "ami-1"));
    QVERIFY(records.add(KorvanTableImages, "ami-2"));
    QVERIFY(records.add(KorvanTableGroups, "web"));
    QVERIFY(records.add(KorvanTableGroups, "db"));
    const uint32_t unused = records.add(KorvanTableGroups, "unused");
    QVERIFY(unused);
    QVERIFY(records.add(KorvanTableInstances, "i-1", {"web"}));
    QVERIFY(records.add(KorvanTableInstances, "i-2", {"web", "db"}));
    QVERIFY(records.add(KorvanTableInstances, "i-3")); // no group names

    QVERIFY(!ProgramSession::child(account, KorvanItemS3));
    KorvanTreeWidgetItem* ec2 = ProgramSession::child(account, KorvanItemEC2);
    QCOMPARE(ec2->text(0), QStringLiteral("EC2"));
    // Images first, then the rest by text (capitals before small letters).
    QTRY_COMPARE_WITH_TIMEOUT(
        childTexts(ec2),
        (QStringList{"Images (2)", "Instances (3)", "db (1)", "unused (0)", "web (2)"}), kBound);
    auto* all = static_cast<KorvanTreeWidgetItem*>(ec2->child(1));
    QCOMPARE(all->type(), int(KorvanItemGroup));
    QCOMPARE(all->recordId, 0u);
    QCOMPARE(all->secondaryId, number);

    QCOMPARE(store_delete(KorvanTableGroups, unused, nullptr), 0);
    QVERIFY(records.add(KorvanTableInstances, "i-4", {"db"}));
    QVERIFY(records.add(KorvanTableImages, "ami-3"));
    QTRY_COMPARE_WITH_TIMEOUT(
        childTexts(ec2), (QStringList{"Images (3)", "Instances (4)", "db (2)", "web (2)"}), kBound);

    const struct {
        int row;
        const QMetaObject* page;
    } pages[] = {{0, &EC2ImagesView::staticMetaObject},
                 {1, &InstancesView::staticMetaObject},
                 {2, &InstancesView::staticMetaObject}};
    QTreeWidget* tree = ProgramSession::tree(window);
    for (const auto& expected : pages) {
        auto* node = static_cast<KorvanTreeWidgetItem*>(ec2->child(expected.row));
        tree->setCurrentItem(node);
        QVERIFY(node->widget());
        QCOMPARE(node->widget()->metaObject(), expected.page);
    }
    tree->setCurrentItem(ec2);
    QVERIFY(qobject_cast<EC2ServiceView*>(ec2->widget()));
}

void MainWindowTest::selectingANodeCreatesItsPageOnce() {
    auto session = startWith({{"Moto", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QTreeWidget* tree = ProgramSession::tree(window);
    QWidget* workArea = ProgramSession::workArea(window);
    KorvanTreeWidgetItem* account = ProgramSession::accountNode(window, QStringLiteral("Moto"));
    QCOMPARE(korvan_create_bucket("pages", KorvanLocationUS, account->recordId, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        ProgramSession::child(ProgramSession::child(account, KorvanItemS3), KorvanItemBucket),
        kBound);
    KorvanTreeWidgetItem* s3 = ProgramSession::child(account, KorvanItemS3);
    KorvanTreeWidgetItem* bucket = ProgramSession::child(s3, KorvanItemBucket);

    const struct {
        KorvanTreeWidgetItem* node;
        const QMetaObject* page;
        QString title;
    } steps[] = {
        {s3, &S3ServiceView::staticMetaObject, QStringLiteral("Korvan - S3")},
        {bucket, &BucketViewer::staticMetaObject, QStringLiteral("Korvan - pages")},
        {account, &AccountWidget::staticMetaObject, QStringLiteral("Korvan - Moto")},
    };
    QHash<KorvanTreeWidgetItem*, QPointer<QWidget>> created;
    for (int round = 0; round < 2; ++round) {
        for (const auto& step : steps) {
            tree->setCurrentItem(step.node);
            QWidget* page = step.node->widget();
            QVERIFY(page);
            QCOMPARE(page->metaObject(), step.page);
            QCOMPARE(page->parentWidget(), workArea);
            QVERIFY(page->isVisible());
            QCOMPARE(window->windowTitle(), step.title);
            if (round == 0)
                created[step.node] = page;
            else
                QCOMPARE(page, created[step.node].data()); // the same page again
            // Every other page is detached and hidden, still kept by its node.
            for (const auto& other : steps) {
                if (other.node == step.node || !created.value(other.node))
                    continue;
                QVERIFY(!created[other.node]->parent());
                QVERIFY(!created[other.node]->isVisible());
            }
        }
    }
}

void MainWindowTest::contextMenuOffersRemoveOnAccountsOnly() {
    auto session = startWith({{"Moto", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QTreeWidget* tree = ProgramSession::tree(window);
    KorvanTreeWidgetItem* account = ProgramSession::accountNode(window, QStringLiteral("Moto"));
    QTRY_VERIFY_WITH_TIMEOUT(ProgramSession::child(account, KorvanItemS3), kBound);

    QCOMPARE(contextMenuTexts(tree, account),
             (QStringList{QStringLiteral("&Refresh"), QStringLiteral("&Remove")}));
    QCOMPARE(contextMenuTexts(tree, ProgramSession::child(account, KorvanItemS3)),
             QStringList{QStringLiteral("&Refresh")});
    // The command itself asks nothing on another node.
    // (Error boxes of listings, even of an earlier run, are not its.)
    action(window, QStringLiteral("&Remove"))->trigger();
    for (const RecordedBox& box : session->presenter()->boxes)
        QVERIFY2(!box.question, qPrintable(box.text));
}

void MainWindowTest::removingAnAccountAsksFirst_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("no") << false;
    QTest::newRow("yes") << true;
}

void MainWindowTest::removingAnAccountAsksFirst() {
    QFETCH(bool, answer);
    auto session = startWith({{"First", "AKIDFIRST", "one"}, {"Second", "AKIDSECOND", "two"}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QTreeWidget* tree = ProgramSession::tree(window);
    KorvanTreeWidgetItem* second = ProgramSession::accountNode(window, QStringLiteral("Second"));
    QVERIFY(second);
    tree->setCurrentItem(second);
    QPointer<QWidget> page = second->widget();
    QVERIFY(page && page->isVisible());

    session->presenter()->answers = {answer};
    action(window, QStringLiteral("&Remove"))->trigger();
    QCOMPARE(session->presenter()->boxes.size(), 1);
    QVERIFY(session->presenter()->boxes[0].question);
    QCOMPARE(session->presenter()->boxes[0].parent.data(), window);
    QCOMPARE(session->presenter()->boxes[0].text,
             QStringLiteral("Are you sure you want to remove the account \"Second\"?"));
    if (!answer) {
        // Removal is synchronous in the library: it would show at once.
        KorvanRecord* accounts = nullptr;
        size_t count = 0;
        QCOMPARE(korvan_get_records(&accounts, &count, KorvanTableAccounts, 0, nullptr), 0);
        korvan_free_records(accounts, count);
        QCOMPARE(count, size_t(2));
        QVERIFY(ProgramSession::accountNode(window, QStringLiteral("Second")));
        QVERIFY(page && page->isVisible());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!ProgramSession::accountNode(window, QStringLiteral("Second")),
                             kBound);
    QCOMPARE(tree->topLevelItemCount(), 1);
    // The shown page outlives its node only until it is detached.
    QTRY_VERIFY_WITH_TIMEOUT(!page, kBound);
    QCOMPARE(tree->selectedItems().size(), 1);
    QCOMPARE(tree->selectedItems().first()->text(0), QStringLiteral("First"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Korvan - First"));
    QVERIFY(ProgramSession::workArea(window)->findChild<AccountWidget*>());
}

void MainWindowTest::removedAccountTakesItsDetachedPages() {
    auto session = startWith(
        {{"First", "AKIDFIRST", "one"}, {"Moto", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QTreeWidget* tree = ProgramSession::tree(window);
    KorvanTreeWidgetItem* first = ProgramSession::accountNode(window, QStringLiteral("First"));
    KorvanTreeWidgetItem* moto = ProgramSession::accountNode(window, QStringLiteral("Moto"));
    QTRY_VERIFY_WITH_TIMEOUT(ProgramSession::child(moto, KorvanItemS3), kBound);
    tree->setCurrentItem(moto);
    QPointer<QWidget> accountPage = moto->widget();
    tree->setCurrentItem(ProgramSession::child(moto, KorvanItemS3));
    QPointer<QWidget> storagePage = ProgramSession::child(moto, KorvanItemS3)->widget();
    tree->setCurrentItem(first);
    QVERIFY(accountPage && storagePage);

    // Removed elsewhere (another window): this window shows another page.
    AccountManager::instance()->removeAccount(moto->recordId);
    QTRY_VERIFY_WITH_TIMEOUT(!ProgramSession::accountNode(window, QStringLiteral("Moto")), kBound);
    // Parked with their nodes, deleted at the window's next tick.
    QTRY_VERIFY_WITH_TIMEOUT(!accountPage && !storagePage, kBound);
    QCOMPARE(tree->selectedItems().first()->text(0), QStringLiteral("First"));
}

void MainWindowTest::shownPageOfADeletedNodeGoesOnceDetached() {
    auto session = startWith({{"Moto", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QTreeWidget* tree = ProgramSession::tree(window);
    KorvanTreeWidgetItem* account = ProgramSession::accountNode(window, QStringLiteral("Moto"));
    QTRY_VERIFY_WITH_TIMEOUT(ProgramSession::child(account, KorvanItemS3), kBound);
    KorvanTreeWidgetItem* s3 = ProgramSession::child(account, KorvanItemS3);
    tree->setCurrentItem(s3);
    QPointer<QWidget> page = s3->widget();
    QVERIFY(page && page->isVisible());

    // Deleted while still in the tree: the selection changes only inside
    // the row's destructor, after the node has let go of its shown page.
    delete s3;
    QTRY_VERIFY_WITH_TIMEOUT(!page, kBound);
    QCOMPARE(tree->selectedItems().size(), 1);
    QCOMPARE(tree->selectedItems().first()->text(0), QStringLiteral("Moto"));
}

void MainWindowTest::newAccountIsAddedAndSelected() {
    auto session = startWith({{"Moto", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QAction* newAccount = action(window, QStringLiteral("&New Account"));
    QVERIFY(newAccount);
    QCOMPARE(newAccount->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    newAccount->trigger();
    QTreeWidget* tree = ProgramSession::tree(window);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->selectedItems().size(), 1);
    auto* selected = static_cast<KorvanTreeWidgetItem*>(tree->selectedItems().first());
    QCOMPARE(selected->text(0), QStringLiteral("Untitled Account"));
    QVERIFY(qobject_cast<AccountWidget*>(selected->widget()));
    QCOMPARE(window->windowTitle(), QStringLiteral("Korvan - Untitled Account"));
}

void MainWindowTest::indicatorShowsWhileOperationsRun() {
    auto session = startWith({});
    QVERIFY(session);
    HeldOperations::registerKind(KorvanOpGetConsoleOutput);
    HeldOperations::reset();
    KorvanWindow* window = onlyWindow();
    QLabel* indicator = nullptr;
    for (QLabel* label : window->statusBar()->findChildren<QLabel*>())
        indicator = label;
    QVERIFY(indicator);
    QTRY_VERIFY_WITH_TIMEOUT(!indicator->isVisible(), kBound);

    QCOMPARE(HeldOperations::start(KorvanOpGetConsoleOutput, "i-1", -1.0, nullptr), 0);
    QVERIFY(HeldOperations::awaitWaiting(1));
    QTRY_VERIFY_WITH_TIMEOUT(indicator->isVisible(), kBound);
    // Its picture changes from tick to tick.
    const qint64 shown = indicator->pixmap().cacheKey();
    QTRY_VERIFY_WITH_TIMEOUT(indicator->pixmap().cacheKey() != shown, kBound);

    HeldOperations::releaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(!indicator->isVisible(), kBound);
    HeldOperations::reset();
}

void MainWindowTest::programEndsWithItsLastWindow() {
    auto session = startWith({});
    QVERIFY(session);
    QPointer<KorvanWindow> first = onlyWindow();
    QVERIFY(first);
    QAction* newWindow = action(first, QStringLiteral("&New Window"));
    QVERIFY(newWindow);
    QCOMPARE(newWindow->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    newWindow->trigger();
    QCOMPARE(KorvanWindow::count(), 2);
    QPointer<KorvanWindow> second;
    for (KorvanWindow* window : ProgramSession::windows()) {
        if (window != first)
            second = window;
    }
    QVERIFY(second && second->isVisible());
    QCOMPARE(ProgramSession::tree(second)->topLevelItem(0)->text(0),
             QStringLiteral("Untitled Account"));
    QPointer<ActivityViewer> viewer = ActivityViewer::instance();
    viewer->showWindow();
    QVERIFY(viewer->isVisible());

    // The event loop runs as in the program: the first window is closed,
    // then, once it is gone, the second.
    bool leftRunning = false;
    QTimer steps;
    connect(&steps, &QTimer::timeout, [&] {
        if (first) {
            first->close();
            return;
        }
        if (second && second->isVisible()) {
            leftRunning = KorvanWindow::count() == 1 && viewer && viewer->isVisible();
            second->close();
        }
    });
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    steps.start(10);
    bound.start(kBound);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(leftRunning);
    QCOMPARE(KorvanWindow::count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!viewer, kBound);
}

namespace {

int activityCount() {
    KorvanRecord* activities = nullptr;
    size_t count = 0;
    if (korvan_get_records(&activities, &count, KorvanTableActivities, 0, nullptr) != 0)
        return -1;
    korvan_free_records(activities, count);
    return int(count);
}

// Two buckets made on the peer and shown under the account's S3 node.
KorvanTreeWidgetItem* bucketNode(KorvanTreeWidgetItem* s3, const QString& name) {
    for (int i = 0; s3 && i < s3->childCount(); ++i) {
        if (s3->child(i)->text(0) == name)
            return static_cast<KorvanTreeWidgetItem*>(s3->child(i));
    }
    return nullptr;
}

} // namespace

void MainWindowTest::pageOutlivesItsNodeInsideItsOwnModalLoop() {
    auto session = startWith({{"Moto", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QTreeWidget* tree = ProgramSession::tree(window);
    KorvanTreeWidgetItem* account = ProgramSession::accountNode(window, QStringLiteral("Moto"));
    QCOMPARE(korvan_create_bucket("modal", KorvanLocationUS, account->recordId, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(bucketNode(ProgramSession::child(account, KorvanItemS3), "modal"),
                             kBound);
    KorvanTreeWidgetItem* bucket =
        bucketNode(ProgramSession::child(account, KorvanItemS3), QStringLiteral("modal"));
    const uint32_t bucketId = bucket->recordId;
    tree->setCurrentItem(bucket);
    QPointer<QWidget> page = bucket->widget();
    QVERIFY(qobject_cast<BucketViewer*>(page));

    // A dialog of the page on this stack, as a page's command would run it;
    // inside its loop the bucket goes and the next listing deletes the node.
    bool nodeWentInLoop = false;
    bool pageAliveInLoop = false;
    {
        QDialog dialog(page);
        QTimer steps;
        bool deleted = false;
        connect(&steps, &QTimer::timeout, [&] {
            if (!dialog.isVisible())
                return;
            if (!deleted) {
                deleted = true;
                QCOMPARE(korvan_delete_bucket(bucketId, nullptr), 0);
                return;
            }
            if (bucketNode(ProgramSession::child(account, KorvanItemS3), "modal"))
                return;
            nodeWentInLoop = true;
            // Some ticks of the window's timer inside the loop.
            QTest::qWait(200);
            pageAliveInLoop = page && !page->isVisible();
            dialog.reject();
        });
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &dialog, &QDialog::reject);
        steps.start(10);
        bound.start(kBound);
        dialog.exec();
    }
    QVERIFY(nodeWentInLoop);
    QVERIFY(pageAliveInLoop);
    // Deleted once the loop is over.
    QTRY_VERIFY_WITH_TIMEOUT(!page, kBound);
}

void MainWindowTest::deletedSelectedNodeSelectsTheFirstNode() {
    auto session = startWith({{"Moto", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QTreeWidget* tree = ProgramSession::tree(window);
    KorvanTreeWidgetItem* account = ProgramSession::accountNode(window, QStringLiteral("Moto"));
    for (const char* name : {"aaa", "bbb", "ccc"})
        QCOMPARE(korvan_create_bucket(name, KorvanLocationUS, account->recordId, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(ProgramSession::child(account, KorvanItemS3)
                                  ? ProgramSession::child(account, KorvanItemS3)->childCount()
                                  : 0,
                              3, kBound);
    KorvanTreeWidgetItem* s3 = ProgramSession::child(account, KorvanItemS3);
    KorvanTreeWidgetItem* middle = bucketNode(s3, QStringLiteral("bbb"));
    tree->setCurrentItem(middle);
    QVERIFY(middle->widget());

    QCOMPARE(korvan_delete_bucket(middle->recordId, nullptr), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!bucketNode(s3, QStringLiteral("bbb")), kBound);
    QCOMPARE(tree->selectedItems().size(), 1);
    QCOMPARE(tree->selectedItems().first(), tree->topLevelItem(0));
    QCOMPARE(window->windowTitle(), QStringLiteral("Korvan - Moto"));
    // The neighbours got no page (and started no listing).
    QVERIFY(!bucketNode(s3, QStringLiteral("aaa"))->widget());
    QVERIFY(!bucketNode(s3, QStringLiteral("ccc"))->widget());
}

void MainWindowTest::accountWithoutKeysStartsNoListing() {
    // Failures the earlier tests' operations left in the queue go first.
    for (int i = 0; i < 40; ++i)
        MessageCenter::instance()->dispatch();
    // A peer that takes connections and never answers: a listing would stay.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(silent >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    QVERIFY(listen(silent, 16) == 0);
    QVERIFY(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    auto closeSilent = qScopeGuard([silent] { close(silent); });
    const std::string endpoint = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    auto session = std::make_unique<ProgramSession>(endpoint, endpoint);
    QVERIFY(session->valid());
    QVERIFY(session->start());
    KorvanWindow* window = onlyWindow();
    QVERIFY(window);
    QVERIFY(qobject_cast<AccountWidget*>(
        static_cast<KorvanTreeWidgetItem*>(ProgramSession::tree(window)->topLevelItem(0))
            ->widget()));
    QCOMPARE(activityCount(), 0);
    MessageCenter::instance()->refreshAccounts();
    QCOMPARE(activityCount(), 0);
    for (int i = 0; i < 5; ++i)
        MessageCenter::instance()->dispatch();
    QStringList shown;
    for (const RecordedBox& box : session->presenter()->boxes)
        shown << box.text;
    // Refused from now on: a listing that did start ends at once instead of
    // holding up the library's shutdown.
    closeSilent.dismiss();
    close(silent);
    session.reset();
    QVERIFY2(shown.isEmpty(), qPrintable(shown.join('\n')));
}

void MainWindowTest::applyingKeysListsTheAccountAgain() {
    auto session = startWith({{"Moto", "AKIDWRONG", "wrong"}});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QTreeWidget* tree = ProgramSession::tree(window);
    KorvanTreeWidgetItem* account = ProgramSession::accountNode(window, QStringLiteral("Moto"));
    // The first listings fail on the wrong keys.
    QTRY_VERIFY_WITH_TIMEOUT(activityCount() == 0 && !session->presenter()->boxes.isEmpty(),
                             kBound);
    QVERIFY(!ProgramSession::child(account, KorvanItemS3));

    tree->setCurrentItem(account);
    QWidget* page = account->widget();
    QVERIFY(page);
    page->findChild<QLineEdit*>(QStringLiteral("accessKeyLineEdit"))
        ->setText(QString::fromLatin1(kTestAccessKeyId));
    page->findChild<QLineEdit*>(QStringLiteral("secretAccessKeyLineEdit"))
        ->setText(QString::fromLatin1(kTestSecretAccessKey));
    auto* apply = page->findChild<QPushButton*>(QStringLiteral("applyPushButton"));
    QVERIFY(apply && apply->isEnabled());
    apply->click();
    QTRY_VERIFY_WITH_TIMEOUT(ProgramSession::child(account, KorvanItemS3), kBound);
}

void MainWindowTest::refreshBoxesARepeatedFailureOnce() {
    auto session = startWith({{"Moto", "AKIDWRONG", "wrong"}});
    QVERIFY(session);
    MessageCenter* center = MessageCenter::instance();
    QStringList listed;
    QObject context;
    connect(center, &MessageCenter::errorOccured, &context,
            [&](const QString& message) { listed << message; });
    // Every error of a round is posted once its activity is gone; each tick
    // takes one.
    auto settle = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(activityCount() == 0, kBound);
        for (int i = 0; i < 40; ++i)
            center->dispatch();
    };
    settle();
    const int startBoxes = session->presenter()->boxes.size();
    QVERIFY(startBoxes > 0);
    listed.clear();

    center->refreshAccounts();
    settle();
    const int firstRefreshBoxes = session->presenter()->boxes.size() - startBoxes;
    const int firstRefreshErrors = listed.size();
    QVERIFY(firstRefreshBoxes > 0);
    // The account's failures of one text are one box.
    QVERIFY(firstRefreshBoxes <= firstRefreshErrors);

    listed.clear();
    center->refreshAccounts();
    settle();
    QCOMPARE(session->presenter()->boxes.size(), startBoxes + firstRefreshBoxes);
    QCOMPARE(listed.size(), firstRefreshErrors); // still in the activity window

    // The user's own Refresh still gets its box.
    KorvanWindow* window = onlyWindow();
    ProgramSession::tree(window)->setCurrentItem(
        ProgramSession::accountNode(window, QStringLiteral("Moto")));
    action(window, QStringLiteral("&Refresh"))->trigger();
    settle();
    QVERIFY(session->presenter()->boxes.size() > startBoxes + firstRefreshBoxes);
}

void MainWindowTest::titleFollowsTheSelectedNodesText() {
    auto session = startWith({});
    QVERIFY(session);
    KorvanWindow* window = onlyWindow();
    QTreeWidget* tree = ProgramSession::tree(window);
    auto* account = static_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(0));
    QCOMPARE(window->windowTitle(), QStringLiteral("Korvan - Untitled Account"));
    QWidget* page = account->widget();
    page->findChild<QLineEdit*>(QStringLiteral("accountNameLineEdit"))
        ->setText(QStringLiteral("Renamed"));
    page->findChild<QLineEdit*>(QStringLiteral("accessKeyLineEdit"))->setText("AKID");
    page->findChild<QLineEdit*>(QStringLiteral("secretAccessKeyLineEdit"))->setText("secret");
    page->findChild<QPushButton*>(QStringLiteral("applyPushButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Korvan - Renamed"), kBound);
}

void MainWindowTest::parentlessBoxDoesNotKeepTheProgramRunning() {
    auto session = startWith({});
    QVERIFY(session);
    QPointer<KorvanWindow> window = onlyWindow();
    // As the protected-storage notice opens it: no parent, not modal.
    QPointer<QMessageBox> notice =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Korvan"), QStringLiteral("Notice"));
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->show();
    QTimer::singleShot(0, window, [window] { window->close(); });
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    bound.start(kBound);
    QCOMPARE(QCoreApplication::exec(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!notice, kBound);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
