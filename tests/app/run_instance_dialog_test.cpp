// The run-instance dialog against moto EC2: what it offers when it opens
// (for an image and for an instance of it), the user data choices, and that
// its choices reach the peer's launch request byte for byte.
#include "support/compute_pages.h"
#include "support/dialogs.h"
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/waits.h"

#include "compute/run_instance_dialog.h"

#include "peers/base64.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <memory>

using namespace compute_pages;
using dialogs::child;

namespace {

// Compares the whole name with regard to case, since the tests have both a "default" and a
// "Default" group. Returns null when the tree has no such row.
QTreeWidgetItem* groupRow(QWidget* dialog, const QString& name) {
    auto* tree = child<QTreeWidget>(dialog, "groupTreeWidget");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == name)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

// Gives 267 bytes: each value from 0 to 255 once, then a text with both kinds of line ending, then
// a zero byte. Treating the file as text or as a zero-terminated string would alter or shorten it.
// The last zero is built as its own array because a string literal would end before it.
QByteArray everyByte() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes + "line\r\nend\n" + QByteArray(1, '\0');
}

} // namespace

// One session serves all tests, so the launches of earlier tests are still counted in later ones.
// A test therefore takes the number of launches beforehand and waits for one more, rather than
// expecting a fixed total.
class RunInstanceDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void opensForAnImage();
    void opensForAnInstance();
    void choicesReachThePeer_data();
    void choicesReachThePeer();
    void fileChoices();
    void typedTextGoesWithAnotherChoice();
    void refusedOrLeftSendsNothing_data();
    void refusedOrLeftSendsNothing();
    void aRefusedStartKeepsTheDialogOpen();

  private:
    // Returns the full path of the file within the temporary directory, ready to be handed to the
    // presenter as the chosen file.
    QString writeFile(const QString& name, const QByteArray& bytes);
    // The launch requests the peer has had so far.
    size_t launches() { return session_->requestsOf("RunInstances").size(); }

    std::unique_ptr<ComputeSession> session_;
    QTemporaryDir files_;
    // A record id in the local store; 0 means that there is no such record.
    uint image_ = 0;
    QString imageId_;
};

// Builds the state that all tests share: two key pairs and two groups besides "default". Qt runs
// no test if a check fails in here. The dialogs are filled from the store, so the setup ends only
// when the store holds the records the tests rely on.
void RunInstanceDialogTest::initTestCase() {
    session_ = std::make_unique<ComputeSession>();
    QVERIFY(session_->started());
    QVERIFY(files_.isValid());
    session_->call("CreateKeyPair", {{"KeyName", "deploy"}});
    session_->call("CreateKeyPair", {{"KeyName", "spare"}});
    session_->call("CreateSecurityGroup", {{"GroupName", "web"}, {"GroupDescription", "Web"}});
    // Differs from the "default" group only in its first letter, which lets the tests show that
    // the dialog's preselection regards case.
    session_->call("CreateSecurityGroup",
                   {{"GroupName", "Default"}, {"GroupDescription", "Not the default"}});
    imageId_ = QString::fromStdString(session_->firstImage());
    image_ = session_->awaitRecord(KorvanTableImages, KorvanAttrServiceId, imageId_);
    QVERIFY(image_ != 0);
    QVERIFY(session_->awaitRecord(KorvanTableKeyPairs, KorvanAttrName, "spare"));
    QVERIFY(session_->awaitRecord(KorvanTableGroups, KorvanAttrName, "Default"));
    QVERIFY(session_->awaitRecord(KorvanTableZones, KorvanAttrName, "us-east-1b"));
}

// Ends the session before the temporary directory goes. Left to the destructor, the members would
// go in reverse order, the directory first.
void RunInstanceDialogTest::cleanupTestCase() {
    session_.reset();
}

// The presenter belongs to the shared session. Emptying its records lets each test, and each data
// row, count boxes and file choices from zero, and keeps an unused file from answering a later
// chooser.
void RunInstanceDialogTest::init() {
    session_->program().presenter()->boxes.clear();
    session_->program().presenter()->choices.clear();
    session_->program().presenter()->files.clear();
}

// Replaces a file of the same name, which lets a test change a file after it was chosen. The file
// is closed on return, so the bytes are written out by the time the caller uses the path. A
// failure aborts the program, as QVERIFY cannot be used in a function that returns a value.
QString RunInstanceDialogTest::writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = files_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void RunInstanceDialogTest::opensForAnImage() {
    RunInstanceDialog dialog(nullptr, session_->account(), image_, false);
    QCOMPARE(dialog.windowTitle(), QString("Run Instance"));
    // Equal limits mean that the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(child<QLineEdit>(&dialog, "imageIDLineEdit")->text(), imageId_);
    QVERIFY(child<QLineEdit>(&dialog, "imageIDLineEdit")->isReadOnly());
    // "None" carries the id 0, so an untouched box names no kernel or ramdisk; choicesReachThePeer
    // checks that neither parameter is then sent.
    for (const char* name : {"kernelComboBox", "ramdiskComboBox"}) {
        auto* box = child<QComboBox>(&dialog, name);
        QCOMPARE(box->itemText(0), QString("None"));
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(box->currentData().toUInt(), 0u);
    }
    auto* keys = child<QComboBox>(&dialog, "keyPairComboBox");
    QCOMPARE(keys->count(), 2);
    QCOMPARE(keys->currentIndex(), 0);
    // The expected id is looked up by the name the box shows, so the check holds whichever of the
    // two key pairs comes first.
    QCOMPARE(keys->currentData().toUInt(),
             recordId(KorvanTableKeyPairs, session_->account(), KorvanAttrName,
                      keys->currentText()));
    QCOMPARE(child<QComboBox>(&dialog, "instanceTypeComboBox")->currentText(), QString("small"));
    auto* count = child<QSpinBox>(&dialog, "countSpinBox");
    QCOMPARE(count->value(), 1);
    QCOMPARE(count->minimum(), 1);
    QCOMPARE(count->maximum(), 99);
    auto* zones = child<QComboBox>(&dialog, "zoneComboBox");
    QVERIFY(zones->findText("us-east-1a") >= 0);
    QCOMPARE(zones->currentIndex(), 0);
    QCOMPARE(child<QComboBox>(&dialog, "dataComboBox")->currentIndex(), 0);
    // The text can be edited only while the typed text choice is active, and the dialog opens with
    // the choice of no data.
    QVERIFY(!child<QTextBrowser>(&dialog, "dataTextBrowser")->isEnabled());
    // Only the group named exactly "default" is chosen at first.
    QCOMPARE(groupRow(&dialog, "default")->checkState(0), Qt::Checked);
    QCOMPARE(groupRow(&dialog, "Default")->checkState(0), Qt::Unchecked);
    QCOMPARE(groupRow(&dialog, "web")->checkState(0), Qt::Unchecked);
}

void RunInstanceDialogTest::opensForAnInstance() {
    const QString instanceId = QString::fromStdString(session_->runDirect("deploy"));
    // The dialog finds the image through the instance's record, so the store must have the
    // instance before the dialog opens.
    const uint instance =
        session_->awaitRecord(KorvanTableInstances, KorvanAttrServiceId, instanceId);
    QVERIFY(instance != 0);
    {
        RunInstanceDialog dialog(nullptr, session_->account(), instance, true);
        QCOMPARE(child<QLineEdit>(&dialog, "imageIDLineEdit")->text(), imageId_);
        // Taken after the instance was started, so that only the launch from this dialog can
        // satisfy the wait below.
        const size_t before = launches();
        QTest::mouseClick(child<QPushButton>(&dialog, "okPushButton"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(session_->awaitRequests("RunInstances", before + 1));
        QCOMPARE(session_->requestsOf("RunInstances").back()["ImageId"], imageId_.toStdString());
    }
    // An instance the store does not hold presets no image.
    RunInstanceDialog dialog(nullptr, session_->account(), instance + 1000, true);
    // The id lies 1000 above the one just stored. The dialog still opens, with the image field
    // empty.
    QCOMPARE(child<QLineEdit>(&dialog, "imageIDLineEdit")->text(), QString());
}

// The data index follows the combo box: 0 for no data, 1 for a file, 2 for typed text. The content
// is also what the peer must have after decoding, so an empty content means that no data arrives.
void RunInstanceDialogTest::choicesReachThePeer_data() {
    QTest::addColumn<int>("data");           // index of the data choice
    QTest::addColumn<QByteArray>("content"); // typed (UTF-8) or the file's bytes
    // The library sends no data as an empty UserData parameter.
    QTest::newRow("no data") << 0 << QByteArray();
    // Line breaks and characters of two bytes in UTF-8 show that the text is sent encoded and in
    // full length: a terminating zero or a count of characters instead of bytes would make the
    // comparison fail.
    QTest::newRow("typed text, sent without a zero byte")
        << 2 << QByteArray("abc\n#!/bin/sh\nüñ");
    QTest::newRow("empty text sends no data") << 2 << QByteArray();
    QTest::newRow("binary file, every byte as it is") << 1 << everyByte();
    // The largest size that is accepted; fileChoices shows that one byte more is refused.
    QTest::newRow("file of exactly 4096 bytes") << 1 << QByteArray(4096, '\x7f');
}

// Sets every choice away from what the dialog opens with, apart from the kernel and the ramdisk,
// so that a default sent in place of a choice would show in the request.
void RunInstanceDialogTest::choicesReachThePeer() {
    QFETCH(int, data);
    QFETCH(QByteArray, content);
    RunInstanceDialog dialog(nullptr, session_->account(), image_, false);
    auto* keys = child<QComboBox>(&dialog, "keyPairComboBox");
    keys->setCurrentIndex(keys->findText("deploy"));
    auto* zones = child<QComboBox>(&dialog, "zoneComboBox");
    zones->setCurrentIndex(zones->findText("us-east-1b"));
    // Index 4 is the type that the request below names "c1.large".
    child<QComboBox>(&dialog, "instanceTypeComboBox")->setCurrentIndex(4);
    child<QSpinBox>(&dialog, "countSpinBox")->setValue(2);
    groupRow(&dialog, "default")->setCheckState(0, Qt::Unchecked);
    groupRow(&dialog, "web")->setCheckState(0, Qt::Checked);
    groupRow(&dialog, "Default")->setCheckState(0, Qt::Checked);
    // The file must be queued before the index changes, because choosing index 1 opens the chooser
    // at once and the presenter answers it from this list.
    if (data == 1)
        session_->program().presenter()->files << writeFile("user-data.bin", content);
    child<QComboBox>(&dialog, "dataComboBox")->setCurrentIndex(data);
    if (data == 2) {
        auto* text = child<QTextBrowser>(&dialog, "dataTextBrowser");
        QVERIFY(text->isEnabled());
        text->insertPlainText(QString::fromUtf8(content)); // as pasted
    }
    // A refused or cancelled file would have put the index back to 0, so this shows that the
    // choice was taken.
    QCOMPARE(child<QComboBox>(&dialog, "dataComboBox")->currentIndex(), data);

    const size_t before = launches();
    QTest::mouseClick(child<QPushButton>(&dialog, "okPushButton"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The dialog is already accepted after the click, but the request reaches the peer on its own
    // time and has to be awaited.
    QVERIFY(session_->awaitRequests("RunInstances", before + 1));
    Params run = session_->requestsOf("RunInstances").back();
    QCOMPARE(run["ImageId"], imageId_.toStdString());
    // The one count from the spin box is sent as both the minimum and the maximum.
    QCOMPARE(run["MinCount"], std::string("2"));
    QCOMPARE(run["MaxCount"], std::string("2"));
    QCOMPARE(run["KeyName"], std::string("deploy"));
    QCOMPARE(run["InstanceType"], std::string("c1.large"));
    QCOMPARE(run["Placement.AvailabilityZone"], std::string("us-east-1b"));
    // In the tree's order.
    QCOMPARE(run["SecurityGroup.1"], std::string("web"));
    QCOMPARE(run["SecurityGroup.2"], std::string("Default"));
    // Two groups are checked, so a third entry would mean that the unchecked "default" was sent as
    // well.
    QCOMPARE(run.count("SecurityGroup.3"), size_t(0));
    QCOMPARE(run.count("KernelId") + run.count("RamdiskId"), size_t(0));
    // Compared after decoding, as the request carries the data in Base64. For the rows without
    // data, the empty parameter decodes to empty content.
    QCOMPARE(QByteArray::fromStdString(korvan::test::base64Decode(run["UserData"])), content);
    QVERIFY(session_->program().presenter()->boxes.isEmpty());
}

// Follows the file entry through a refused file, an accepted one, a change to typed text and a
// cancelled chooser. The entry shows the file's name only while that file is the choice; otherwise
// it reads "Select File..." again.
void RunInstanceDialogTest::fileChoices() {
    RecordingPresenter* presenter = session_->program().presenter();
    RunInstanceDialog dialog(nullptr, session_->account(), image_, false);
    auto* data = child<QComboBox>(&dialog, "dataComboBox");

    // One byte over the limit. The chooser opens, a single box gives the reason, and the choice
    // falls back to no data.
    presenter->files << writeFile("large.bin", QByteArray(4097, 'x'));
    data->setCurrentIndex(1);
    QCOMPARE(presenter->choices.size(), 1);
    QCOMPARE(presenter->choices[0].caption, QString("Open File"));
    // Files without an extension are shown too.
    QCOMPARE(presenter->choices[0].filter, QString("All Files (*)"));
    QCOMPARE(presenter->boxes.size(), 1);
    QCOMPARE(presenter->boxes[0].title, QString("The selected file is too large."));
    QCOMPARE(presenter->boxes[0].text, QString("The maximum data size is 4096 bytes."));
    QCOMPARE(data->currentIndex(), 0);
    QCOMPARE(data->itemText(1), QString("Select File..."));

    presenter->files << writeFile("cloud-init", QByteArray(4096, 'x'));
    data->setCurrentIndex(1);
    QCOMPARE(data->currentIndex(), 1);
    // The label is the bare file name, without the directory.
    QCOMPARE(data->itemText(1), QString("cloud-init"));
    QVERIFY(!child<QTextBrowser>(&dialog, "dataTextBrowser")->isEnabled());

    data->setCurrentIndex(2);
    QCOMPARE(data->itemText(1), QString("Select File..."));
    QVERIFY(child<QTextBrowser>(&dialog, "dataTextBrowser")->isEnabled());

    // A cancelled chooser goes back to no data.
    data->setCurrentIndex(1);
    // Three choosers in all: the large file, the accepted file, and this one. Both queued files
    // are used up by now, and with none left the presenter answers as if the user had cancelled.
    QCOMPARE(presenter->choices.size(), 3);
    QCOMPARE(data->currentIndex(), 0);
    QCOMPARE(data->itemText(1), QString("Select File..."));
    // Still the one box from the file that was too large: cancelling is not reported as an error.
    QCOMPARE(presenter->boxes.size(), 1);
}

// Typed text is lost when another choice is made: after switching to no data and back, the field
// is empty rather than showing "echo hello" again.
void RunInstanceDialogTest::typedTextGoesWithAnotherChoice() {
    RunInstanceDialog dialog(nullptr, session_->account(), image_, false);
    auto* data = child<QComboBox>(&dialog, "dataComboBox");
    auto* text = child<QTextBrowser>(&dialog, "dataTextBrowser");
    data->setCurrentIndex(2);
    QTest::keyClicks(text, "echo hello");
    QCOMPARE(text->toPlainText(), QString("echo hello"));
    data->setCurrentIndex(0);
    QVERIFY(!text->isEnabled());
    data->setCurrentIndex(2);
    QCOMPARE(text->toPlainText(), QString());
}

void RunInstanceDialogTest::refusedOrLeftSendsNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("box"); // the warning's title, empty for none
    QTest::newRow("file grown past the limit after it was chosen")
        << "grown" << "The selected file is too large.";
    QTest::newRow("file gone after it was chosen") << "gone" << "The selected file cannot be read.";
    QTest::newRow("Cancel") << "cancel" << "";
    QTest::newRow("close control") << "close" << "";
}

// Covers two ways out of the dialog, Cancel and close, and two refusals on OK, where a file that
// was good when chosen has changed since. The refusals show that the file is checked again on OK
// and not only when it is chosen.
void RunInstanceDialogTest::refusedOrLeftSendsNothing() {
    QFETCH(QString, how);
    QFETCH(QString, box);
    RecordingPresenter* presenter = session_->program().presenter();
    const size_t before = launches();
    {
        RunInstanceDialog dialog(nullptr, session_->account(), image_, false);
        dialog.show();
        // Five bytes, well within the limit, so the file is accepted at first and only the later
        // change can cause a refusal.
        const QString path = writeFile("chosen.bin", "small");
        presenter->files << path;
        child<QComboBox>(&dialog, "dataComboBox")->setCurrentIndex(1);
        if (how == "grown")
            writeFile("chosen.bin", QByteArray(5000, 'y'));
        else if (how == "gone")
            QVERIFY(QFile::remove(path));

        if (how == "cancel") {
            QTest::mouseClick(child<QPushButton>(&dialog, "cancelPushButton"), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        } else if (how == "close") {
            dialog.close();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        } else {
            QTest::mouseClick(child<QPushButton>(&dialog, "okPushButton"), Qt::LeftButton);
            // Told why, and still open for another choice.
            QCOMPARE(presenter->boxes.size(), 1);
            QCOMPARE(presenter->boxes[0].title, box);
            // The text must give what the user needs to act on: the limit for a file that is too
            // large, the file's name for one that cannot be read.
            QVERIFY(presenter->boxes[0].text.contains(
                        box.contains("large") ? QString("4096") : QString("chosen.bin")));
            QVERIFY(dialog.isVisible());
            // The refused file is dropped as the choice, so another OK would not run into the same
            // refusal.
            QCOMPARE(child<QComboBox>(&dialog, "dataComboBox")->currentIndex(), 0);
        }
    }
    // One more launch shows that nothing went before it.
    RunInstanceDialog next(nullptr, session_->account(), image_, false);
    // That nothing was sent cannot be waited for. This launch marks the end instead: had the
    // dialog above sent one as well, the count would exceed before + 1.
    QTest::mouseClick(child<QPushButton>(&next, "okPushButton"), Qt::LeftButton);
    QVERIFY(session_->awaitRequests("RunInstances", before + 1));
    QCOMPARE(launches(), before + 1);
    // The new dialog starts with no data, so nothing of the file chosen in the earlier one is
    // carried over.
    QCOMPARE(session_->requestsOf("RunInstances").back()["UserData"], std::string());
}

// Here the refusal comes after OK from the launch itself, not from the dialog's check of a file.
// The dialog must stay open with the typed text intact, so that the user can correct the choice
// and try again.
void RunInstanceDialogTest::aRefusedStartKeepsTheDialogOpen() {
    RecordingPresenter* presenter = session_->program().presenter();
    RunInstanceDialog dialog(nullptr, session_->account(), image_, false);
    dialog.show();
    child<QComboBox>(&dialog, "dataComboBox")->setCurrentIndex(2);
    QTest::keyClicks(child<QTextBrowser>(&dialog, "dataTextBrowser"), "#!/bin/sh");
    // The launch needs a key pair: with none chosen the library refuses it.
    child<QComboBox>(&dialog, "keyPairComboBox")->clear();
    QTest::mouseClick(child<QPushButton>(&dialog, "okPushButton"), Qt::LeftButton);
    // The refusal may come some time after the click, so the box is awaited before the dialog's
    // state is checked.
    QTRY_VERIFY_WITH_TIMEOUT(!presenter->boxes.isEmpty(), korvan::test::kWaitBound);
    QVERIFY(dialog.isVisible());
    // Rejected is also the result of a dialog that has not been closed yet, so this only rules out
    // an acceptance; the visibility check shows that it is still open.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(child<QTextBrowser>(&dialog, "dataTextBrowser")->toPlainText(), QString("#!/bin/sh"));
}

QTEST_MAIN(RunInstanceDialogTest)
#include "run_instance_dialog_test.moc"
