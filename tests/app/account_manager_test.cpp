// Accounts between the settings, protected storage and the library: each
// test runs against its own settings directory, a fresh library and an
// in-memory secret store.
#include "account_manager.h"
#include "platform/memory_secret_store.h"

#include "support/recorder.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A copy of one account as the library holds it, which outlives the library's own records. In
// plainHttp, 1 stands for HTTP, 0 for HTTPS and -1 for a value that could not be read.
struct AccountRecord {
    uint32_t id;
    QString name;
    QString accessKeyId;
    QString secretKey;
    int plainHttp;
};

// Gives a null QString when the attribute cannot be read. QString compares null and empty as
// equal, so the tests see a missing text and an empty one alike.
QString stringAttribute(const KorvanRecord& record, int attribute)
{
    char* value = nullptr;
    if (korvan_record_get_string(&value, &record, attribute) != 0)
        return QString();
    QString text = QString::fromUtf8(value);
    // The caller owns the returned text, which was allocated with malloc's family. It has been
    // copied into the QString by now.
    free(value);
    return text;
}

// Asks the library rather than AccountManager, so the tests check what really arrived there. A
// failed read gives an empty vector, on which at(0) throws instead of passing.
std::vector<AccountRecord> libraryAccounts()
{
    KorvanRecord* records = nullptr;
    size_t count = 0;
    std::vector<AccountRecord> accounts;
    if (korvan_get_records(&records, &count, KorvanTableAccounts, 0, nullptr) != 0)
        return accounts;
    for (size_t i = 0; i < count; ++i) {
        // Preset to a value no test expects: the result of the read is not checked, so an
        // attribute that leaves this untouched shows up as -1 and fails the comparison.
        int32_t plainHttp = -1;
        korvan_record_get_int(&plainHttp, &records[i], KorvanAttrPlainHttp);
        accounts.push_back({records[i].id, stringAttribute(records[i], KorvanAttrName),
                            stringAttribute(records[i], KorvanAttrAccessKeyId),
                            stringAttribute(records[i], KorvanAttrSecretKey), plainHttp});
    }
    korvan_free_records(records, count);
    return accounts;
}

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, so the rows of one
// table do not see each other's settings or secrets.
class AccountManagerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartAddsTheDefaultAccount();
    void loadsStoredAccountsInOrder();
    // A slot ending in _data fills the table for the slot of the same name, which then runs once
    // for each row.
    void protocolOtherThanHttpLoadsAsHttps_data();
    void protocolOtherThanHttpLoadsAsHttps();
    void saveKeepsSecretsOutOfTheSettings();
    void clearTextSecretMovesToProtectedStorage();
    void clearTextSecretMovesOutAtLoad_data();
    void clearTextSecretMovesOutAtLoad();
    void failedProtectedWriteLosesNoSecret();
    void unreadableSecretIsNotOverwritten();
    void removingAnAccountKeepsTheOthersSecrets();
    void removingTheLastAccountAddsTheDefault();
    void updatingAnUnknownNumberSavesNothing();
    void settingsArePrivate();

  private:
    QString settingsFile() const;
    void writeSettings(const QByteArray& text);
    QByteArray settingsBytes() const;
    // A new run: fresh library numbering, the accounts read again.
    void restart();

    // Replaced in init; destroying the old object deletes its directory with the settings in it.
    std::unique_ptr<QTemporaryDir> dir_;
    // Owned here, while SecretStore only gets the raw pointer. Cleanup therefore resets the
    // instance before the next init replaces this object.
    std::unique_ptr<MemorySecretStore> secrets_;
    // The texts the user would have been shown. Tests count them to see that a failure is reported
    // once.
    QStringList notices_;
    // True only after the library started, so that cleanup does not shut down one that never came
    // up.
    bool libraryUp_ = false;
};

void AccountManagerTest::initTestCase()
{
    // The two names decide which file a QSettings made without arguments opens, and settingsFile
    // spells out the same path.
    QCoreApplication::setOrganizationName(QStringLiteral("Korvan"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvan"));
    SecretStore::setNoticeHandler([this](const QString& text) { notices_ << text; });
}

void AccountManagerTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Affects only QSettings objects created afterwards, so it has to come before anything loads
    // accounts.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_->path());
    secrets_ = std::make_unique<MemorySecretStore>();
    SecretStore::setInstance(secrets_.get());
    notices_.clear();
    QCOMPARE(korvan::test::initLibrary(), 0);
    // A failed QCOMPARE returns from the function, so this line is reached only with a running
    // library.
    libraryUp_ = true;
}

void AccountManagerTest::cleanup()
{
    if (libraryUp_)
        korvan_shutdown();
    libraryUp_ = false;
    SecretStore::setInstance(nullptr);
}

QString AccountManagerTest::settingsFile() const
{
    return dir_->path() + QStringLiteral("/Korvan/Korvan.conf");
}

// Writes raw INI text, so a test controls exactly which keys exist. The file is closed when the
// function returns, before the test lets the manager read it. A failed check here ends only this
// helper, not the calling test.
void AccountManagerTest::writeSettings(const QByteArray& text)
{
    // In a fresh temporary directory the organization's folder does not exist yet, and opening the
    // file would fail without it.
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A file that cannot be opened reads as empty, which would satisfy any check that a text is
// absent.
QByteArray AccountManagerTest::settingsBytes() const
{
    QFile file(settingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The settings file and the secret store survive this, but the library starts empty, so what
// libraryAccounts gives afterwards was read back from those two. Account numbers start at 1 again.
void AccountManagerTest::restart()
{
    korvan_shutdown();
    QCOMPARE(korvan::test::initLibrary(), 0);
    AccountManager::instance()->load();
}

void AccountManagerTest::firstStartAddsTheDefaultAccount()
{
    AccountManager::instance()->load();
    const auto accounts = libraryAccounts();
    QCOMPARE(accounts.size(), size_t(1));
    QCOMPARE(accounts[0].name, QStringLiteral("Untitled Account"));
    QCOMPARE(accounts[0].accessKeyId, QString());
    QCOMPARE(accounts[0].secretKey, QString());
    QCOMPARE(accounts[0].plainHttp, 0);

    QSettings settings;
    // beginReadArray returns the stored size, so this shows that loading also saved the default
    // account and did not just add it to the library.
    QCOMPARE(settings.beginReadArray(QStringLiteral("Accounts")), 1);
}

void AccountManagerTest::loadsStoredAccountsInOrder()
{
    // The first entry names its protected item through EntryId and has no secret in the file; the
    // second is the reverse. In the INI text \x00e9 is the escape QSettings decodes to one
    // accented letter, and the t after it ends the hex digits.
    writeSettings("[Accounts]\n"
                  "1\\EntryId=first\n1\\AccountName=Production\n1\\AccessKeyID=AKIAFIRST\n"
                  "1\\Protocol=0\n"
                  "2\\AccountName=Test \\x00e9t\\x00e9\n2\\AccessKeyID=AKIASECOND\n"
                  "2\\Protocol=1\n2\\SecretAccessKey=legacy-secret\n"
                  "size=2\n");
    secrets_->put(SecretItem::account(QStringLiteral("first")), QStringLiteral("protected-secret"));

    AccountManager::instance()->load();

    const auto accounts = libraryAccounts();
    QCOMPARE(accounts.size(), size_t(2));
    // The fresh library numbers accounts from 1 in the order of the array.
    QCOMPARE(accounts[0].id, 1u);
    QCOMPARE(accounts[0].name, QStringLiteral("Production"));
    QCOMPARE(accounts[0].accessKeyId, QStringLiteral("AKIAFIRST"));
    QCOMPARE(accounts[0].secretKey, QStringLiteral("protected-secret"));
    QCOMPARE(accounts[0].plainHttp, 0);
    QCOMPARE(accounts[1].id, 2u);
    QCOMPARE(accounts[1].name, QStringLiteral("Test \u00e9t\u00e9"));
    QCOMPARE(accounts[1].accessKeyId, QStringLiteral("AKIASECOND"));
    QCOMPARE(accounts[1].secretKey, QStringLiteral("legacy-secret"));
    QCOMPARE(accounts[1].plainHttp, 1);
    // Loading writes only to take the clear-text secret out.
    const QByteArray after = settingsBytes();
    QVERIFY(!after.contains("legacy-secret"));
    QVERIFY(after.contains("AKIASECOND"));
    QVERIFY(notices_.isEmpty());
}

// In each row, entry holds extra lines for the stored account, failing makes protected storage
// refuse, rewritten tells whether loading may change the file, and secret is what the library must
// end up with.
void AccountManagerTest::clearTextSecretMovesOutAtLoad_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("protectedSecret"); // put under "held" first, when not empty
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<QString>("secret");
    QTest::newRow("protected storage answers")
        << QByteArray("1\\SecretAccessKey=clear-text\n") << QString() << false << true
        << QStringLiteral("clear-text");
    // The file holds the only lasting copy here, so it must stay untouched while the library still
    // gets the secret for this run.
    QTest::newRow("no protected storage")
        << QByteArray("1\\SecretAccessKey=clear-text\n") << QString() << true << false
        << QStringLiteral("clear-text");
    // With both copies present the protected one wins, and the stale text is removed from the file
    // without replacing it.
    QTest::newRow("already protected")
        << QByteArray("1\\EntryId=held\n1\\SecretAccessKey=stale\n")
        << QStringLiteral("protected") << false << true << QStringLiteral("protected");
    // Nothing has to be moved, so loading must not write at all.
    QTest::newRow("no clear text") << QByteArray("1\\EntryId=held\n")
                                   << QStringLiteral("protected") << false << false
                                   << QStringLiteral("protected");
}

void AccountManagerTest::clearTextSecretMovesOutAtLoad()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, protectedSecret);
    QFETCH(bool, failing);
    QFETCH(bool, rewritten);
    QFETCH(QString, secret);
    // The row's lines are spliced into entry 1, ahead of the array size.
    writeSettings("[Accounts]\n1\\AccountName=Older\n1\\AccessKeyID=AKIAOLD\n" + entry +
                  "size=1\n");
    if (!protectedSecret.isEmpty())
        secrets_->put(SecretItem::account(QStringLiteral("held")), protectedSecret);
    secrets_->setFailing(failing);
    // The exact bytes are kept, so that even a rewrite that changes no account but alters the text
    // is noticed.
    const QByteArray before = settingsBytes();

    AccountManager::instance()->load();
    QCOMPARE(libraryAccounts().at(0).secretKey, secret);
    const QByteArray after = settingsBytes();
    QCOMPARE(after != before, rewritten);
    if (rewritten) {
        QVERIFY(!after.contains("SecretAccessKey"));
        QVERIFY(after.contains("AKIAOLD"));
    }
    QCOMPARE(notices_.size(), failing ? 1 : 0);
    // With storage failing nothing was moved, so the checks on the moved secret do not apply.
    if (failing)
        return;
    // One item in either case: the moved secret got a new one, or the held one was kept without a
    // second beside it.
    QCOMPARE(secrets_->count(), 1);

    // Once moved, the next start finds the secret protected and writes nothing.
    restart();
    QCOMPARE(libraryAccounts().at(0).secretKey, secret);
    QCOMPARE(settingsBytes(), after);
}

// Only the number 1 selects plain HTTP; a missing, unreadable or unknown value must fall back to
// HTTPS.
void AccountManagerTest::protocolOtherThanHttpLoadsAsHttps_data()
{
    QTest::addColumn<QByteArray>("protocolLine");
    QTest::addColumn<int>("plainHttp");
    QTest::newRow("http") << QByteArray("1\\Protocol=1\n") << 1;
    QTest::newRow("https") << QByteArray("1\\Protocol=0\n") << 0;
    QTest::newRow("missing") << QByteArray() << 0;
    QTest::newRow("not a number") << QByteArray("1\\Protocol=http\n") << 0;
    // This row and the next would load as HTTP if any value other than 0 counted as true.
    QTest::newRow("two") << QByteArray("1\\Protocol=2\n") << 0;
    QTest::newRow("minus one") << QByteArray("1\\Protocol=-1\n") << 0;
}

void AccountManagerTest::protocolOtherThanHttpLoadsAsHttps()
{
    QFETCH(QByteArray, protocolLine);
    QFETCH(int, plainHttp);
    writeSettings("[Accounts]\n1\\AccountName=A\n" + protocolLine + "size=1\n");

    AccountManager::instance()->load();
    QCOMPARE(libraryAccounts().at(0).plainHttp, plainHttp);

    // An unrelated change saves the normalised value.
    AccountManager::instance()->updateAccount(1, QStringLiteral("Renamed"), QString(), QString(),
                                              plainHttp);
    // Read back through a new QSettings object. Index 0 is the entry written as 1 in the file,
    // since QSettings numbers array entries from 1 there. For the row with Protocol=2 the stored
    // value has become 0.
    QSettings settings;
    settings.beginReadArray(QStringLiteral("Accounts"));
    settings.setArrayIndex(0);
    QCOMPARE(settings.value(QStringLiteral("Protocol")).toInt(), plainHttp);
}

void AccountManagerTest::saveKeepsSecretsOutOfTheSettings()
{
    const QString secret = QStringLiteral("wJzxyQAywICNO/U9FHUOY/kMbKbrSXvNTQZBBNUHM");
    AccountManager::instance()->load();
    // No save call follows: updateAccount is expected to write the settings and the secret itself.
    AccountManager::instance()->updateAccount(1, QStringLiteral("Main"), QStringLiteral("AKIAMAIN"),
                                              secret, 0);

    const QByteArray bytes = settingsBytes();
    // Shows that the file was really written, which gives the two checks for absence below their
    // meaning.
    QVERIFY(bytes.contains("AKIAMAIN"));
    QVERIFY(!bytes.contains(secret.toUtf8()));
    QVERIFY(!bytes.contains("SecretAccessKey"));
    QCOMPARE(secrets_->count(), 1);

    restart();
    // The file no longer holds the secret, so after the restart it can only have come from
    // protected storage.
    QCOMPARE(libraryAccounts().at(0).secretKey, secret);
}

void AccountManagerTest::clearTextSecretMovesToProtectedStorage()
{
    writeSettings("[Accounts]\n1\\AccountName=Old\n1\\AccessKeyID=AKIAOLD\n"
                  "1\\SecretAccessKey=old-clear-text\nsize=1\n");
    AccountManager::instance()->load();
    QCOMPARE(libraryAccounts().at(0).secretKey, QStringLiteral("old-clear-text"));

    // Saving right after a load must not bring the clear text back, nor leave an empty key for it.
    AccountManager::instance()->save();
    const QByteArray bytes = settingsBytes();
    QVERIFY(!bytes.contains("old-clear-text"));
    QVERIFY(!bytes.contains("SecretAccessKey"));

    restart();
    QCOMPARE(libraryAccounts().at(0).secretKey, QStringLiteral("old-clear-text"));
}

// Account 1 has its secret in protected storage and account 2 in clear text, and storage fails
// from before the load until after the update. This shows that neither secret is lost meanwhile
// and that a later save catches up.
void AccountManagerTest::failedProtectedWriteLosesNoSecret()
{
    writeSettings("[Accounts]\n"
                  "1\\EntryId=kept\n1\\AccountName=Protected\n1\\AccessKeyID=AKIA1\n"
                  "2\\AccountName=Legacy\n2\\AccessKeyID=AKIA2\n2\\SecretAccessKey=clear-old\n"
                  "size=2\n");
    const SecretItem kept = SecretItem::account(QStringLiteral("kept"));
    secrets_->put(kept, QStringLiteral("protected-old"));
    // Set after the item is stored but before loading, so that the load already meets the failure.
    secrets_->setFailing(true);
    AccountManager::instance()->load();

    AccountManager::instance()->updateAccount(1, QStringLiteral("Protected"), QStringLiteral("AKIA1"),
                                              QStringLiteral("protected-new"), 0);

    // The older protected value stands, the clear-text one stays where it
    // was, the new secret is in use for this run, and the user was told once.
    QCOMPARE(secrets_->value(kept), QStringLiteral("protected-old"));
    // The lookup goes through SecretStore and gives the new value, while the item beneath still
    // holds the old one: the unsaved secret is kept for the run.
    QCOMPARE(SecretStore::instance().lookup(kept).secret, QStringLiteral("protected-new"));
    QCOMPARE(libraryAccounts().at(0).secretKey, QStringLiteral("protected-new"));
    const QByteArray bytes = settingsBytes();
    QVERIFY(!bytes.contains("protected-new"));
    QVERIFY(bytes.contains("SecretAccessKey=clear-old"));
    // One notice in total, although both the load and the update ran into the failing storage.
    QCOMPARE(notices_.size(), 1);

    // Once protected storage answers again, the next save completes both.
    secrets_->setFailing(false);
    // Passes no values again, so the new secret written now must be the one kept from the failed
    // update. The clear text of account 2 is moved in the same save.
    AccountManager::instance()->save();
    QCOMPARE(secrets_->value(kept), QStringLiteral("protected-new"));
    QVERIFY(!settingsBytes().contains("clear-old"));
    restart();
    const auto accounts = libraryAccounts();
    QCOMPARE(accounts.at(0).secretKey, QStringLiteral("protected-new"));
    QCOMPARE(accounts.at(1).secretKey, QStringLiteral("clear-old"));
}

void AccountManagerTest::unreadableSecretIsNotOverwritten()
{
    writeSettings("[Accounts]\n1\\EntryId=locked\n1\\AccountName=A\n1\\AccessKeyID=AKIA\n"
                  "size=1\n");
    const SecretItem locked = SecretItem::account(QStringLiteral("locked"));
    secrets_->put(locked, QStringLiteral("unread"));
    secrets_->setFailing(true);
    AccountManager::instance()->load();
    // The library gets an empty secret because the stored one could not be read, not because there
    // is none.
    QCOMPARE(libraryAccounts().at(0).secretKey, QString());
    QCOMPARE(notices_.size(), 1);

    // A change of another value saves while the secret is readable again.
    secrets_->setFailing(false);
    // Hands back the empty secret the account was loaded with. Treating it as a new value would
    // erase the stored secret, which has become writable again.
    AccountManager::instance()->updateAccount(1, QStringLiteral("B"), QStringLiteral("AKIA"),
                                              QString(), 0);
    QCOMPARE(secrets_->value(locked), QStringLiteral("unread"));
}

void AccountManagerTest::removingAnAccountKeepsTheOthersSecrets()
{
    AccountManager* manager = AccountManager::instance();
    manager->load();
    manager->updateAccount(1, QStringLiteral("One"), QStringLiteral("K1"), QStringLiteral("S1"), 0);
    manager->appendAccount(QStringLiteral("Two"), QStringLiteral("K2"), QStringLiteral("S2"), 1);
    manager->appendAccount(QStringLiteral("Three"), QStringLiteral("K3"), QStringLiteral("S3"), 0);
    manager->save();
    QCOMPARE(secrets_->count(), 3);

    // Removing saves at once. The remaining entries move up, Two from position 2 to 1 and Three
    // from 3 to 2.
    manager->removeAccount(1);
    QCOMPARE(secrets_->count(), 2); // the removed account's item went with the save
    const QByteArray bytes = settingsBytes();
    QVERIFY(bytes.contains("size=2"));
    // The array got shorter, so the keys of its old third entry must be gone, not just left behind
    // the new size.
    QVERIFY(!bytes.contains("3\\"));
    QVERIFY(!bytes.contains("One"));

    // Positions and library numbers have both shifted, so this shows that each secret still
    // follows its own account.
    restart();
    const auto accounts = libraryAccounts();
    QCOMPARE(accounts.size(), size_t(2));
    QCOMPARE(accounts[0].name, QStringLiteral("Two"));
    QCOMPARE(accounts[0].secretKey, QStringLiteral("S2"));
    QCOMPARE(accounts[0].plainHttp, 1);
    QCOMPARE(accounts[1].name, QStringLiteral("Three"));
    QCOMPARE(accounts[1].secretKey, QStringLiteral("S3"));
}

void AccountManagerTest::removingTheLastAccountAddsTheDefault()
{
    AccountManager* manager = AccountManager::instance();
    manager->load();
    manager->updateAccount(1, QStringLiteral("Only"), QStringLiteral("K"), QStringLiteral("S"), 0);

    manager->removeAccount(1);
    auto accounts = libraryAccounts();
    QCOMPARE(accounts.size(), size_t(1));
    // The default is added as a new account in the same library run, so it gets number 2 and not
    // the freed 1.
    QCOMPARE(accounts[0].id, 2u);
    QCOMPARE(accounts[0].name, QStringLiteral("Untitled Account"));
    QCOMPARE(secrets_->count(), 0);

    // An unknown number removes nothing and still saves.
    QFile::remove(settingsFile());
    manager->removeAccount(77);
    QCOMPARE(libraryAccounts().size(), size_t(1));
    // The file was deleted just before, so the name can only be there because the call saved.
    QVERIFY(settingsBytes().contains("Untitled Account"));
}

void AccountManagerTest::updatingAnUnknownNumberSavesNothing()
{
    AccountManager::instance()->load();
    // Not empty: loading has already written the default account, so the comparison below has
    // something to protect.
    const QByteArray before = settingsBytes();
    AccountManager::instance()->updateAccount(9, QStringLiteral("X"), QStringLiteral("K"),
                                              QStringLiteral("S"), 1);
    QCOMPARE(settingsBytes(), before);
    QCOMPARE(libraryAccounts().at(0).name, QStringLiteral("Untitled Account"));
    // The secret of the rejected update must not reach protected storage either.
    QCOMPARE(secrets_->count(), 0);
}

void AccountManagerTest::settingsArePrivate()
{
    writeSettings("[Accounts]\n1\\AccountName=A\n1\\SecretAccessKey=clear\nsize=1\n");
    const QString directory = QFileInfo(settingsFile()).absolutePath();
    // Starts with a folder and a file that others can read, so the test shows that existing
    // permissions are tightened, not just that new files are created private.
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                         QFileDevice::ExeOther);
    QFile::setPermissions(settingsFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadOther);

    // On Unix Qt reports the rights of the current user next to those of the owner. The test owns
    // the file, so both groups of flags are expected although only the owner's are set.
    const auto privateDirectory = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                  QFileDevice::WriteUser | QFileDevice::ExeUser;
    const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadUser | QFileDevice::WriteUser;
    AccountManager::instance()->load(); // the clear-text secret is hidden at once
    QCOMPARE(QFileInfo(settingsFile()).permissions(), privateFile);
    QCOMPARE(QFileInfo(directory).permissions(), privateDirectory);

    AccountManager::instance()->save();
    // Checked again because the save writes the settings anew, and the permissions have to survive
    // that.
    QCOMPARE(QFileInfo(settingsFile()).permissions(), privateFile);
    QCOMPARE(QFileInfo(directory).permissions(), privateDirectory);
}

// Runs with a QCoreApplication and needs no display. The moc include below belongs to the test
// class, whose Q_OBJECT is in this source file and not in a header.
QTEST_GUILESS_MAIN(AccountManagerTest)
#include "account_manager_test.moc"
