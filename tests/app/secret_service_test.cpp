// The Secret Service store against a real gnome-keyring in a private D-Bus
// session (secret_service_test.sh starts both).
#include "platform/secret_service_store.h"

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

  private:
    SecretServiceStore store_;
    QStringList notices_;
};

void SecretServiceTest::initTestCase()
{
    const QString state = qEnvironmentVariable("KORVAN_SECRET_SERVICE");
    if (state != QLatin1String("started"))
        QSKIP(qPrintable(QStringLiteral("no Secret Service on this machine: ") +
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

QTEST_GUILESS_MAIN(SecretServiceTest)
#include "secret_service_test.moc"
