// The functions the library calls back: what they store, what they hand to
// MessageCenter and the installer path they give out.
#include "support/recording_presenter.h"
#include "support/waits.h"

#include "korvan.h"
#include "korvan_utils.h"
#include "library_callbacks.h"
#include "message_center.h"
#include "platform/memory_secret_store.h"
#include "startup.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <thread>

class LibraryCallbacksTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newKeyPairIsStoredBeforeItIsHandedOver();
    void errorTextIsReadAsUtf8();
    void installerPathIsInAPrivateDirectory();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MemorySecretStore> secrets_;
    RecordingPresenter* presenter_ = nullptr;
};

void LibraryCallbacksTest::initTestCase() {
    setApplicationNames();
    MessageCenter::instance(); // on this thread, as start-up creates it
}

void LibraryCallbacksTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_->path());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_->path() + "/cache"));
    secrets_ = std::make_unique<MemorySecretStore>();
    SecretStore::setInstance(secrets_.get());
    presenter_ = RecordingPresenter::install();
}

void LibraryCallbacksTest::cleanup() {
    MessagePresenter::setCurrent(nullptr);
    SecretStore::setInstance(nullptr);
}

void LibraryCallbacksTest::newKeyPairIsStoredBeforeItIsHandedOver() {
    QByteArray name = "deploy";
    QByteArray fingerprint = "1f:2e:3d";
    QByteArray material = "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----";
    KorvanKeyPair keyPair{name.data(), fingerprint.data(), material.data()};
    const SecretItem item = SecretItem::keyPair("deploy", "1f:2e:3d");

    std::atomic<bool> returned{false};
    std::thread operation([&] {
        resultCallback(KorvanResultKeyPair, &keyPair, 1, 7, nullptr);
        returned = true;
    });
    // No event is processed here, so the hand-over cannot have happened:
    // the key must be stored while the operation thread still waits.
    QElapsedTimer waited;
    waited.start();
    while (!secrets_->contains(item) && waited.elapsed() < korvan::test::kWaitBound)
        std::this_thread::yield();
    QVERIFY(secrets_->contains(item));
    QVERIFY(!returned);
    QTRY_VERIFY_WITH_TIMEOUT(returned, korvan::test::kWaitBound);
    operation.join();
    QCOMPARE(secrets_->value(item), QString::fromUtf8(material));
    QCOMPARE(KorvanUtils::privateKey("deploy", "1f:2e:3d"), QString::fromUtf8(material));
}

void LibraryCallbacksTest::errorTextIsReadAsUtf8() {
    errorCallback("The limit of Amazon\xc2\xa0"
                  "EBS volumes is reached.",
                  3, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(presenter_->boxes.size(), 1, korvan::test::kWaitBound);
    QCOMPARE(presenter_->boxes[0].text,
             QStringLiteral("The limit of Amazon\u00a0EBS volumes is reached."));
}

void LibraryCallbacksTest::installerPathIsInAPrivateDirectory() {
    char* path = nullptr;
    installerPathCallback(&path);
    QVERIFY(path);
    const QFileInfo installer(QFile::decodeName(path));
    free(path);
    QCOMPARE(installer.fileName(), QStringLiteral("korvan.msi"));
    QVERIFY(installer.absolutePath().startsWith(dir_->path()));
    const QFileInfo directory(installer.absolutePath());
    QVERIFY(directory.isDir());
    QCOMPARE(directory.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
}

QTEST_MAIN(LibraryCallbacksTest)
#include "library_callbacks_test.moc"
