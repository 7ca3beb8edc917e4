// The console output window against a scripted compute peer: its title
// while it waits and once the answer is in, the text shown as it is
// (markup included), a failure shown and asked again, each window taking
// its own answer only, a closed window cancelling its request, and console
// windows not keeping the program running.
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/storage_pages.h"
#include "support/test_process.h"
#include "support/waits.h"

#include "peers/base64.h"
#include "peers/moto_peer.h"
#include "peers/raw_peer.h"

#include "compute/console_window.h"

#include "korvan_utils.h"
#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "record_copy.h"

#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <memory>

using korvan::test::kTestAccessKeyId;
using korvan::test::kTestSecretAccessKey;
using korvan::test::MotoPeer;
using korvan::test::RawAnswer;
using korvan::test::RawPeer;
using korvan::test::RawStall;
using storage_pages::awaitNoActivities;
using storage_pages::topLevelActivities;

namespace {

constexpr int kBound = korvan::test::kWaitBound;

// The element name opens and closes the answer, so it must equal the response name the library
// looks for. The body goes in as it is, without escaping: callers pass well-formed XML.
std::string document(const std::string& element, const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<" + element +
           " xmlns=\"http://ec2.amazonaws.com/doc/2008-05-05/\"><requestId>r-1</requestId>" +
           body + "</" + element + ">";
}

// One reservation holding one instance, i-1. initTestCase waits for exactly one instance record,
// so a second item here would make it run into its time limit.
RawAnswer instancesAnswer() {
    return RawAnswer::text(
        200,
        document("DescribeInstancesResponse",
                 "<reservationSet><item><reservationId>r-9</reservationId><ownerId>o</ownerId>"
                 "<groupSet><item><groupId>default</groupId></item></groupSet><instancesSet>"
                 "<item><instanceId>i-1</instanceId><imageId>ami-1</imageId><instanceState>"
                 "<code>16</code><name>running</name></instanceState><dnsName>ec2-1.example"
                 "</dnsName><instanceType>m1.small</instanceType></item></instancesSet></item>"
                 "</reservationSet>"),
        "text/xml");
}

// The text travels base64 encoded, so tags, ampersands and line ends in a test's text cannot break
// the XML around it.
RawAnswer consoleAnswer(const std::string& text) {
    return RawAnswer::text(200,
                           document("GetConsoleOutputResponse",
                                    "<instanceId>i-1</instanceId><timestamp>2008-05-08T10:00:00"
                                    ".000Z</timestamp><output>" +
                                        korvan::test::base64Encode(text) + "</output>"),
                           "text/xml");
}

// toPlainText gives what the browser shows after any reading of markup, which is how the tests
// notice text taken as HTML. The child is not checked for null, so the name textBrowser must stay.
QString text(ConsoleWindow* window) {
    return window->findChild<QTextBrowser*>("textBrowser")->toPlainText();
}

} // namespace

// The tests share one running program and two peers. Each test scripts the answers of ec2_ itself
// and waits until no activity is left, so that a request of one test cannot take an answer meant
// for the next.
class ConsoleWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();

    void titleAndTextAsTheyAre_data();
    void titleAndTextAsTheyAre();
    void eachWindowTakesItsOwnAnswer();
    void aFailedReadShowsWhyAndCanBeAskedAgain();
    void closingCancelsTheRequest();
    void consoleWindowsDoNotKeepTheProgramRunning();

  private:
    std::unique_ptr<MotoPeer> s3_;
    std::unique_ptr<RawPeer> ec2_;
    std::unique_ptr<ProgramSession> session_;
    // The store's record id of i-1, not the service's id; 0 means that no listing has brought it
    // yet.
    uint instance_ = 0;
};

void ConsoleWindowTest::initTestCase() {
    prepareTestProcess();
    s3_ = std::make_unique<MotoPeer>("s3");
    ec2_ = std::make_unique<RawPeer>();
    // Every listing of the start gets the one instance; the others find
    // nothing in it.
    ec2_->setAnswers({instancesAnswer()}, true);
    // The session is built from the addresses of both peers, so the peers have to exist first.
    session_ = std::make_unique<ProgramSession>(
        s3_->endpoint(), "127.0.0.1:" + std::to_string(ec2_->port()));
    QVERIFY(session_->valid());
    // The account is stored before the start because its node is looked up in the first window
    // straight after, and the result is used without a null check.
    session_->storeAccounts({{"Main", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session_->start());
    const uint account =
        ProgramSession::accountNode(ProgramSession::windows().first(), "Main")->recordId;
    // A result of 0 says that the refresh was accepted. The records arrive later, through the
    // event loop, hence the polling below.
    QCOMPARE(korvan_refresh_records(KorvanTableInstances, account, nullptr), 0);
    QElapsedTimer timer;
    timer.start();
    // Each turn reads a fresh copy of the table and then lets events run for 20 ms. The loop ends
    // with the id found or at the time limit, and the check after it tells the two apart.
    while (!instance_ && timer.elapsed() < kBound) {
        RecordCopy instances;
        if (instances.read(KorvanTableInstances, account) && instances.size() == 1)
            instance_ = instances[0].id;
        QTest::qWait(20);
    }
    QVERIFY(instance_ != 0);
    // Listings still running here could take the first answer that a test scripts, so they must
    // end first.
    QVERIFY(awaitNoActivities());
}

void ConsoleWindowTest::cleanupTestCase() {
    // The reverse of the building order: the program goes before the peers it talks to.
    session_.reset();
    ec2_.reset();
    s3_.reset();
}

void ConsoleWindowTest::titleAndTextAsTheyAre_data() {
    QTest::addColumn<QByteArray>("output");
    // Tags, a link, an image, entities and one \r\n: each would look different in the window if
    // the text were read as HTML.
    QTest::newRow("markup, links and images")
        << QByteArray("<b>bold</b> <a href=\"http://example.com/\">link</a>\n"
                      "<img src=\"file:///etc/passwd\"> &amp; &lt;\r\nboot: ok\n");
    QTest::newRow("plain lines") << QByteArray("Linux version 2.6\nlogin: ");
    // With no output at all the title must still lose its "(loading)", so an empty text may not be
    // taken for an answer that has not come.
    QTest::newRow("empty") << QByteArray();
}

void ConsoleWindowTest::titleAndTextAsTheyAre() {
    QFETCH(QByteArray, output);
    ec2_->setAnswers({consoleAnswer(output.toStdString())});
    ConsoleWindow window(instance_, "i-1");
    // Checked before the event loop runs again, so the answer cannot have been handled yet.
    QCOMPARE(window.windowTitle(), QString("Console output of i-1 (loading)"));
    QVERIFY(!window.parent());
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QString("Console output of i-1"), kBound);
    // Exactly the decoded text: read as markup, tags would be gone.
    QString expected = QString::fromUtf8(output);
    // The browser's plain text has \n for line ends, so the first row's "&lt;\r\nboot: ok\n" is
    // expected as "&lt;\nboot: ok\n".
    expected.replace("\r\n", "\n");
    QCOMPARE(text(&window), expected);
    auto* browser = window.findChild<QTextBrowser*>("textBrowser");
    QVERIFY(!browser->openLinks());
    QVERIFY(awaitNoActivities());
}

void ConsoleWindowTest::eachWindowTakesItsOwnAnswer() {
    ec2_->setAnswers({consoleAnswer("first answer"), consoleAnswer("second answer")});
    // Both windows ask about the same instance, so the instance id cannot tell the answers apart;
    // a window has to know its own request.
    ConsoleWindow one(instance_, "i-1");
    ConsoleWindow two(instance_, "i-1");
    QTRY_VERIFY_WITH_TIMEOUT(!one.windowTitle().endsWith("(loading)") &&
                                 !two.windowTitle().endsWith("(loading)"),
                             kBound);
    // The peer answers in arrival order; each window shows one answer.
    QStringList shown{text(&one), text(&two)};
    // Which request reaches the peer first is left open, so the texts are sorted. Had both windows
    // taken one answer, the list would hold the same text twice and the comparison would fail.
    shown.sort();
    QCOMPARE(shown, QStringList({"first answer", "second answer"}));
    QVERIFY(awaitNoActivities());
}

void ConsoleWindowTest::aFailedReadShowsWhyAndCanBeAskedAgain() {
    RecordingPresenter* presenter = session_->presenter();
    presenter->boxes.clear();
    ec2_->setAnswers({RawAnswer::text(
        400,
        "<Response><Errors><Error><Code>InvalidInstanceID.NotFound</Code><Message>The instance "
        "ID 'i-1' does not exist</Message></Error></Errors><RequestID>x</RequestID></Response>",
        "text/xml")});
    ConsoleWindow window(instance_, "i-1");
    // A child of a window that is not shown counts as invisible, so without this the check that
    // the button is hidden would prove nothing and the later check that it shows would fail.
    window.show();
    auto* askAgain = window.findChild<QPushButton*>("askAgainPushButton");
    QVERIFY(askAgain && !askAgain->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QString("Console output of i-1 (failed)"),
                              kBound);
    QVERIFY(text(&window).contains("does not exist"));
    QVERIFY(askAgain->isVisible());
    QVERIFY(awaitNoActivities());

    ec2_->setAnswers({consoleAnswer("boot: ok")});
    askAgain->click();
    // The title changes within the click itself, before the new answer can arrive.
    QCOMPARE(window.windowTitle(), QString("Console output of i-1 (loading)"));
    QVERIFY(!askAgain->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), QString("Console output of i-1"), kBound);
    QCOMPARE(text(&window), QString("boot: ok"));
    QVERIFY(awaitNoActivities());
}

void ConsoleWindowTest::closingCancelsTheRequest() {
    RawAnswer held = consoleAnswer("too late");
    // The answer is held under the name "console" until release is called with the same name at
    // the end of the test.
    held.stall = RawStall{-1, 0, "console"};
    ec2_->setAnswers({held});
    // The peer has served earlier tests, so the wait below is for one more request than this
    // count.
    const size_t before = ec2_->requests().size();
    // On the heap because WA_DeleteOnClose makes close delete the window; a window on the stack
    // would be destroyed twice.
    auto* window = new ConsoleWindow(instance_, "i-1");
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    // Closing earlier could happen before the request was on its way, and then no running request
    // would be cancelled.
    ec2_->waitForRequests(before + 1);
    QCOMPARE(topLevelActivities(), size_t(1));
    // A QPointer turns null when its object is destroyed, so it can be asked after the window is
    // gone, which the plain pointer cannot.
    QPointer<ConsoleWindow> watched(window);
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!watched, kBound);
    // Cancelled while the peer still holds its answer.
    QVERIFY(awaitNoActivities());
    // Released only after the check: had the answer come sooner, the activity could have ended by
    // itself and not by the cancelling.
    ec2_->release("console");
}

void ConsoleWindowTest::consoleWindowsDoNotKeepTheProgramRunning() {
    ec2_->setAnswers({consoleAnswer("x")});
    ConsoleWindow window(instance_, "i-1");
    // Qt quits once the last visible window with this attribute is closed, so with it off an open
    // console window does not count.
    QVERIFY(!window.testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(awaitNoActivities());
}

QTEST_MAIN(ConsoleWindowTest)
#include "console_window_test.moc"
