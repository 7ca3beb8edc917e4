// A service that goes away while the program works with it: one box for
// the outage, a batch that says what it left undone, and a change whose
// answer was lost shown once the service answers again.
#include "support/ec2_service_page.h"
#include "support/peered_session.h"
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/test_process.h"
#include "support/waits.h"

#include "activity_viewer.h"
#include "compute/ec2_service_view.h"
#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "message_center.h"
#include "record_copy.h"
#include "startup.h"

#include "engine/operation.h"
#include "korvan_utils.h"
#include "net/transport_global.h"
#include "peers/moto_peer.h"
#include "peers/raw_peer.h"

#include <QDir>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <csignal>
#include <memory>

using korvan::test::kTestAccessKeyId;
using korvan::test::kTestSecretAccessKey;
using korvan::test::MotoPeer;
using korvan::test::MotoRequest;
using korvan::test::RawAnswer;
using korvan::test::RawPeer;
using korvan::test::RawRequest;
using korvan::test::RawStall;

namespace {

constexpr int kBound = korvan::test::kWaitBound;

const char* const kS3Xmlns = "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"";

RawAnswer xml(const std::string& body) {
    return RawAnswer::text(200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body,
                           "application/xml");
}

RawAnswer bucketList(const std::string& name) {
    return xml(std::string("<ListAllMyBucketsResult ") + kS3Xmlns +
               "><Owner><ID>o</ID><DisplayName>d</DisplayName></Owner><Buckets><Bucket><Name>" +
               name +
               "</Name><CreationDate>2008-05-06T14:07:03.000Z</CreationDate></Bucket></Buckets>"
               "</ListAllMyBucketsResult>");
}

RawAnswer objectList(const std::string& bucket, int count) {
    std::string body = std::string("<ListBucketResult ") + kS3Xmlns + "><Name>" + bucket +
                       "</Name><Prefix></Prefix><Marker></Marker><IsTruncated>false</IsTruncated>";
    for (int i = 0; i < count; ++i)
        body += "<Contents><Key>k" + std::to_string(1000 + i) +
                "</Key><LastModified>2008-05-06T14:07:03.000Z</LastModified>"
                "<ETag>&quot;e&quot;</ETag><Size>7</Size></Contents>";
    return xml(body + "</ListBucketResult>");
}

QTreeWidget* errorTree() {
    return ActivityViewer::instance()->findChild<QTreeWidget*>("errorTreeWidget");
}

// The messages of the activity window's error list from row `from` on.
QStringList errorsSince(int from) {
    QStringList texts;
    QTreeWidget* tree = errorTree();
    for (int i = from; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(1);
    return texts;
}

bool operationsEnded() {
    return QTest::qWaitFor([] { return operation_threads_running() == 0; }, kBound);
}

QString paramOf(const MotoRequest& request, const QString& name) {
    return ec2_service_page::paramsOf(request).value(name);
}

size_t requestsOf(MotoPeer& peer, const QString& action) {
    size_t count = 0;
    for (const MotoRequest& request : peer.requests())
        count += paramOf(request, QStringLiteral("Action")) == action;
    return count;
}

// The first account node's record id.
uint accountOf(const QString& name) {
    KorvanTreeWidgetItem* node =
        ProgramSession::accountNode(ProgramSession::windows().first(), name);
    return node ? node->recordId : 0;
}

// The record id and root folder of the account's bucket of that name; 0s
// while it is not listed.
QPair<uint, uint> bucketOf(uint account, const QString& name) {
    RecordCopy buckets;
    if (!buckets.read(KorvanTableBuckets, account))
        return {0, 0};
    for (const KorvanRecord& bucket : buckets) {
        if (KorvanUtils::stringValue(&bucket, KorvanAttrName) == name)
            return {bucket.id, KorvanUtils::referenceValue(&bucket, KorvanAttrRootFolder)};
    }
    return {0, 0};
}

// Ends a suspended peer's pause however the test leaves.
struct Suspended {
    explicit Suspended(pid_t pid) : pid(pid) { ::kill(pid, SIGSTOP); }
    ~Suspended() { resume(); }
    void resume() {
        if (pid > 0)
            ::kill(pid, SIGCONT);
        pid = -1;
    }
    pid_t pid;
};

} // namespace

class ServiceOutageTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanup();

    void aStoppedPeerGivesOneBoxAndTheBatchCountsWhatItLeft();
    void aChangeLostWhileTheServiceIsAwayShowsOnceItAnswers();

  private:
    KorvanTransportTimeouts timeouts_{};
};

void ServiceOutageTest::initTestCase() {
    prepareTestProcess();
    setApplicationNames();
    qputenv("MOTO_EC2_LOAD_DEFAULT_AMIS", "false");
    timeouts_ = transport_timeouts();
}

void ServiceOutageTest::cleanup() {
    transport_set_timeouts(timeouts_);
}

// 40 objects download, 5 at a time; the storage peer serves 12 of them,
// holds the next five, and is killed. The failures of the five, and of the
// periodic refresh that meets the dead peer, are one box that names the
// peer once and says how many of the 40 objects were not downloaded; each
// failure is in the activity window's list.
void ServiceOutageTest::aStoppedPeerGivesOneBoxAndTheBatchCountsWhatItLeft() {
    constexpr int kObjects = 40;
    constexpr int kServed = 12;
    RawPeer s3;
    MotoPeer ec2("ec2");
    const QString host = QStringLiteral("127.0.0.1:%1").arg(s3.port());
    s3.setRoute("GET", "/", {bucketList("outage")}, true);
    s3.setRoute("GET", "/outage/?location",
                {xml(std::string("<LocationConstraint ") + kS3Xmlns + "></LocationConstraint>")},
                true);
    s3.setRoute("GET", "/outage/", {objectList("outage", kObjects)}, true);
    std::vector<RawAnswer> answers(kServed,
                                   RawAnswer::text(200, "content", "application/octet-stream"));
    RawAnswer held = RawAnswer::text(200, "content", "application/octet-stream");
    held.stall = RawStall{-1, 0, "never"};
    answers.push_back(held);
    held.stall = RawStall{3, 0, "never"};
    answers.push_back(held);
    s3.setAnswers(answers, true);
    {
        ProgramSession session(host.toStdString(), ec2.endpoint());
        QVERIFY(session.valid());
        session.storeAccounts({{"Production", kTestAccessKeyId, kTestSecretAccessKey}});
        QVERIFY(session.start());
        ProgramSession::windows().first()->hide();
        const uint account = accountOf("Production");
        QVERIFY(account != 0);
        QPair<uint, uint> bucket;
        QVERIFY(QTest::qWaitFor([&] { return (bucket = bucketOf(account, "outage")).second != 0; },
                                kBound));
        QVERIFY(operationsEnded());
        RecordingPresenter* presenter = session.presenter();
        const int boxesBefore = presenter->boxes.size();
        const int errorsBefore = errorTree()->topLevelItemCount();

        QTemporaryDir downloads;
        QVERIFY(downloads.isValid());
        const uint root = bucket.second;
        QCOMPARE(korvan_download_objects(&root, 1, downloads.path().toUtf8().constData(), nullptr),
                 0);
        auto itemRequests = [&s3] {
            int count = 0;
            for (const RawRequest& request : s3.requests())
                count += request.answeredBy == "answers";
            return count;
        };
        QVERIFY(QTest::qWaitFor([&] { return itemRequests() == kServed + 5; }, kBound));
        QCOMPARE(::kill(s3.process().pid(), SIGKILL), 0);
        MessageCenter::instance()->refreshAccounts();

        // Five items, the bucket listing of the refresh, and the batch.
        QVERIFY(QTest::qWaitFor([&] { return errorsSince(errorsBefore).size() >= 7; }, kBound));
        QVERIFY(operationsEnded());
        const QStringList listed = errorsSince(errorsBefore);
        const QString notDone = QStringLiteral("%1 of %2 objects were not downloaded.")
                                    .arg(kObjects - kServed)
                                    .arg(kObjects);
        const QString atHost = QStringLiteral("(%1). (rarIRA)").arg(host);
        QSet<QString> transportTexts;
        int transportFailures = 0;
        for (const QString& text : listed) {
            if (text.endsWith(atHost)) {
                ++transportFailures;
                transportTexts.insert(text);
            }
        }
        QCOMPARE(transportFailures, 6);
        QCOMPARE(listed.count(notDone), 1);
        QCOMPARE(listed.size(), 7);
        // Several causes of libcurl's, one outage.
        QVERIFY2(transportTexts.size() >= 2, qPrintable(listed.join('\n')));

        QCOMPARE(presenter->boxes.size(), boxesBefore + 1);
        const QString box = presenter->boxes.last().text;
        QCOMPARE(box.count(host), 1);
        QVERIFY2(box.contains(notDone), qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral("6 operations failed this way")), qPrintable(box));

        // The objects that came are complete; nothing else was left.
        const QStringList files = QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), kServed);
        for (const QString& file : files) {
            QFile content(downloads.filePath(file));
            QVERIFY(content.open(QIODevice::ReadOnly));
            QCOMPARE(content.readAll(), QByteArray("content"));
        }
    }
}

// moto's compute service is suspended while an address is allocated: the
// request waits in its connection and is made once the service goes on,
// but its answer is lost, and so is the listing after it. Once the service
// answers again, the periodic refresh lists the addresses, and the page
// shows the new one; after that listing the addresses leave the refresh.
void ServiceOutageTest::aChangeLostWhileTheServiceIsAwayShowsOnceItAnswers() {
    PeeredSession session("Production");
    QVERIFY(session.started());
    MotoPeer& ec2 = session.ec2();
    const uint account = session.account();
    auto page = std::make_unique<EC2ServiceView>(nullptr, account);
    page->show();
    QVERIFY(QTest::qWaitFor([&] { return requestsOf(ec2, "DescribeAddresses") == 1; }, kBound));
    QVERIFY(operationsEnded());
    QTreeWidget* addresses = ec2_service_page::tree(page.get(), "addressesTreeWidget");
    QCOMPARE(addresses->topLevelItemCount(), 0);
    RecordingPresenter* presenter = session.program().presenter();
    const int boxesBefore = presenter->boxes.size();
    const int errorsBefore = errorTree()->topLevelItemCount();
    MessageCenter* center = MessageCenter::instance();
    const QString atHost =
        QStringLiteral("(%1). (rarIRA)").arg(QString::fromStdString(ec2.endpoint()));

    {
        // While the service is away, a request it accepts and never answers
        // is given up after a second without a byte.
        transport_set_timeouts({5, 1});
        Suspended away(ec2.process().pid());
        ec2_service_page::click(page.get(), "allocateAddressToolButton");
        // The allocation and the listing after it fail, and so does what the
        // page may still have been reading: one outage, one box.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return errorsSince(errorsBefore)
                    .join('\n')
                    .contains("the change may have been made");
            },
            kBound));
        QVERIFY(operationsEnded());
        // Nothing more fails now; what is still queued is shown.
        for (int i = 0; i < 20; ++i)
            center->dispatch();
        const QStringList errors = errorsSince(errorsBefore);
        QVERIFY2(errors.size() >= 2, qPrintable(errors.join('\n')));
        for (const QString& error : errors)
            QVERIFY2(error.endsWith(atHost), qPrintable(error));
        QCOMPARE(presenter->boxes.size(), boxesBefore + 1);
        QVERIFY2(presenter->boxes.last().text.contains("the change may have been made"),
                 qPrintable(presenter->boxes.last().text));

        // A refresh while the service is still away lists them in vain.
        center->refreshAccounts();
        QVERIFY(operationsEnded());
        transport_set_timeouts(timeouts_);
        away.resume();
    }
    // The service goes on with what waited for it, the allocation among it.
    QVERIFY(QTest::qWaitFor([&] { return requestsOf(ec2, "AllocateAddress") == 1; }, kBound));
    QCOMPARE(addresses->topLevelItemCount(), 0);

    center->refreshAccounts();
    QVERIFY(QTest::qWaitFor([&] { return addresses->topLevelItemCount() == 1; }, kBound));
    QVERIFY(operationsEnded());

    // Listed once, the addresses are no longer owed: the next refresh
    // leaves them out, as before the change.
    const size_t listings = requestsOf(ec2, "DescribeAddresses");
    const size_t snapshots = requestsOf(ec2, "DescribeSnapshots");
    center->refreshAccounts();
    QVERIFY(
        QTest::qWaitFor([&] { return requestsOf(ec2, "DescribeSnapshots") > snapshots; }, kBound));
    QVERIFY(operationsEnded());
    QCOMPARE(requestsOf(ec2, "DescribeAddresses"), listings);
    QCOMPARE(addresses->topLevelItemCount(), 1);
}

QTEST_MAIN(ServiceOutageTest)
#include "service_outage_test.moc"
