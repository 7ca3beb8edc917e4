// The update offer, the download of installer and signature, the signature
// check and the hand-over to the installer layer.
#include "installer_signature.h"
#include "library_callbacks.h"
#include "message_center.h"
#include "mime_types.h"
#include "peers/raw_peer.h"
#include "platform/installer.h"
#include "support/recording_presenter.h"
#include "support/waits.h"
#include "update_flow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Lets Key release its EVP_PKEY through OpenSSL's own free function. A unique_ptr skips its
// deleter when it holds null, so a failed key generation gives an empty Key that callers can test
// with QVERIFY.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Generates a fresh private key of the named type. The branches differ because EVP_PKEY_Q_keygen
// reads a different extra argument for each algorithm, and the compiler cannot check those
// variadic arguments. The result is empty when generation fails.
Key makeKey(const QByteArray& type) {
    // RSA expects the bit length as a size_t. The explicit conversion matters, since a plain int
    // literal would be passed with another width on 64-bit platforms.
    if (type == "RSA")
        return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)));
    if (type == "EC")
        return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    // Types such as ED25519 have fixed parameters, so nothing follows the type name.
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, type.constData()));
}

// Gives the public half of the key in the PEM form that init() stores in the settings and that
// checksSignatures() hands straight to the checker. The private half is not written.
QByteArray publicPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data pointer belongs to the memory BIO, so the bytes are copied here, before BIO_free()
    // releases them.
    QByteArray pem(data, int(size));
    BIO_free(bio);
    return pem;
}

// Makes the detached signature that the tests serve as the ".sig" file. It returns an empty array
// when the context cannot be set up or the size query fails, which is why checksSignatures() tests
// the result for being empty.
QByteArray sign(EVP_PKEY* key, const QByteArray& bytes) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const int id = EVP_PKEY_get_id(key);
    // Ed25519 and Ed448 hash inside the signature scheme, and OpenSSL refuses a separate digest
    // for them. RSA and EC keys sign a SHA-256 digest.
    const EVP_MD* digest = id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448 ? nullptr : EVP_sha256();
    size_t size = 0;
    QByteArray signature;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    // The first EVP_DigestSign() call has no output buffer and only reports the largest size the
    // signature can have. The buffer is sized from that before the second call signs.
    if (EVP_DigestSignInit(context, nullptr, digest, nullptr, key) == 1 &&
        EVP_DigestSign(context, nullptr, &size, data, size_t(bytes.size())) == 1) {
        signature.resize(int(size));
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size, data,
                       size_t(bytes.size()));
        // The size reported first is an upper bound. A DER-encoded P-256 signature may need up to
        // 72 bytes but often takes 70 or 71, so the array is cut to the length really written.
        // Left-over bytes would become part of the signature file.
        signature.resize(int(size));
    }
    EVP_MD_CTX_free(context);
    return signature;
}

// Replaces the file's content and returns true only if it opened and took all the bytes. An empty
// array counts as success, since 0 bytes written equals its size; the "empty file" rows depend on
// that. The QFile closes on return, so the content is there for the next reader.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Takes the place of the platform installer: it runs nothing, notes the path it was given and
// succeeds or fails as the test chose through succeed.
class RecordingInstaller : public Installer {
  public:
    bool start(const QString& file, QString* error) override {
        // The path is noted before the outcome is decided, so a refused start is still counted.
        // installerThatCannotStartKeepsProgramRunning() relies on this to see that the start was
        // tried.
        started << file;
        if (!succeed)
            *error = QStringLiteral("Installer refused to run.");
        return succeed;
    }
    QStringList started;
    bool succeed = true;
};

// One request the update flow made of its downloader. The userdata is kept because serve() has to
// send the same pointer back with the completion event; it is what tells a finished signature from
// a finished installer.
struct Download {
    QByteArray uri;
    QByteArray path;
    void* userdata;
};

const char kUri[] = "https://updates.example.test/korvan-2.0.msi";

} // namespace

// Drives the update flow of the shared MessageCenter from offer to installer start. The presenter
// supplies the user's answers, the downloader set in init() only records requests, and serve()
// plays the completed download. A test then looks at the boxes shown, the installer's started list
// and the quits_ counter. The key, the message center and the home directory last for the whole
// run, while the presenter, installer, settings and recorded downloads are renewed before each
// test.
class UpdateFlowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();

    void offerAcceptedInstallsVerifiedInstaller();
    void updatesThroughTheLibraryFromAPeer();
    void offerDeclinedDownloadsNothing();
    void tamperedInstallerIsRefused();
    void refusesWithoutTrust_data();
    void refusesWithoutTrust();
    void installerQuestionDeclinedKeepsFile();
    void installerThatCannotStartKeepsProgramRunning();
    void checksSignatures_data();
    void checksSignatures();
    void commandInstallerRunsConfiguredCommand();
    void commandInstallerReportsWhatFails_data();
    void commandInstallerReportsWhatFails();
    void installerLivesInPrivateDirectory();

  private:
    // Posts the offer from an operation thread and dispatches until the
    // producer is released; true when it was released before the answer.
    bool deliverOffer(const QByteArray& message);
    // What the library does once a download is complete.
    void serve(const Download& download, const QByteArray& bytes);
    void acceptOfferAndServe(const QByteArray& installerBytes, const QByteArray& signature);

    // Settings and cache of this process only (QStandardPaths' test mode
    // would share them with every other test running at the same time).
    QTemporaryDir home_;
    MessageCenter* center_ = nullptr;
    RecordingPresenter* presenter_ = nullptr;
    // Observes the installer that the update flow owns. init() points it at a new one before each
    // test.
    RecordingInstaller* installer_ = nullptr;
    QVector<Download> downloads_;
    int quits_ = 0;
    Key key_;
    QString installerPath_;
};

void UpdateFlowTest::initTestCase() {
    QVERIFY(home_.isValid());
    // Both variables have to be set before the first settings access and the path lookup below, so
    // that settings and cache resolve inside home_. The organization and application names are
    // needed for the default QSettings constructor to find its file.
    qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home_.filePath("cache").toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("Korvan"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvan"));
    center_ = MessageCenter::instance();
    key_ = makeKey("ED25519");
    QVERIFY(key_);
    installerPath_ = UpdateFlow::installerPath();
    // init() deletes the files at this path before each test, so the run stops here if the path
    // lies outside the temporary home and could be a user's real cache.
    QVERIFY(installerPath_.startsWith(home_.path()));
}

void UpdateFlowTest::init() {
    // Values written by the previous test, such as another public key or an installer command,
    // must not reach this one. The key written next is the one that matches sign(key_.get(), ...),
    // so verification passes unless a test changes something.
    QSettings().clear();
    QSettings().setValue("Update/PublicKey", QString::fromUtf8(publicPem(key_.get())));
    presenter_ = RecordingPresenter::install();
    downloads_.clear();
    quits_ = 0;
    UpdateFlow& flow = center_->updateFlow();
    auto installer = std::make_unique<RecordingInstaller>();
    // The raw pointer is taken before the move, because the local unique_ptr is null afterwards.
    installer_ = installer.get();
    flow.setInstaller(std::move(installer));
    flow.setQuit([this] { ++quits_; });
    // Records the request and reports success without creating a file. The download stays open
    // until the test calls serve(), which lets a test look at the state between the steps.
    flow.setDownloader([this](const QByteArray& uri, const QByteArray& path, void* userdata) {
        downloads_.append(Download{uri, path, userdata});
        return 0;
    });
    QFile::remove(installerPath_);
    QFile::remove(installerPath_ + ".sig");
}

// Sends the offer the way the library does, from another thread, while this thread dispatches. The
// presenter's whileOpen hook waits for the producer while the box is still unanswered. If the
// producer gets out in that time, posting did not depend on the user's answer and the result is
// true.
bool UpdateFlowTest::deliverOffer(const QByteArray& message) {
    // The offer only points at the message and the address. Both outlive the producer, which is
    // joined before this function returns. The casts are needed because the struct has non-const
    // char pointers.
    KorvanUpdateOffer offer{const_cast<char*>(message.constData()), const_cast<char*>(kUri)};
    std::atomic<bool> returned{false};
    bool releasedBeforeAnswer = false;
    presenter_->whileOpen = [&](const RecordedBox&) {
        // The bound turns a producer that is stuck until the box closes into a false result
        // instead of a test that hangs.
        QDeadlineTimer deadline(korvan::test::kWaitBound);
        while (!returned && !deadline.hasExpired())
            std::this_thread::yield();
        releasedBeforeAnswer = returned;
    };
    std::thread producer([&] {
        center_->postResult(KorvanResultUpdateOffer, &offer, 1, 3, nullptr);
        returned = true;
    });
    QDeadlineTimer deadline(korvan::test::kWaitBound);
    // Dispatching has to go on while the producer is still inside postResult(), and the box with
    // its hook runs within dispatch(). Joining first would leave nobody to handle the posted
    // offer.
    while (!returned && !deadline.hasExpired())
        center_->dispatch();
    producer.join();
    // The hook refers to local variables of this call. It is removed before they go away, because
    // later boxes in the same test would run it again.
    presenter_->whileOpen = nullptr;
    return releasedBeforeAnswer;
}

// Puts the file in place first and only then posts the completion event, since the flow reads the
// file in answer to that event. decodeName() undoes the encodeName() form in which the path was
// requested.
void UpdateFlowTest::serve(const Download& download, const QByteArray& bytes) {
    QVERIFY(writeFile(QFile::decodeName(download.path), bytes));
    center_->postEvent(KorvanNotifyUpdateDownloaded, 0, download.userdata);
    center_->dispatch();
}

// Brings the flow to the point where both files have arrived. Only the offer gets an answer, which
// suits the callers: they expect the signature check to stop the update before an installer
// question. The size checks also fix the order, with the signature requested first and the
// installer only after it is in.
void UpdateFlowTest::acceptOfferAndServe(const QByteArray& installerBytes,
                                         const QByteArray& signature) {
    presenter_->answers = {true};
    QVERIFY(deliverOffer("A new version is available."));
    QCOMPARE(downloads_.size(), 1);
    serve(downloads_[0], signature);
    QCOMPARE(downloads_.size(), 2);
    serve(downloads_[1], installerBytes);
}

void UpdateFlowTest::offerAcceptedInstallsVerifiedInstaller() {
    // The length is given explicitly: 16 characters of text plus three control bytes make 19. The
    // payload is binary, as an installer would be.
    const QByteArray installer("installer bytes \x01\x02\x03", 19);
    presenter_->answers = {true, true};
    // Non-ASCII letters, an ampersand and markup show that the message is decoded as UTF-8 and
    // reaches the box unchanged.
    const QByteArray message = QString::fromUtf8("Korvan 2.0 — größer & <b>besser</b>").toUtf8();

    QVERIFY2(deliverOffer(message), "the library thread waited on the user");

    QCOMPARE(presenter_->boxes.size(), 1);
    QVERIFY(presenter_->boxes[0].question);
    QCOMPARE(presenter_->boxes[0].text, QString::fromUtf8(message));
    // The signature comes first, tagged; the installer once it is in.
    QCOMPARE(downloads_.size(), 1);
    QCOMPARE(downloads_[0].uri, QByteArray(kUri) + ".sig");
    QCOMPARE(downloads_[0].path, QFile::encodeName(installerPath_ + ".sig"));
    // The signature request carries a non-null userdata and the installer request a null one.
    // Completion events return that pointer, so the two downloads can be told apart.
    QVERIFY(downloads_[0].userdata);
    serve(downloads_[0], sign(key_.get(), installer));
    QCOMPARE(downloads_.size(), 2);
    QCOMPARE(downloads_[1].uri, QByteArray(kUri));
    QCOMPARE(downloads_[1].path, QFile::encodeName(installerPath_));
    QVERIFY(!downloads_[1].userdata);
    // Still only the offer's box: the installer question must wait until the installer has arrived
    // and been checked.
    QCOMPARE(presenter_->boxes.size(), 1);

    serve(downloads_[1], installer);

    QCOMPARE(presenter_->boxes.size(), 2);
    QCOMPARE(presenter_->boxes[1].text,
             QStringLiteral("New version of Korvan is available! Would you like to exit the "
                            "application and start installation process?"));
    QCOMPARE(installer_->started, QStringList({installerPath_}));
    QCOMPARE(quits_, 1);
}

void UpdateFlowTest::updatesThroughTheLibraryFromAPeer() {
    using korvan::test::Listener;
    using korvan::test::RawAnswer;
    const QByteArray installer(4096, 'i');
    std::unique_ptr<korvan::test::RawPeer> peer;
    // The peer reports a failed start by throwing. The exception is turned into a test failure
    // with its text, as it must not leave a Qt test slot.
    try {
        peer = std::make_unique<korvan::test::RawPeer>(std::vector<Listener>{Listener::Https});
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    const std::string base = peer->baseUrl(Listener::Https);
    const std::string uri = base + "/korvan-2.0.msi";
    // The route's path is the application name passed to korvan_init() below, while the
    // UpdateEndpoint setting holds only the base address. The answer names the installer, and the
    // signature route is that name with ".sig" added.
    peer->setRoute("GET", "/KorvanTest",
                   {RawAnswer::text(200,
                                    "<?xml version=\"1.0\"?><Update><URI>" + uri +
                                        "</URI><Message>Korvan 2.0 is out.</Message></Update>",
                                    "application/xml")});
    peer->setRoute("GET", "/korvan-2.0.msi.sig",
                   {RawAnswer::text(200, sign(key_.get(), installer).toStdString(),
                                    "application/octet-stream")});
    peer->setRoute("GET", "/korvan-2.0.msi",
                   {RawAnswer::text(200, installer.toStdString(), "application/octet-stream")});
    // Both settings must be in place before korvan_init(), because the update check starts with
    // it. The CA file lets the library verify the peer's HTTPS certificate.
    QCOMPARE(korvan_set_setting("CABundle", peer->caFile().c_str()), 0);
    QCOMPARE(korvan_set_setting("UpdateEndpoint", base.c_str()), 0);
    // Replaces the recording downloader with the library's real one, so downloads_ stays empty
    // here and the files come over HTTPS.
    center_->updateFlow().setDownloader(
        [](const QByteArray& uri, const QByteArray& path, void* userdata) {
            return korvan_download_update(uri.constData(), path.constData(), userdata);
        });
    QStringList errors;
    // Ties the connection to this function: context is destroyed before errors, which ends the
    // connection before the list it writes to is gone.
    QObject context;
    connect(center_, &MessageCenter::errorOccured, &context,
            [&](const QString& message) { errors << message; });
    presenter_->answers = {true, true};

    // The check starts with the library; its offer, both downloads and the
    // installer question come back through the callbacks.
    QCOMPARE(korvan_init("KorvanTest", 0, mimeTypeForFile, eventCallback, resultCallback,
                         errorCallback, installerPathCallback),
             0);
    // The loop ends at the quit request, at the first error or after 30 seconds. qWait() lets Qt
    // events run between the dispatches and keeps the loop from spinning.
    QDeadlineTimer deadline(30000);
    while (quits_ == 0 && errors.isEmpty() && !deadline.hasExpired()) {
        center_->dispatch();
        QTest::qWait(5);
    }
    // The library is stopped before the checks, since a failing check returns at once and would
    // otherwise leave it running into the next test.
    korvan_shutdown();
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    QStringList shown;
    for (const RecordedBox& box : presenter_->boxes)
        shown << box.text;
    QVERIFY2(presenter_->boxes.size() == 2, qPrintable(shown.join('\n')));
    QCOMPARE(presenter_->boxes[0].text, QStringLiteral("Korvan 2.0 is out."));
    QCOMPARE(installer_->started, QStringList({installerPath_}));
    QCOMPARE(quits_, 1);
    QFile file(installerPath_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), installer);
}

void UpdateFlowTest::offerDeclinedDownloadsNothing() {
    presenter_->answers = {false};
    QVERIFY(deliverOffer("A new version is available."));
    QCOMPARE(presenter_->boxes.size(), 1);
    QVERIFY(downloads_.isEmpty());
}

// Serves a valid signature next to an installer that differs in one byte. The length stays the
// same, so only the comparison with the signed content can tell them apart.
void UpdateFlowTest::tamperedInstallerIsRefused() {
    const QByteArray installer("the installer as it was signed");
    QByteArray tampered = installer;
    tampered[4] = 'X';
    acceptOfferAndServe(tampered, sign(key_.get(), installer));
    // The completion event comes a second time with a "yes" ready. The refusal has to hold then
    // too, without an installer start or a quit.
    presenter_->answers = {true};
    center_->postEvent(KorvanNotifyUpdateDownloaded, 0, nullptr);
    center_->dispatch();

    QVERIFY(installer_->started.isEmpty());
    QCOMPARE(quits_, 0);
    QVERIFY(!presenter_->boxes.last().question);
    QVERIFY2(presenter_->boxes.last().text.contains("signature does not match"),
             qPrintable(presenter_->boxes.last().text));
}

// Each row takes away one thing the check needs: the key, a readable key or the signature file.
// The reason is a fragment of the message the user must see.
void UpdateFlowTest::refusesWithoutTrust_data() {
    QTest::addColumn<QString>("publicKey");
    QTest::addColumn<bool>("signatureServed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no key configured") << QString() << true << "no public key";
    QTest::newRow("key unreadable") << "-----BEGIN PUBLIC KEY-----\nnonsense\n"
                                    << true << "cannot be read";
    QTest::newRow("signature missing")
        << QString::fromUtf8(publicPem(key_.get())) << false << "signature is missing";
}

void UpdateFlowTest::refusesWithoutTrust() {
    QFETCH(QString, publicKey);
    QFETCH(bool, signatureServed);
    QFETCH(QString, reason);
    // Overrides the matching key that init() stored. In the "signature missing" row it is the same
    // key again, so the missing file is the only thing wrong.
    QSettings().setValue("Update/PublicKey", publicKey);
    const QByteArray installer("installer");
    if (signatureServed) {
        acceptOfferAndServe(installer, sign(key_.get(), installer));
    } else {
        // An installer the library fetched on its own: no signature beside it.
        QVERIFY(writeFile(installerPath_, installer));
    }
    presenter_->answers = {true};
    center_->postEvent(KorvanNotifyUpdateDownloaded, 0, nullptr);
    center_->dispatch();

    QVERIFY(installer_->started.isEmpty());
    QCOMPARE(quits_, 0);
    QVERIFY2(presenter_->boxes.last().text.contains(reason),
             qPrintable(presenter_->boxes.last().text));
}

// Yes to the offer and no to the installer question: the verified file stays on disk, and neither
// the installer nor the quit handler is called.
void UpdateFlowTest::installerQuestionDeclinedKeepsFile() {
    const QByteArray installer("installer");
    presenter_->answers = {true, false};
    QVERIFY(deliverOffer("A new version is available."));
    serve(downloads_[0], sign(key_.get(), installer));
    serve(downloads_[1], installer);

    QCOMPARE(presenter_->boxes.size(), 2);
    QVERIFY(QFile::exists(installerPath_));
    QVERIFY(installer_->started.isEmpty());
    QCOMPARE(quits_, 0);
}

void UpdateFlowTest::installerThatCannotStartKeepsProgramRunning() {
    installer_->succeed = false;
    const QByteArray installer("installer");
    presenter_->answers = {true, true};
    QVERIFY(deliverOffer("A new version is available."));
    serve(downloads_[0], sign(key_.get(), installer));
    serve(downloads_[1], installer);

    // One entry means the start was tried once. The program must keep running, and the last box
    // carries the installer's own error text.
    QCOMPARE(installer_->started.size(), 1);
    QCOMPARE(quits_, 0);
    QCOMPARE(presenter_->boxes.last().text, QStringLiteral("Installer refused to run."));
}

// Six rows for each of three key types, 18 in all. The types cover both paths in sign(), Ed25519
// without a separate digest and RSA and EC with SHA-256. The first two rows of each type pass, and
// the other four each change one thing.
void UpdateFlowTest::checksSignatures_data() {
    QTest::addColumn<QByteArray>("keyType");
    QTest::addColumn<QByteArray>("signedBytes");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("flipSignature");
    QTest::addColumn<bool>("otherKey");
    QTest::addColumn<bool>("passes");
    const QByteArray bytes("MSI installer payload");
    QByteArray changed = bytes;
    changed[0] = 'm';
    for (const char* type : {"ED25519", "RSA", "EC"}) {
        const QByteArray t(type);
        QTest::addRow("%s matches", type) << t << bytes << bytes << false << false << true;
        // A signature over zero bytes is a valid signature, so an empty file must pass rather than
        // count as missing.
        QTest::addRow("%s empty file", type)
            << t << QByteArray() << QByteArray() << false << false << true;
        QTest::addRow("%s file changed", type) << t << bytes << changed << false << false << false;
        QTest::addRow("%s file longer", type)
            << t << bytes << bytes + "x" << false << false << false;
        QTest::addRow("%s signature changed", type)
            << t << bytes << bytes << true << false << false;
        QTest::addRow("%s another key", type) << t << bytes << bytes << false << true << false;
    }
}

void UpdateFlowTest::checksSignatures() {
    QFETCH(QByteArray, keyType);
    QFETCH(QByteArray, signedBytes);
    QFETCH(QByteArray, file);
    QFETCH(bool, flipSignature);
    QFETCH(bool, otherKey);
    QFETCH(bool, passes);
    // Both keys have the same type, so the "another key" rows fail because of the key itself and
    // not because the algorithm differs.
    Key key = makeKey(keyType);
    Key other = makeKey(keyType);
    QVERIFY(key && other);
    QByteArray signature = sign(key.get(), signedBytes);
    QVERIFY(!signature.isEmpty());
    // Flips one bit in the middle and keeps the length. For a 64-byte Ed25519 signature that is
    // the byte at index 32.
    if (flipSignature)
        signature[signature.size() / 2] = char(signature[signature.size() / 2] ^ 0x01);
    QTemporaryDir dir;
    const QString path = dir.filePath("korvan.msi");
    QVERIFY(writeFile(path, file));
    QVERIFY(writeFile(path + ".sig", signature));

    const SignatureCheck check =
        checkInstallerSignature(path, path + ".sig", publicPem((otherKey ? other : key).get()));
    QCOMPARE(check.passed, passes);
    // The reason is empty exactly when the check passes, so callers can show it whenever passed is
    // false.
    QCOMPARE(check.reason.isEmpty(), passes);
}

void UpdateFlowTest::commandInstallerRunsConfiguredCommand() {
    QTemporaryDir dir;
    const QString file = dir.filePath("korvan.msi");
    QVERIFY(writeFile(file, "installer"));
    // The file comes last: $1 of the script.
    const QString script = dir.filePath("install.sh");
    // The script copies the installer first and writes its working directory last. Once the ".dir"
    // file has content, the copy is complete as well.
    QVERIFY(writeFile(script, "cp \"$1\" \"$1.started\"\npwd > \"$1.dir\"\n"));
    QSettings().setValue("Update/InstallerCommand", "/bin/sh " + script);
    CommandInstaller installer;
    QString error;
    QVERIFY(installer.start(file, &error));
    // The shell creates the output file before pwd writes to it, so existence alone is not enough
    // and the size is checked too. The wait is needed because the command runs in a process of its
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file + ".dir") && QFileInfo(file + ".dir").size() > 0,
                             korvan::test::kWaitBound);
    QFile copy(file + ".started");
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("installer"));
    QFile workingDirectory(file + ".dir");
    QVERIFY(workingDirectory.open(QIODevice::ReadOnly));
    // The installer must run in the directory that holds its file. Canonical paths are compared
    // because the temporary directory may be reached through a symbolic link, and trimmed() drops
    // the line end that pwd adds.
    QCOMPARE(QFileInfo(QString::fromUtf8(workingDirectory.readAll().trimmed())).canonicalFilePath(),
             QFileInfo(dir.path()).canonicalFilePath());
}

// A value of blanks only is treated like a missing one. The last row names a program that does not
// exist, and that failure must come back from start() itself.
void UpdateFlowTest::commandInstallerReportsWhatFails_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reason");
    QTest::newRow("none configured") << QString() << "No installer command is configured";
    QTest::newRow("blank") << "   "
                           << "No installer command is configured";
    QTest::newRow("cannot start") << "/nonexistent/korvan-installer --quiet"
                                  << "could not be started";
}

void UpdateFlowTest::commandInstallerReportsWhatFails() {
    QFETCH(QString, command);
    QFETCH(QString, reason);
    QSettings().setValue("Update/InstallerCommand", command);
    CommandInstaller installer;
    QString error;
    QVERIFY(!installer.start(installerPath_, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void UpdateFlowTest::installerLivesInPrivateDirectory() {
    const QFileInfo file(installerPath_);
    QCOMPARE(file.fileName(), QStringLiteral("korvan.msi"));
    const QFileInfo directory(file.absolutePath());
    // No group or other permission may be set, so that other users can neither swap the installer
    // nor look into the directory between the check and the start.
    QCOMPARE(directory.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    // The owner needs the execute bit to enter the directory and reach the file.
    QVERIFY(directory.permissions() & QFile::ExeOwner);

    // Left-overs of an earlier download never pass for a new one's.
    QVERIFY(writeFile(installerPath_, "old installer"));
    QVERIFY(writeFile(installerPath_ + ".sig", "old signature"));
    presenter_->answers = {true};
    QVERIFY(deliverOffer("A new version is available."));
    // The recording downloader writes nothing, so missing files here mean that accepting the offer
    // removed the old ones before the new download began.
    QVERIFY(!QFile::exists(installerPath_));
    QVERIFY(!QFile::exists(installerPath_ + ".sig"));
}

QTEST_MAIN(UpdateFlowTest)
#include "update_flow_test.moc"
