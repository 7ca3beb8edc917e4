// What the shell offers the pages: boxes and file choosers with a parent
// through one presenter, request tokens, the compiled-in images and the
// result types as meta-types.
#include "message_center.h"
#include "message_presenter.h"
#include "request_tokens.h"
#include "result_types.h"
#include "support/recording_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Runs check on the modal widget once one is open, then closes it.
void whenModal(std::function<void(QWidget*)> check) {
    // Must be set up before the call that opens the dialog, since that call blocks; the timer then
    // fires inside the dialog's own event loop. It lives on the heap because it outlasts this
    // function. Locals that check captures by reference stay valid while their function waits in
    // the blocking call.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, check] {
        QWidget* modal = QApplication::activeModalWidget();
        // Nothing is open yet, so the next tick, 10 ms later, looks again.
        if (!modal)
            return;
        // Stopped before check runs, so check is called once even if it lets events through.
        // deleteLater() is used because the timer is still emitting its own signal here.
        poll->stop();
        poll->deleteLater();
        // Closing the dialog is up to check: the callers click a button, reject the dialog or
        // delete its parent.
        check(modal);
    });
    poll->start(10);
}

} // namespace

// Receiver for the queued connection in resultTypesAreMetaTypes(). It needs Q_OBJECT and a
// declared slot because that connection finds take() by its text.
class AclCatcher : public QObject {
    Q_OBJECT

  public:
    // Null until take() has run, which is how the test tells a queued delivery from a direct one.
    // The item is not owned.
    KorvanACLItem* received = nullptr;

  public slots:
    void take(KorvanACLItem* acl, size_t, unsigned long, void*) { received = acl; }
};

// The tests run in the order of their declaration, with cleanup() after each one.
class PageServicesTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup();
    void boxHasThePageAsParentIconAndTitle();
    void boxGoesWithItsParent();
    void fileChooserHasThePageAsParent();
    void recordingPresenterKeepsParentAndAnswers();
    void tokensAreUniqueAndNeverAddresses();
    void onlyTheCurrentTokenIsAccepted();
    void imagesAreThereWithoutAWindow();
    void resultTypesAreMetaTypes();
};

// Runs after a failed test too, so a recording presenter installed by one test can't answer for
// the next. After this reset current() must still give a presenter that opens real dialogs, as the
// later tests expect.
void PageServicesTest::cleanup() {
    MessagePresenter::setCurrent(nullptr);
}

void PageServicesTest::boxHasThePageAsParentIconAndTitle() {
    QWidget page;
    page.show();
    QPointer<QWidget> parentSeen;
    // Starts with a value other than the expected Warning, so the comparison fails if the callback
    // never ran.
    QMessageBox::Icon iconSeen = QMessageBox::NoIcon;
    QString titleSeen;
    whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        parentSeen = box->parentWidget();
        iconSeen = box->icon();
        titleSeen = box->windowTitle();
        // Ends the box's event loop, which lets the blocked question() below return true.
        box->button(QMessageBox::Yes)->click();
    });
    const bool yes = MessagePresenter::current().question(
        Prompt{&page, QMessageBox::Warning, QStringLiteral("Delete"), QStringLiteral("Sure?")});
    QVERIFY(yes);
    QCOMPARE(parentSeen.data(), &page);
    QCOMPARE(iconSeen, QMessageBox::Warning);
    QCOMPARE(titleSeen, QStringLiteral("Delete"));
    // The box is gone once it answered.
    QCOMPARE(page.findChildren<QMessageBox*>().size(), 0);
}

void PageServicesTest::boxGoesWithItsParent() {
    auto* page = new QWidget;
    page->show();
    // Deletes the parent, and with it the box, while question() is still waiting. The call must
    // notice this and return false without touching the box. The page is on the heap so that it
    // can be deleted here, and must not be used afterwards.
    whenModal([page](QWidget*) { delete page; });
    const bool yes = MessagePresenter::current().question(
        Prompt{page, QMessageBox::NoIcon, QString(), QStringLiteral("Sure?")});
    QVERIFY(!yes);
}

void PageServicesTest::fileChooserHasThePageAsParent() {
    QWidget page;
    page.show();
    QPointer<QWidget> parentSeen;
    // Both start values differ from the expected AcceptSave and Directory, so an unrun callback
    // can't pass.
    QFileDialog::AcceptMode acceptSeen = QFileDialog::AcceptOpen;
    QFileDialog::FileMode modeSeen = QFileDialog::AnyFile;
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        parentSeen = dialog->parentWidget();
        acceptSeen = dialog->acceptMode();
        modeSeen = dialog->fileMode();
        dialog->reject();
    });
    const QString chosen = MessagePresenter::current().chooseFile(
        FileChoice{&page, FileChoice::Directory, QString(), QString(), QString()});
    QVERIFY(chosen.isEmpty()); // cancelled
    QCOMPARE(parentSeen.data(), &page);
    // A directory choice is expected to combine the save mode with the directory file mode.
    QCOMPARE(acceptSeen, QFileDialog::AcceptSave);
    QCOMPARE(modeSeen, QFileDialog::Directory);
}

void PageServicesTest::recordingPresenterKeepsParentAndAnswers() {
    RecordingPresenter* presenter = RecordingPresenter::install();
    // One scripted answer and one scripted file: question() takes the first, and the two
    // chooseFile() calls share the second.
    presenter->answers = {true};
    presenter->files = {QStringLiteral("/tmp/key.pem")};
    QWidget page;

    QVERIFY(MessagePresenter::current().question(
        Prompt{&page, QMessageBox::Question, QString(), QStringLiteral("Remove?")}));
    MessagePresenter::current().warning(QStringLiteral("Korvan"), QStringLiteral("Failed."));
    QCOMPARE(MessagePresenter::current().chooseFile(FileChoice{
                 &page, FileChoice::SaveFile, QStringLiteral("Save"), QString(), QString()}),
             QStringLiteral("/tmp/key.pem"));
    // The only scripted file is used up, so this call returns an empty string, just as a cancelled
    // chooser does.
    QVERIFY(MessagePresenter::current()
                .chooseFile(FileChoice{&page, FileChoice::OpenFile, QString(), QString(), QString()})
                .isEmpty());

    QCOMPARE(presenter->boxes.size(), 2);
    QCOMPARE(presenter->boxes[0].parent.data(), &page);
    QCOMPARE(presenter->boxes[0].icon, QMessageBox::Question);
    // warning() takes no parent, so its box is recorded without one. Boxes and choices are kept in
    // separate lists, each in call order.
    QVERIFY(!presenter->boxes[1].hadParent);
    QCOMPARE(presenter->boxes[1].icon, QMessageBox::Warning);
    QCOMPARE(presenter->choices.size(), 2);
    QCOMPARE(presenter->choices[0].mode, FileChoice::SaveFile);
    QCOMPARE(presenter->choices[0].caption, QStringLiteral("Save"));
    QCOMPARE(presenter->choices[1].parent.data(), &page);
}

// Draws 50 times 3, that is 150 tokens, and expects each to be new. Uniqueness must therefore hold
// across keepers and not just within one.
void PageServicesTest::tokensAreUniqueAndNeverAddresses() {
    QSet<void*> seen;
    for (int round = 0; round < 50; ++round) {
        // A keeper that lives at the address of an earlier, freed one still
        // hands out tokens nobody had.
        auto keeper = std::make_unique<RequestTokens>();
        for (int i = 0; i < 3; ++i) {
            void* token = keeper->next();
            QVERIFY(token);
            // Aligned objects have even addresses: 0x1000 & 1 is 0, while 0x1001 & 1 is 1. An odd
            // token thus can't equal the address of such an object.
            QVERIFY((reinterpret_cast<quintptr>(token) & 1u) == 1u); // no aligned address
            QVERIFY(!seen.contains(token));
            seen.insert(token);
        }
    }
}

// Separates two questions: isCurrent() accepts only the latest token, while owns() also accepts
// earlier ones from the same keeper.
void PageServicesTest::onlyTheCurrentTokenIsAccepted() {
    RequestTokens tokens;
    RequestTokens other;
    QVERIFY(!tokens.isCurrent(nullptr));
    void* first = tokens.next();
    void* foreign = other.next();
    QVERIFY(tokens.isCurrent(first));
    void* second = tokens.next();
    QVERIFY(!tokens.isCurrent(first)); // an answer of the older request
    QVERIFY(tokens.isCurrent(second));
    QVERIFY(!tokens.isCurrent(foreign));
    // first is no longer current but still owned, so a late answer can be told from one meant for
    // another keeper.
    QVERIFY(tokens.owns(first));
    QVERIFY(!tokens.owns(foreign));
    QVERIFY(!tokens.isCurrent(this));
    // After clear() even the latest token is refused and current() is null, so no answer is
    // awaited.
    tokens.clear();
    QVERIFY(!tokens.isCurrent(second));
    QVERIFY(!tokens.current());
}

void PageServicesTest::imagesAreThereWithoutAWindow() {
    // No main window and no Q_INIT_RESOURCE in this test.
    const char* const names[] = {"bucket.png", "usabucket.png", "eubucket.png", "s3_small.png",
                                 "ec2_small.png", "groups.png", "instance.png", "images.png"};
    for (const char* name : names) {
        const QString path = QStringLiteral(":/resources/") + QLatin1String(name);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        // Goes further than the existence check: the pixmap is null if the image can't be decoded.
        QVERIFY2(!QIcon(path).pixmap(16, 16).isNull(), qPrintable(path));
    }
    for (int phase = 1; phase <= 12; ++phase)
        QVERIFY(QFile::exists(QStringLiteral(":/resources/phase-%1.png").arg(phase)));
}

void PageServicesTest::resultTypesAreMetaTypes() {
    MessageCenter* center = MessageCenter::instance();
    // Types are looked up by the same text that the signal signatures use, so size_t has to be
    // known under that very name.
    for (const char* name : {"KorvanACPOwner*", "KorvanACLItem*", "KorvanLaunchPermission*",
                             "KorvanIPPermission*", "KorvanConsoleOutput*", "size_t"})
        QVERIFY2(QMetaType::fromName(name).isValid(), name);

    QSignalSpy acl(center, &MessageCenter::bucketACLList);
    QSignalSpy console(center, &MessageCenter::consoleOutput);
    QVERIFY(acl.isValid());
    QVERIFY(console.isValid());
    KorvanACLItem item{};
    int token = 0;
    emit center->bucketACLList(&item, 1, 7, &token);
    QCOMPARE(acl.size(), 1);
    // The spy stores the pointer and not a copy of the item, so the same address must come back.
    QCOMPARE(qvariant_cast<KorvanACLItem*>(acl[0][0]), &item);
    QCOMPARE(acl[0][2].toULongLong(), 7ull);

    // A queued connection named by text carries the pointer across.
    AclCatcher catcher;
    // Connecting by text is checked only at run time, hence the QVERIFY. ulong is Qt's normalized
    // name for unsigned long, so this matches take().
    QVERIFY(QObject::connect(center, SIGNAL(bucketACLList(KorvanACLItem*,size_t,ulong,void*)),
                             &catcher, SLOT(take(KorvanACLItem*,size_t,ulong,void*)),
                             Qt::QueuedConnection));
    // Only pointers are queued, so item must stay alive until the slot has run.
    emit center->bucketACLList(&item, 1, 8, &token);
    QVERIFY(!catcher.received); // not yet: queued
    // Runs the event loop until the slot has been called, for at most 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(catcher.received, &item, 5000);
}

// Creates a full QApplication, which the widgets, dialogs and pixmaps above need.
QTEST_MAIN(PageServicesTest)
#include "page_services_test.moc"
