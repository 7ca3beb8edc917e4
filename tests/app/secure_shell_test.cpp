// Launch SSH on the instances page, against moto EC2 and with a recording
// terminal and client of the test's own: the terminal's argument list, the
// key file's mode and content while the client runs, the file gone once it
// has ended, and host names that the client could take for options refused.
#include "support/compute_pages.h"
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/storage_pages.h"
#include "support/waits.h"

#include "compute/instances_view.h"
#include "compute/secure_shell.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "private_key_file.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <memory>

using namespace compute_pages;

namespace {

constexpr int kBound = korvan::test::kWaitBound;

// The terminal: records its arguments (NUL-separated, one call per file)
// and its process id, and runs what follows "-e". The client: records its arguments, its process
// id and the key file's mode and text, then runs until the test releases it; with the flag file
// ignore-hangup it ignores SIGHUP and SIGTERM, as a client busy connecting may seem to.
const char* const kTerminal = "#!/bin/sh\n"
                              "n=$(ls \"$FAKE_DIR\" | grep -c '^terminal-')\n"
                              "printf '%s\\0' \"$@\" > \"$FAKE_DIR/terminal-$n\"\n"
                              "echo $$ > \"$FAKE_DIR/terminal.pid\"\n"
                              "[ \"$1\" = -e ] && shift\n"
                              "exec \"$@\"\n";
const char* const kClient =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$@\" > \"$FAKE_DIR/ssh.args\"\n"
    "key=; previous=\n"
    "for a in \"$@\"; do [ \"$previous\" = -i ] && key=$a; previous=$a; done\n"
    "if [ -n \"$key\" ]; then\n"
    "  stat -c %a \"$key\" > \"$FAKE_DIR/ssh.mode\"\n"
    "  cat \"$key\" > \"$FAKE_DIR/ssh.key\"\n"
    "fi\n"
    "echo $$ > \"$FAKE_DIR/ssh.pid\"\n"
    "if [ -e \"$FAKE_DIR/ignore-hangup\" ]; then trap '' HUP TERM; fi\n"
    "touch \"$FAKE_DIR/ssh.running\"\n"
    "while [ ! -e \"$FAKE_DIR/ssh.release\" ]; do sleep 0.02; done\n"
    "rm -f \"$FAKE_DIR/ssh.running\" \"$FAKE_DIR/ssh.release\"\n"
    "exit 0\n";

QStringList nulList(const QByteArray& bytes) {
    QStringList items;
    for (const QByteArray& item : bytes.split('\0'))
        items << QString::fromUtf8(item);
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Alive and not a zombie.
bool running(pid_t pid) {
    const QByteArray stat = contents(QStringLiteral("/proc/%1/stat").arg(pid));
    const int end = stat.lastIndexOf(')');
    return end > 0 && stat.mid(end + 2, 1) != "Z";
}

// Kills what a failed case left running; every id is of a process the
// case started.
struct LeftRunning {
    QList<pid_t> pids;
    ~LeftRunning() {
        for (pid_t pid : pids) {
            if (pid > 1 && running(pid))
                ::kill(pid, SIGKILL);
        }
    }
};

} // namespace

class SecureShellTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void hostNames_data();
    void hostNames();
    void withAStoredKey();
    void withoutAStoredKey();
    void aHostileNameIsRefused_data();
    void aHostileNameIsRefused();
    void aTerminalThatCannotStartLeavesNoKey();
    void aTerminalClosedWhileTheClientRunsLeavesNoKey_data();
    void aTerminalClosedWhileTheClientRunsLeavesNoKey();
    void aClosedWindowEndsTheClientAndItsKey_data();
    void aClosedWindowEndsTheClientAndItsKey();

  private:
    QString fake(const QString& name) const { return fakes_.filePath(name); }
    QStringList terminalCalls() const;
    // Presses Launch SSH and waits for the client to run.
    bool launchAndWait();
    // Lets the client end and waits for it to be gone.
    void release();
    QStringList keyFiles() const;

    std::unique_ptr<ComputeSession> session_;
    std::unique_ptr<InstancesView> page_;
    QTemporaryDir fakes_;
    QString instanceId_;
    KorvanTreeWidgetItem* row_ = nullptr;
    QString fingerprint_;
};

void SecureShellTest::initTestCase() {
    QVERIFY(fakes_.isValid());
    for (const auto& [name, text] : {std::pair{"terminal", kTerminal}, std::pair{"ssh", kClient}}) {
        QFile file(fake(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner));
    }
    qputenv("FAKE_DIR", QFile::encodeName(fakes_.path()));
    qputenv("PTY_TERMINAL_DIR", QFile::encodeName(fakes_.path()));
    // The key files go below a cache directory of the test's own.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(fakes_.filePath("cache")));
    qputenv("PATH", QFile::encodeName(fakes_.path()) + ":" + qgetenv("PATH"));

    session_ = std::make_unique<ComputeSession>();
    QVERIFY(session_->started());
    session_->call("CreateKeyPair", {{"KeyName", "deploy"}});
    const uint key = session_->awaitRecord(KorvanTableKeyPairs, KorvanAttrName, "deploy");
    QVERIFY(key);
    fingerprint_ = recordText(KorvanTableKeyPairs, session_->account(), key, KorvanAttrFingerprint);
    instanceId_ = QString::fromStdString(session_->runDirect("deploy"));
    QVERIFY(session_->awaitRecord(KorvanTableInstances, KorvanAttrServiceId, instanceId_));
    page_ = std::make_unique<InstancesView>(nullptr, session_->account(), 0);
    auto* tree = page_->findChild<QTreeWidget*>("treeWidget");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(1) == instanceId_)
            row_ = dynamic_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
    }
    QVERIFY(row_);
    tree->setCurrentItem(row_);
    QVERIFY(page_->findChild<QAbstractButton*>("launchSSHToolButton")->isEnabled());
}

void SecureShellTest::cleanupTestCase() {
    page_.reset();
    session_.reset();
}

void SecureShellTest::init() {
    QSettings().setValue(SecureShell::kTerminalSetting, fake("terminal") + " -e");
    for (const QString& name : QDir(fakes_.path()).entryList(QDir::Files)) {
        if (name != "terminal" && name != "ssh")
            QFile::remove(fake(name));
    }
    session_->program().presenter()->boxes.clear();
    KorvanUtils::removePrivateKey("deploy", fingerprint_);
    PrivateKeyFile::sweep();
}

QStringList SecureShellTest::terminalCalls() const {
    return QDir(fakes_.path()).entryList({"terminal-*"}, QDir::Files, QDir::Name);
}

bool SecureShellTest::launchAndWait() {
    const int before = terminalCalls().size();
    QTest::mouseClick(page_->findChild<QAbstractButton*>("launchSSHToolButton"), Qt::LeftButton);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kBound &&
           !(QFile::exists(fake("ssh.running")) && terminalCalls().size() > before))
        QTest::qWait(20);
    return QFile::exists(fake("ssh.running"));
}

void SecureShellTest::release() {
    QFile flag(fake("ssh.release"));
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(fake("ssh.running")), kBound);
}

QStringList SecureShellTest::keyFiles() const {
    return QDir(PrivateKeyFile::directory()).entryList(QDir::Files | QDir::Hidden);
}

void SecureShellTest::hostNames_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("service name") << "ec2-54-214-1-2.compute-1.amazonaws.com" << true;
    QTest::newRow("address") << "10.0.0.5" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("an option") << "-oProxyCommand=sh" << false;
    QTest::newRow("a user") << "root@host" << false;
    QTest::newRow("blank") << "host name" << false;
    QTest::newRow("shell text") << "host;reboot" << false;
    QTest::newRow("substitution") << "$(reboot)" << false;
    QTest::newRow("line end") << "host\n-oProxyCommand=sh" << false;
    QTest::newRow("outside ASCII") << "hóst" << false;
}

void SecureShellTest::hostNames() {
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QCOMPARE(SecureShell::isHostName(host), valid);
}

void SecureShellTest::withAStoredKey() {
    // Stored without a last line end; the client wants one.
    const QString key = "-----BEGIN RSA PRIVATE KEY-----\nMIIEo\n-----END RSA PRIVATE KEY-----";
    KorvanUtils::setPrivateKey("deploy", fingerprint_, key);
    QVERIFY(launchAndWait());
    QCOMPARE(terminalCalls().size(), 1);
    const QStringList terminal = nulList(contents(fake(terminalCalls().first())));
    const QStringList client = nulList(contents(fake("ssh.args")));
    QCOMPARE(client.size(), 6);
    const QString file = client[1];
    QCOMPARE(client, QStringList({"-i", file, "-o", "IdentitiesOnly=yes", "--", row_->text(8)}));
    QCOMPARE(QFileInfo(file).absolutePath(), PrivateKeyFile::directory());
    // The terminal got "-e", the wrapper with the key file, then the client.
    QCOMPARE(terminal.first(), QString("-e"));
    QCOMPARE(terminal.mid(terminal.size() - 7),
             QStringList({"ssh", "-i", file, "-o", "IdentitiesOnly=yes", "--", row_->text(8)}));
    QVERIFY(terminal.contains(file));
    // Private while it runs.
    QCOMPARE(contents(fake("ssh.mode")).trimmed(), QByteArray("600"));
    QCOMPARE(contents(fake("ssh.key")), key.toUtf8() + "\n");
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(PrivateKeyFile::directory()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
    QVERIFY(QFile::exists(file));

    release();
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(file), kBound);
    QVERIFY(session_->program().presenter()->boxes.isEmpty());
}

void SecureShellTest::withoutAStoredKey() {
    QVERIFY(launchAndWait());
    QCOMPARE(nulList(contents(fake("ssh.args"))), QStringList({"--", row_->text(8)}));
    QVERIFY(!QFile::exists(fake("ssh.mode")));
    QCOMPARE(keyFiles(), QStringList());
    release();
    QVERIFY(session_->program().presenter()->boxes.isEmpty());
}

void SecureShellTest::aHostileNameIsRefused_data() {
    QTest::addColumn<QString>("host");
    QTest::newRow("an option") << "-oProxyCommand=touch /tmp/korvan-owned";
    QTest::newRow("shell text") << "host; touch /tmp/korvan-owned";
    QTest::newRow("empty") << "";
}

void SecureShellTest::aHostileNameIsRefused() {
    QFETCH(QString, host);
    KorvanUtils::setPrivateKey("deploy", fingerprint_, "KEY\n");
    const QString real = row_->text(8);
    row_->setText(8, host); // as a service answer could have it
    QTest::mouseClick(page_->findChild<QAbstractButton*>("launchSSHToolButton"), Qt::LeftButton);
    row_->setText(8, real);
    RecordingPresenter* presenter = session_->program().presenter();
    QCOMPARE(presenter->boxes.size(), 1);
    QVERIFY(presenter->boxes[0].text.contains("is not a host name"));
    QCOMPARE(keyFiles(), QStringList());
    // The next launch is the first the terminal sees.
    presenter->boxes.clear();
    QVERIFY(launchAndWait());
    QCOMPARE(terminalCalls().size(), 1);
    QCOMPARE(nulList(contents(fake("ssh.args"))).last(), real);
    release();
}

void SecureShellTest::aTerminalThatCannotStartLeavesNoKey() {
    KorvanUtils::setPrivateKey("deploy", fingerprint_, "KEY\n");
    QSettings().setValue(SecureShell::kTerminalSetting, fake("no-such-terminal") + " -e");
    QTest::mouseClick(page_->findChild<QAbstractButton*>("launchSSHToolButton"), Qt::LeftButton);
    RecordingPresenter* presenter = session_->program().presenter();
    QCOMPARE(presenter->boxes.size(), 1);
    QVERIFY(presenter->boxes[0].text.contains("cannot be started"));
    QCOMPARE(keyFiles(), QStringList());
}

void SecureShellTest::aTerminalClosedWhileTheClientRunsLeavesNoKey_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("window closed") << SIGHUP;
    QTest::newRow("interrupted") << SIGINT;
    QTest::newRow("terminated") << SIGTERM;
}

void SecureShellTest::aTerminalClosedWhileTheClientRunsLeavesNoKey() {
    QFETCH(int, signalNumber);
    KorvanUtils::setPrivateKey("deploy", fingerprint_, "KEY\n");
    QVERIFY(launchAndWait());
    QCOMPARE(keyFiles().size(), 1);
    // A terminal that closes hangs up its whole process group: the wrapper
    // (which the fake terminal became) and the client.
    const pid_t wrapper = contents(fake("terminal.pid")).trimmed().toInt();
    QVERIFY(wrapper > 1);
    QCOMPARE(::kill(-::getpgid(wrapper), signalNumber), 0);
    QTRY_COMPARE_WITH_TIMEOUT(keyFiles(), QStringList(), kBound);
    QFile::remove(fake("ssh.running"));
}

void SecureShellTest::aClosedWindowEndsTheClientAndItsKey_data() {
    QTest::addColumn<bool>("ignoresHangUp");
    QTest::newRow("a client that never reads its terminal") << false;
    QTest::newRow("a client that ignores hang-ups") << true;
}

// A terminal window closes its master side: the kernel hangs up the session
// leader (the wrapper) and nothing else, whatever the client is doing.
void SecureShellTest::aClosedWindowEndsTheClientAndItsKey() {
    QFETCH(bool, ignoresHangUp);
    if (ignoresHangUp) {
        QFile flag(fake("ignore-hangup"));
        QVERIFY(flag.open(QIODevice::WriteOnly));
    }
    KorvanUtils::setPrivateKey("deploy", fingerprint_, "KEY\n");
    QSettings().setValue(SecureShell::kTerminalSetting,
                         QStringLiteral(KORVAN_PTY_TERMINAL) + QStringLiteral(" -e"));
    QTest::mouseClick(page_->findChild<QAbstractButton*>("launchSSHToolButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(fake("ssh.running")) && QFile::exists(fake("terminal.pid")), kBound);
    const pid_t terminal = contents(fake("terminal.pid")).trimmed().toInt();
    const pid_t wrapper = contents(fake("session.pid")).trimmed().toInt();
    const pid_t client = contents(fake("ssh.pid")).trimmed().toInt();
    LeftRunning left{{client, wrapper, terminal}};
    QVERIFY(terminal > 1 && wrapper > 1 && client > 1);
    QCOMPARE(::getsid(wrapper), wrapper);
    QCOMPARE(::getsid(client), wrapper);
    QCOMPARE(keyFiles().size(), 1);

    QCOMPARE(::kill(terminal, SIGTERM), 0); // the window is closed
    QTRY_COMPARE_WITH_TIMEOUT(keyFiles(), QStringList(), kBound);
    QTRY_VERIFY_WITH_TIMEOUT(!running(client), kBound);
    QTRY_VERIFY_WITH_TIMEOUT(!running(wrapper), kBound);
}

QTEST_MAIN(SecureShellTest)
#include "secure_shell_test.moc"
