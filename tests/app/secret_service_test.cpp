// The Secret Service store against a real gnome-keyring in a private D-Bus
// session (secret_service_test.sh starts both), and the accounts' secrets
// moving there from an older settings file.
#include "account_manager.h"
#include "korvan_utils.h"
#include "platform/secret_service_store.h"
#include "record_copy.h"

#include "support/recorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

class SecretServiceTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanup();
    void storesAndReadsBothKinds();
    void replacesAndRemoves();
    void answersOnAnotherThread();
    void aClearTextSecretMovesOutAtStart();

  private:
    SecretServiceStore store_;
    QStringList notices_;
};

void SecretServiceTest::initTestCase()
{
    const QString state = qEnvironmentVariable("KORVAN_SECRET_SERVICE");
    if (state != QLatin1String("started"))
        QFAIL(qPrintable(
            QStringLiteral("no Secret Service to test against: ") +
            (state.isEmpty() ? QStringLiteral("not run by secret_service_test.sh") : state)));
    SecretStore::setNoticeHandler([this](const QString& text) { notices_ << text; });
}

void SecretServiceTest::cleanup()
{
    QVERIFY2(notices_.isEmpty(), qPrintable(notices_.join(QLatin1Char('\n'))));
}

void SecretServiceTest::storesAndReadsBothKinds()
{
    const SecretItem account = SecretItem::account(QStringLiteral("6f1c2a1e-entry"));
    // Same name in the other kind: a separate item.
    const SecretItem namesake{SecretItem::PrivateKey, account.name};
    const SecretItem key = SecretItem::keyPair(QStringLiteral("deploy"),
                                               QStringLiteral("1f:51:ae:28:bf:89:e9:d8"));
    const QString pem = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nMIIEow\u00e9 \n"
                                       "-----END RSA PRIVATE KEY-----\n");
    QString error;
    QVERIFY2(store_.store(account, QStringLiteral("wJalrXUtnFEMI/K7MDENG"), &error), qPrintable(error));
    QVERIFY2(store_.store(key, pem, &error), qPrintable(error));

    SecretLookup found = store_.lookup(account);
    QCOMPARE(found.status, SecretLookup::Found);
    QCOMPARE(found.secret, QStringLiteral("wJalrXUtnFEMI/K7MDENG"));
    found = store_.lookup(key);
    QCOMPARE(found.status, SecretLookup::Found);
    QCOMPARE(found.secret, pem);
    QCOMPARE(store_.lookup(namesake).status, SecretLookup::Missing);
}

void SecretServiceTest::replacesAndRemoves()
{
    const SecretItem item = SecretItem::account(QStringLiteral("replaced-entry"));
    QString error;
    QVERIFY2(store_.store(item, QStringLiteral("old"), &error), qPrintable(error));
    QVERIFY2(store_.store(item, QStringLiteral("new"), &error), qPrintable(error));
    QCOMPARE(store_.lookup(item).secret, QStringLiteral("new"));

    QVERIFY2(store_.remove(item, &error), qPrintable(error));
    QCOMPARE(store_.lookup(item).status, SecretLookup::Missing);
    QVERIFY2(store_.remove(item, &error), qPrintable(error)); // nothing left: still fine
}

void SecretServiceTest::answersOnAnotherThread()
{
    const SecretItem item = SecretItem::keyPair(QStringLiteral("thread"), QStringLiteral("00:11"));
    bool stored = false;
    SecretLookup found;
    std::thread worker([&] {
        stored = store_.store(item, QStringLiteral("from a worker"), nullptr);
        found = store_.lookup(item);
    });
    worker.join();
    QVERIFY(stored);
    QCOMPARE(found.status, SecretLookup::Found);
    QCOMPARE(found.secret, QStringLiteral("from a worker"));
}

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString librarySecret(uint32_t account)
{
    RecordCopy accounts;
    if (accounts.read(KorvanTableAccounts, 0)) {
        for (const KorvanRecord& record : accounts) {
            if (record.id == account)
                return KorvanUtils::stringValue(&record, KorvanAttrSecretKey);
        }
    }
    return QString();
}

} // namespace

// An older version kept the secret in the settings file; the first start
// with a Secret Service moves it there, and later starts find it there.
void SecretServiceTest::aClearTextSecretMovesOutAtStart()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvan"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvan"));
    QTemporaryDir settingsDir;
    QVERIFY(settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    const QString file = settingsDir.filePath(QStringLiteral("Korvan/Korvan.conf"));
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    const QByteArray secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYzOLDERKEY";
    {
        QFile older(file);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("[Accounts]\n1\\AccountName=Older\n1\\AccessKeyID=AKIAOLDER\n"
                    "1\\Protocol=0\n1\\SecretAccessKey=" + secret + "\nsize=1\n");
    }

    QCOMPARE(korvan::test::initLibrary(), 0);
    AccountManager::instance()->load();
    QCOMPARE(librarySecret(1), QString::fromLatin1(secret));
    const QByteArray moved = fileBytes(file);
    QVERIFY2(!moved.contains(secret), moved.constData());
    QVERIFY(!moved.contains("SecretAccessKey"));
    QVERIFY(moved.contains("AKIAOLDER"));
    QSettings settings;
    settings.beginReadArray(QStringLiteral("Accounts"));
    settings.setArrayIndex(0);
    const QString entryId = settings.value(QStringLiteral("EntryId")).toString();
    settings.endArray();
    QVERIFY(!entryId.isEmpty());
    SecretServiceStore service;
    const SecretLookup stored = service.lookup(SecretItem::account(entryId));
    QCOMPARE(stored.status, SecretLookup::Found);
    QCOMPARE(stored.secret, QString::fromLatin1(secret));

    // The next start reads it from the Secret Service and writes nothing.
    korvan_shutdown();
    QCOMPARE(korvan::test::initLibrary(), 0);
    AccountManager::instance()->load();
    QCOMPARE(librarySecret(1), QString::fromLatin1(secret));
    QCOMPARE(fileBytes(file), moved);
    korvan_shutdown();
    QVERIFY(service.remove(SecretItem::account(entryId), nullptr));
}

QTEST_GUILESS_MAIN(SecretServiceTest)
#include "secret_service_test.moc"
