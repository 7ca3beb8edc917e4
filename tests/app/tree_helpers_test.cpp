// The tree row and the view helpers: sorting, the mark-and-sweep merge,
// attribute readers, cancelling a widget's operations and private keys.
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_center.h"
#include "key_removal.h"
#include "page_parking.h"
#include "private_key_file.h"
#include "platform/memory_secret_store.h"
#include "request_tokens.h"
#include "support/held_operation.h"
#include "support/recorder.h"
#include "support/recording_presenter.h"
#include "support/waits.h"

#include "store/record.h"
#include "store/store.h"
#include "store/store_access.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

#include <sys/stat.h>

using korvan::test::HeldOperations;

namespace {

struct RecordFree {
    void operator()(KorvanRecord* record) const { record_free(record); }
};
using Record = std::unique_ptr<KorvanRecord, RecordFree>;

KorvanTreeWidgetItem* row(int type, const QString& text, unsigned int id = 0) {
    auto* item = new KorvanTreeWidgetItem(type);
    item->setText(0, text);
    item->setText(1, text);
    item->setText(2, text);
    item->recordId = id;
    return item;
}

QStringList topLevelTexts(QTreeWidget& tree) {
    QStringList texts;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        texts << tree.topLevelItem(i)->text(0);
    return texts;
}

// What a view does with a fresh copy: update or create by id, sweep the rest.
void merge(QTreeWidget& tree, const QVector<QPair<unsigned int, QString>>& records) {
    QHash<uint, KorvanTreeWidgetItem*> rows = KorvanUtils::itemsById(&tree);
    for (const auto& record : records) {
        KorvanTreeWidgetItem* item = rows.value(record.first);
        if (!item) {
            item = row(KorvanItemBucket, QString(), record.first);
            tree.addTopLevelItem(item);
        }
        item->setText(0, record.second);
        item->seen = true;
    }
    KorvanUtils::removeUnmarkedTopLevelItems(&tree);
}

QStringList runningDetails() {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    QStringList details;
    if (korvan_get_records(&records, &count, KorvanTableActivities, 0, nullptr) != 0)
        return {"unreadable"};
    for (size_t i = 0; i < count; ++i)
        details << KorvanUtils::stringValue(&records[i], KorvanAttrDetail);
    korvan_free_records(records, count);
    return details;
}

} // namespace

class TreeHelpersTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void sortsRows_data();
    void sortsRows();
    void navigationTreeKeepsServiceOrder();
    void mergesByRecordId();
    void itemsByIdWithRepeatedId();
    void removingTheCurrentRowSignalsAnIntactRow();
    void removesUnmarkedChildrenOfAType_data();
    void removesUnmarkedChildrenOfAType();
    void findsChildByTypeAndId();
    void deletesOnlyDetachedPages();
    void parkedPagesWaitForModalLoops();
    void readsAttributes();
    void readsMissingAttributesAsEmpty();
    void cancelsOnlyTheOwnersOperations();
    void cancelsEveryTokenOfAKeeper();
    void writesTheInstantInLocalTime();
    void readsLegacyPrivateKeyAndMovesIt();
    void keepsPrivateKeyWhenStoreFails();
    void removesPrivateKeyEverywhere();
    void reportsAFailedKeyRemoval();
    void keyGoesOnlyOnceTheServiceDeletedItsPair();
    void keyFilesArePrivateAndSwept();

  private:
    // Settings and cache of this process only (QStandardPaths' test mode
    // would share them with every other test running at the same time).
    QTemporaryDir home_;
    MemorySecretStore secrets_;
    QStringList notices_;
};

void TreeHelpersTest::initTestCase() {
    QVERIFY(home_.isValid());
    qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home_.filePath("cache").toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Korvan"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvan"));
    SecretStore::setInstance(&secrets_);
    SecretStore::setNoticeHandler([this](const QString& text) { notices_ << text; });
    RecordingPresenter::install();
    QCOMPARE(korvan::test::initLibrary(), 0);
    HeldOperations::registerKind(KorvanOpGetConsoleOutput);
}

void TreeHelpersTest::cleanupTestCase() {
    HeldOperations::releaseAll();
    QVERIFY(korvan::test::waitForOperations());
    korvan_shutdown();
    SecretStore::setInstance(nullptr);
}

void TreeHelpersTest::init() {
    QSettings().clear();
    secrets_.setFailing(false);
    notices_.clear();
}

void TreeHelpersTest::sortsRows_data() {
    QTest::addColumn<int>("thisType");
    QTest::addColumn<QString>("thisText");
    QTest::addColumn<qint64>("thisNumber");
    QTest::addColumn<int>("otherType");
    QTest::addColumn<QString>("otherText");
    QTest::addColumn<qint64>("otherNumber");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("less");

    const qint64 big = qint64(1) << 32;
    // The number goes to lastModified, size and creationTime alike; the
    // texts disagree with it wherever a member decides.
    QTest::newRow("object by modification time")
        << int(KorvanItemObject) << "b" << qint64(5) << int(KorvanItemObject) << "a" << qint64(7)
        << 1 << true;
    QTest::newRow("object by size, full 64 bits")
        << int(KorvanItemObject) << "a" << big << int(KorvanItemObject) << "b" << big - 1 << 2
        << false;
    QTest::newRow("object by size, smaller first")
        << int(KorvanItemObject) << "b" << big - 1 << int(KorvanItemObject) << "a" << big << 2
        << true;
    QTest::newRow("object by name") << int(KorvanItemObject) << "a" << qint64(9)
                                    << int(KorvanItemObject) << "b" << qint64(1) << 0 << true;
    QTest::newRow("object against folder uses the folder's member")
        << int(KorvanItemObject) << "a" << qint64(5) << int(KorvanItemFolder) << "b" << qint64(3)
        << 1 << false;
    QTest::newRow("folder against object compares texts")
        << int(KorvanItemFolder) << "a" << qint64(5) << int(KorvanItemObject) << "b" << qint64(3)
        << 1 << true;
    QTest::newRow("bucket by creation time")
        << int(KorvanItemBucket) << "b" << qint64(-10) << int(KorvanItemBucket) << "a" << qint64(20)
        << 2 << true;
    QTest::newRow("bucket by name in column 1")
        << int(KorvanItemBucket) << "b" << qint64(1) << int(KorvanItemBucket) << "a" << qint64(2)
        << 1 << false;
    QTest::newRow("EC2 never before S3") << int(KorvanItemEC2) << "EC2" << qint64(0)
                                         << int(KorvanItemS3) << "S3" << qint64(0) << 0 << false;
    QTest::newRow("S3 against EC2 compares texts")
        << int(KorvanItemS3) << "S3" << qint64(0) << int(KorvanItemEC2) << "EC2" << qint64(0) << 0
        << false;
    QTest::newRow("images before a group")
        << int(KorvanItemImages) << "Images (3)" << qint64(0) << int(KorvanItemGroup) << "All"
        << qint64(0) << 0 << true;
    QTest::newRow("images before the instances node")
        << int(KorvanItemImages) << "Images (3)" << qint64(0) << int(KorvanItemInstance)
        << "Instances (3)" << qint64(0) << 0 << true;
    QTest::newRow("a group never before images")
        << int(KorvanItemGroup) << "A" << qint64(0) << int(KorvanItemImages) << "Z" << qint64(0)
        << 0 << false;
    QTest::newRow("an instance never before images")
        << int(KorvanItemInstance) << "A" << qint64(0) << int(KorvanItemImages) << "Z" << qint64(0)
        << 0 << false;
    QTest::newRow("texts case-sensitive")
        << int(KorvanItemKeyPair) << "Zeta" << qint64(0) << int(KorvanItemKeyPair) << "alpha"
        << qint64(0) << 0 << true;
}

void TreeHelpersTest::sortsRows() {
    QFETCH(int, thisType);
    QFETCH(QString, thisText);
    QFETCH(qint64, thisNumber);
    QFETCH(int, otherType);
    QFETCH(QString, otherText);
    QFETCH(qint64, otherNumber);
    QFETCH(int, column);
    QFETCH(bool, less);

    QTreeWidget tree;
    tree.setColumnCount(3);
    KorvanTreeWidgetItem* left = row(thisType, thisText);
    KorvanTreeWidgetItem* right = row(otherType, otherText);
    left->lastModified = left->creationTime = thisNumber;
    left->size = quint64(thisNumber);
    right->lastModified = right->creationTime = otherNumber;
    right->size = quint64(otherNumber);
    tree.addTopLevelItems({left, right});
    tree.sortItems(column, Qt::AscendingOrder);
    QCOMPARE(tree.sortColumn(), column);
    QCOMPARE(*left < *right, less);
}

void TreeHelpersTest::navigationTreeKeepsServiceOrder() {
    QTreeWidget tree;
    auto* account = row(KorvanItemAccount, QStringLiteral("Account"), 1);
    tree.addTopLevelItem(account);
    account->addChild(row(KorvanItemS3, QStringLiteral("S3"), 1));
    account->addChild(row(KorvanItemEC2, QStringLiteral("EC2"), 1));
    auto* ec2 = account->child(1);
    ec2->addChild(row(KorvanItemGroup, QStringLiteral("Instances (2)"), 0));
    ec2->addChild(row(KorvanItemGroup, QStringLiteral("Alpha"), 5));
    ec2->addChild(row(KorvanItemImages, QStringLiteral("Images (2)"), 1));
    tree.setSortingEnabled(true);
    tree.sortItems(0, Qt::AscendingOrder);

    QCOMPARE(account->child(0)->text(0), QStringLiteral("S3"));
    QCOMPARE(account->child(1)->text(0), QStringLiteral("EC2"));
    QCOMPARE(ec2->child(0)->text(0), QStringLiteral("Images (2)"));
    QCOMPARE(ec2->child(1)->text(0), QStringLiteral("Alpha"));
}

void TreeHelpersTest::mergesByRecordId() {
    QTreeWidget tree;
    tree.addTopLevelItems({row(KorvanItemBucket, "one", 1), row(KorvanItemBucket, "two", 2),
                           row(KorvanItemBucket, "three", 3)});
    QPointer<QLabel> widgetOfDeleted = new QLabel;
    tree.setItemWidget(tree.topLevelItem(0), 0, widgetOfDeleted);
    QTreeWidgetItem* kept = tree.topLevelItem(1);

    merge(tree, {{2, "two"}, {3, "three, renamed"}, {4000000000u, "four"}});

    QCOMPARE(topLevelTexts(tree), QStringList({"two", "three, renamed", "four"}));
    QCOMPARE(tree.topLevelItem(0), kept);
    QCOMPARE(static_cast<KorvanTreeWidgetItem*>(tree.topLevelItem(2))->recordId, 4000000000u);
    // Deleted later by the view.
    QTRY_VERIFY_WITH_TIMEOUT(!widgetOfDeleted, korvan::test::kWaitBound);

    // Every row marked: nothing goes; an empty tree: nothing happens.
    merge(tree, {{2, "two"}, {3, "three, renamed"}, {4000000000u, "four"}});
    QCOMPARE(tree.topLevelItemCount(), 3);
    merge(tree, {});
    QCOMPARE(tree.topLevelItemCount(), 0);
    KorvanUtils::removeUnmarkedTopLevelItems(&tree);
    QCOMPARE(tree.topLevelItemCount(), 0);
}

void TreeHelpersTest::itemsByIdWithRepeatedId() {
    QTreeWidget tree;
    auto* first = row(KorvanItemImage, "first", 7);
    auto* second = row(KorvanItemImage, "second", 7);
    first->seen = second->seen = true;
    tree.addTopLevelItems({first, second});

    QHash<uint, KorvanTreeWidgetItem*> rows = KorvanUtils::itemsById(&tree);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.value(7), second);
    QVERIFY(!first->seen);
    QVERIFY(!second->seen);
    KorvanUtils::removeUnmarkedTopLevelItems(&tree);
    QCOMPARE(tree.topLevelItemCount(), 0);
}

void TreeHelpersTest::removingTheCurrentRowSignalsAnIntactRow() {
    QTreeWidget tree;
    tree.addTopLevelItems({row(KorvanItemBucket, "gone", 1), row(KorvanItemBucket, "stays", 2)});
    tree.setCurrentItem(tree.topLevelItem(0));
    // A row half destroyed is no KorvanTreeWidgetItem any more.
    QStringList previousRows;
    connect(&tree, &QTreeWidget::currentItemChanged, &tree,
            [&](QTreeWidgetItem*, QTreeWidgetItem* previous) {
                auto* korvanRow = dynamic_cast<KorvanTreeWidgetItem*>(previous);
                previousRows << (korvanRow ? QString::number(korvanRow->recordId)
                                           : QStringLiteral("broken"));
            });

    merge(tree, {{2, "stays"}});

    QCOMPARE(topLevelTexts(tree), QStringList({"stays"}));
    QCOMPARE(previousRows, QStringList({"1"}));
}

void TreeHelpersTest::removesUnmarkedChildrenOfAType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("any type") << 0 << QStringList({"marked object"});
    QTest::newRow("objects only") << int(KorvanItemObject)
                                  << QStringList({"unmarked folder", "marked object"});
}

void TreeHelpersTest::removesUnmarkedChildrenOfAType() {
    QFETCH(int, type);
    QFETCH(QStringList, left);
    KorvanTreeWidgetItem parent(KorvanItemFolder);
    parent.addChild(row(KorvanItemFolder, "unmarked folder", 1));
    parent.addChild(row(KorvanItemObject, "unmarked object", 2));
    parent.addChild(row(KorvanItemObject, "marked object", 3));
    static_cast<KorvanTreeWidgetItem*>(parent.child(2))->seen = true;

    parent.removeUnmarkedChildren(type);

    QStringList texts;
    for (int i = 0; i < parent.childCount(); ++i)
        texts << parent.child(i)->text(0);
    QCOMPARE(texts, left);
    parent.unmarkChildren();
    QVERIFY(!static_cast<KorvanTreeWidgetItem*>(parent.child(parent.childCount() - 1))->seen);
}

void TreeHelpersTest::findsChildByTypeAndId() {
    KorvanTreeWidgetItem parent(KorvanItemFolder);
    parent.addChild(row(KorvanItemFolder, "folder 4", 4));
    parent.addChild(row(KorvanItemObject, "object 4", 4));
    parent.addChild(row(KorvanItemObject, "object 4 again", 4));
    QCOMPARE(parent.findChild(KorvanItemObject, 4)->text(0), QStringLiteral("object 4"));
    QCOMPARE(parent.findChild(KorvanItemFolder, 4)->text(0), QStringLiteral("folder 4"));
    QVERIFY(!parent.findChild(KorvanItemObject, 5));
}

void TreeHelpersTest::deletesOnlyDetachedPages() {
    QWidget workArea;
    QPointer<QWidget> shown = new QWidget(&workArea);
    QPointer<QWidget> hidden = new QWidget;
    QPointer<QWidget> deletedElsewhere = new QWidget;
    auto* shownNode = new KorvanTreeWidgetItem(KorvanItemS3);
    auto* hiddenNode = new KorvanTreeWidgetItem(KorvanItemEC2);
    auto* orphanNode = new KorvanTreeWidgetItem(KorvanItemBucket);
    shownNode->setWidget(shown);
    hiddenNode->setWidget(hidden);
    orphanNode->setWidget(deletedElsewhere);
    QCOMPARE(hiddenNode->widget(), hidden.data());

    delete deletedElsewhere.data();
    QVERIFY(!orphanNode->widget());
    delete orphanNode;
    delete shownNode;
    delete hiddenNode;
    QVERIFY(shown);
    // Parked, not deleted at once: the node may go inside the page's own
    // modal loop. It goes at the next safe moment.
    QVERIFY(hidden);
    QVERIFY(!hidden->isVisible());
    PageParking::deleteParkedPages();
    QVERIFY(!hidden);
}

void TreeHelpersTest::parkedPagesWaitForModalLoops() {
    QPointer<QWidget> page = new QWidget;
    page->show();
    QPointer<QDialog> dialog = new QDialog(page);
    auto* node = new KorvanTreeWidgetItem(KorvanItemBucket);
    node->setWidget(page);
    bool aliveInLoop = false;
    QTimer::singleShot(0, [&] {
        page->setParent(nullptr); // detached, as the selection change does
        delete node;
        PageParking::deleteParkedPages(); // inside the dialog's loop: waits
        aliveInLoop = page && dialog;
        dialog->reject();
    });
    dialog->exec();
    QVERIFY(aliveInLoop);
    QVERIFY(page);
    PageParking::deleteParkedPages();
    QVERIFY(!page);
    QVERIFY(!dialog);
}

void TreeHelpersTest::readsAttributes() {
    Record record(record_new(KorvanTableObjects));
    QVERIFY(record);
    const uint64_t bigSize = (uint64_t(1) << 40) + 3;
    const korvan_time_t lateTime = korvan_time_t(1) << 33; // after 2038
    QCOMPARE(record_set_string(record.get(), KorvanAttrName, "Grüße/ключ"), 0);
    QCOMPARE(record_set_uint(record.get(), KorvanAttrSize, bigSize), 0);
    QCOMPARE(record_set_ref(record.get(), KorvanAttrParent, 4000000000u), 0);
    QCOMPARE(record_set_time(record.get(), KorvanAttrLastModified, lateTime), 0);
    QCOMPARE(record_set_int(record.get(), KorvanAttrKind, -3), 0);
    QCOMPARE(record_set_double(record.get(), KorvanAttrProgress, 99.5), 0);

    QCOMPARE(KorvanUtils::stringValue(record.get(), KorvanAttrName),
             QString::fromUtf8("Grüße/ключ"));
    QCOMPARE(KorvanUtils::unsignedValue(record.get(), KorvanAttrSize), quint64(bigSize));
    QCOMPARE(KorvanUtils::referenceValue(record.get(), KorvanAttrParent), 4000000000u);
    QCOMPARE(KorvanUtils::timeValue(record.get(), KorvanAttrLastModified), qint64(lateTime));
    QCOMPARE(KorvanUtils::intValue(record.get(), KorvanAttrKind), -3);
    QCOMPARE(KorvanUtils::doubleValue(record.get(), KorvanAttrProgress), 99.5);
    QCOMPARE(KorvanUtils::dateTimeValue(record.get(), KorvanAttrLastModified),
             QDateTime::fromSecsSinceEpoch(lateTime, Qt::LocalTime));
}

void TreeHelpersTest::readsMissingAttributesAsEmpty() {
    Record record(record_new(KorvanTableObjects));
    QVERIFY(record);
    QCOMPARE(record_set_uint(record.get(), KorvanAttrSize, 5), 0);
    QCOMPARE(record_set_string(record.get(), KorvanAttrName, nullptr), 0); // tagged, no value

    // Of another type, tagged without a value, missing, no record.
    QVERIFY(KorvanUtils::stringValue(record.get(), KorvanAttrSize).isEmpty());
    QCOMPARE(KorvanUtils::intValue(record.get(), KorvanAttrSize), 0);
    QCOMPARE(KorvanUtils::referenceValue(record.get(), KorvanAttrSize), 0u);
    QVERIFY(KorvanUtils::stringValue(record.get(), KorvanAttrName).isEmpty());
    QVERIFY(KorvanUtils::stringValue(record.get(), KorvanAttrKey).isEmpty());
    QCOMPARE(KorvanUtils::unsignedValue(record.get(), KorvanAttrName), quint64(0));
    QCOMPARE(KorvanUtils::timeValue(record.get(), KorvanAttrLastModified), qint64(0));
    QCOMPARE(KorvanUtils::doubleValue(record.get(), KorvanAttrProgress), 0.0);
    QVERIFY(KorvanUtils::dateTimeValue(record.get(), KorvanAttrLastModified).isNull());
    QVERIFY(KorvanUtils::stringValue(nullptr, KorvanAttrName).isEmpty());
}

void TreeHelpersTest::cancelsOnlyTheOwnersOperations() {
    int owner = 0;
    int other = 0;
    HeldOperations::reset();
    QCOMPARE(HeldOperations::start(KorvanOpGetConsoleOutput, "mine", -1, &owner), 0);
    QCOMPARE(HeldOperations::start(KorvanOpGetConsoleOutput, "theirs", -1, &other), 0);
    QVERIFY(HeldOperations::awaitWaiting(2));

    KorvanUtils::cancelOperations(&owner);

    QTRY_COMPARE_WITH_TIMEOUT(runningDetails(), QStringList({"Instance: theirs"}),
                              korvan::test::kWaitBound);
    HeldOperations::releaseAll();
    QVERIFY(korvan::test::waitForOperations());
}

void TreeHelpersTest::cancelsEveryTokenOfAKeeper() {
    RequestTokens mine;
    RequestTokens theirs;
    HeldOperations::reset();
    QCOMPARE(HeldOperations::start(KorvanOpGetConsoleOutput, "first", -1, mine.next()), 0);
    QCOMPARE(HeldOperations::start(KorvanOpGetConsoleOutput, "second", -1, mine.next()), 0);
    QCOMPARE(HeldOperations::start(KorvanOpGetConsoleOutput, "theirs", -1, theirs.next()), 0);
    QVERIFY(HeldOperations::awaitWaiting(3));

    // Stale tokens too: an older request of the page still runs.
    mine.cancelOperations();

    QTRY_COMPARE_WITH_TIMEOUT(runningDetails(), QStringList({"Instance: theirs"}),
                              korvan::test::kWaitBound);
    HeldOperations::releaseAll();
    QVERIFY(korvan::test::waitForOperations());
}

void TreeHelpersTest::writesTheInstantInLocalTime() {
    const QByteArray savedZone = qgetenv("TZ");
    // Five and a half hours east of UTC, with no daylight saving time.
    qputenv("TZ", "IST-5:30");
    tzset();
    Record record(record_new(KorvanTableObjects));
    QVERIFY(record);
    // 2009-02-13 23:31:30 UTC
    QCOMPARE(record_set_time(record.get(), KorvanAttrLastModified, 1234567890), 0);
    const QString text = KorvanUtils::dateTimeText(record.get(), KorvanAttrLastModified);
    const QString utcText = KorvanUtils::dateTimeText(QDateTime::fromSecsSinceEpoch(1234567890, Qt::UTC));
    const QString expected = QLocale::system().toString(
        QDateTime(QDate(2009, 2, 14), QTime(5, 1, 30), Qt::LocalTime), QLocale::ShortFormat);
    if (savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedZone);
    tzset();
    QCOMPARE(text, expected);
    QCOMPARE(utcText, expected); // a UTC date-time is written in local time too
    QVERIFY(KorvanUtils::dateTimeText(QDateTime()).isEmpty());
    QVERIFY(KorvanUtils::dateTimeText(record.get(), KorvanAttrCreationDate).isEmpty());
}

void TreeHelpersTest::readsLegacyPrivateKeyAndMovesIt() {
    const SecretItem item = SecretItem::keyPair("deploy", "aa:bb");
    QSettings().setValue("deploy - aa:bb", "LEGACY KEY");
    QCOMPARE(KorvanUtils::privateKey("deploy", "aa:bb"), QStringLiteral("LEGACY KEY"));

    KorvanUtils::setPrivateKey("deploy", "aa:bb", "NEW KEY");

    QVERIFY(!QSettings().contains("deploy - aa:bb"));
    QCOMPARE(secrets_.value(item), QStringLiteral("NEW KEY"));
    QCOMPARE(KorvanUtils::privateKey("deploy", "aa:bb"), QStringLiteral("NEW KEY"));
    QVERIFY(KorvanUtils::privateKey("deploy", "cc:dd").isEmpty());
}

void TreeHelpersTest::keepsPrivateKeyWhenStoreFails() {
    auto* presenter = RecordingPresenter::install();
    QSettings().setValue("build - 11:22", "LEGACY KEY");
    secrets_.setFailing(true);

    KorvanUtils::setPrivateKey("build", "11:22", "FRESH KEY");

    // The clear-text copy stays until a protected write is confirmed.
    QCOMPARE(QSettings().value("build - 11:22").toString(), QStringLiteral("LEGACY KEY"));
    QCOMPARE(KorvanUtils::privateKey("build", "11:22"), QStringLiteral("FRESH KEY"));
    MessageCenter::instance()->dispatch();
    QCOMPARE(presenter->boxes.size(), 1);
    QVERIFY(presenter->boxes[0].text.contains(QStringLiteral("\"build\"")));
}

void TreeHelpersTest::removesPrivateKeyEverywhere() {
    const SecretItem item = SecretItem::keyPair("old", "ff");
    secrets_.put(item, "PROTECTED");
    QSettings().setValue("old - ff", "CLEAR");

    KorvanUtils::removePrivateKey("old", "ff");

    QVERIFY(!secrets_.contains(item));
    QVERIFY(!QSettings().contains("old - ff"));
    QVERIFY(KorvanUtils::privateKey("old", "ff").isEmpty());
}

void TreeHelpersTest::reportsAFailedKeyRemoval() {
    auto* presenter = RecordingPresenter::install();
    secrets_.put(SecretItem::keyPair("kept", "01"), "PROTECTED");
    secrets_.setFailing(true);
    KorvanUtils::removePrivateKey("kept", "01");
    secrets_.setFailing(false);
    for (int i = 0; i < 5; ++i)
        MessageCenter::instance()->dispatch();
    QCOMPARE(presenter->boxes.size(), 1);
    QVERIFY2(presenter->boxes[0].text.contains("could not be removed"),
             qPrintable(presenter->boxes[0].text));
}

void TreeHelpersTest::keyGoesOnlyOnceTheServiceDeletedItsPair() {
    uint32_t account = 0;
    QCOMPARE(korvan_account_add(&account, "keys", "AKID", "secret", 1, nullptr), 0);
    if (store_schema(KorvanTableKeyPairs)->parentTable < 0) {
        KorvanSchemaRow row;
        row.parentTable = KorvanTableAccounts;
        row.parentAttribute = KorvanAttrAccount;
        row.notification = KorvanNotifyKeyListChanged;
        store_set_schema(KorvanTableKeyPairs, row);
    }
    // A parent with a child set counts as listed: reading starts nothing.
    store_create_child_set(KorvanTableKeyPairs, account);
    auto addKeyPair = [account] {
        KorvanRecord* record = record_new(KorvanTableKeyPairs);
        const uint32_t id = record->id;
        record_set_ref(record, KorvanAttrAccount, account);
        record_set_string(record, KorvanAttrName, "deploy");
        return store_insert(record, nullptr) == KorvanErrorNone ? id : 0u;
    };
    MessageCenter* center = MessageCenter::instance();
    const SecretItem item = SecretItem::keyPair("deploy", "aa");

    // Refused by the service: the error of the deletion keeps the key.
    const uint32_t refused = addKeyPair();
    QVERIFY(refused);
    secrets_.put(item, "KEY");
    RequestTokens tokens;
    void* token = tokens.next();
    KeyRemoval::afterDeletion(account, refused, "deploy", "aa", token);
    emit center->errorOccured(QStringLiteral("Not allowed."), 3, token);
    QCOMPARE(KeyRemoval::pendingCount(), 0);
    QCOMPARE(store_delete(KorvanTableKeyPairs, refused, nullptr), 0); // gone some other way
    emit center->keyListChanged(account, nullptr);
    QCOMPARE(secrets_.value(item), QStringLiteral("KEY"));

    // Deleted: kept while the list still holds the pair, removed after.
    const uint32_t deleted = addKeyPair();
    KeyRemoval::afterDeletion(account, deleted, "deploy", "aa", tokens.next());
    emit center->keyListChanged(account + 1, nullptr); // another account
    emit center->keyListChanged(account, nullptr);
    QCOMPARE(secrets_.value(item), QStringLiteral("KEY"));
    QCOMPARE(KeyRemoval::pendingCount(), 1);
    QCOMPARE(store_delete(KorvanTableKeyPairs, deleted, nullptr), 0);
    emit center->keyListChanged(account, nullptr);
    QVERIFY(!secrets_.contains(item));
    QCOMPARE(KeyRemoval::pendingCount(), 0);
    QCOMPARE(korvan_account_remove(account, nullptr), 0);
}

void TreeHelpersTest::keyFilesArePrivateAndSwept() {
    QString error;
    const QByteArray text = "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n";
    const QString path = PrivateKeyFile::write(QStringLiteral("../../escape me"), text, &error);
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    const QString dir = PrivateKeyFile::directory();
    QCOMPARE(QFileInfo(path).absolutePath(), dir);
    QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("escapeme-")));
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
    QCOMPARE(stat(QFile::encodeName(dir).constData(), &info), 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0700));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), text);
    file.close();

    // Two files of the same key do not meet.
    const QString second = PrivateKeyFile::write(QStringLiteral("../../escape me"), text, &error);
    QVERIFY(!second.isEmpty() && second != path);
    QVERIFY(PrivateKeyFile::remove(path));
    QVERIFY(!QFile::exists(path));
    QVERIFY(PrivateKeyFile::remove(path)); // gone already
    // Nothing outside the directory.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("other.pem"));
    QFile other(outside);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    QVERIFY(!PrivateKeyFile::remove(outside));
    QVERIFY(QFile::exists(outside));

    // Left-overs go at the next start.
    QVERIFY(QFile::exists(second));
    PrivateKeyFile::sweep();
    QVERIFY(!QFile::exists(second));
    QVERIFY(QDir(dir).isEmpty());
}

QTEST_MAIN(TreeHelpersTest)
#include "tree_helpers_test.moc"
