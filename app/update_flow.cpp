/*
 * Carries an update from the offer to the start of its installer through two downloads in a row.
 * offer() clears old files, remembers the installer's address and fetches the signature;
 * installerDownloaded() then fetches the installer, and on its second call asks the user to
 * install. The userdata tells the two downloads apart: the address of signatureDownload_ for the
 * signature, null for the installer. The program quits only after the signature check has passed
 * and the installer has started.
 */
#include "update_flow.h"

#include "installer_signature.h"
#include "korvan.h"
#include "message_presenter.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const char kInstallerName[] = "korvan.msi";

// "korvan.msi" gives "korvan.msi.sig".
QString signaturePath(const QString& installer) {
    return installer + QStringLiteral(".sig");
}

} // namespace

UpdateFlow::UpdateFlow()
    : downloader_([](const QByteArray& uri, const QByteArray& path, void* userdata) {
          return korvan_download_update(uri.constData(), path.constData(), userdata);
      }),
      installer_(std::make_unique<CommandInstaller>()), quit_([] { QCoreApplication::quit(); }) {}

UpdateFlow::~UpdateFlow() = default;

QString UpdateFlow::installerPath() {
    // An empty result means no private directory could be had; offer() stops on it before any
    // download.
    const QString directory = privateDirectory(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/update"));
    if (directory.isEmpty())
        return QString();
    return directory + QLatin1Char('/') + QLatin1String(kInstallerName);
}

void UpdateFlow::setDownloader(Downloader downloader) {
    downloader_ = std::move(downloader);
}

void UpdateFlow::setInstaller(std::unique_ptr<Installer> installer) {
    installer_ = std::move(installer);
}

void UpdateFlow::setQuit(std::function<void()> quit) {
    quit_ = std::move(quit);
}

void UpdateFlow::offer(const QString& message, const QByteArray& uri) {
    if (!MessagePresenter::current().question(tr("Korvan"), message))
        return;
    const QString path = installerPath();
    if (path.isEmpty()) {
        MessagePresenter::current().warning(
            tr("Korvan"), tr("The update cannot be downloaded: no private directory for it "
                             "can be made."));
        return;
    }
    // Left-overs of an earlier download must not pass for this one's.
    QFile::remove(path);
    QFile::remove(signaturePath(path));
    // Set before the download starts, because download() clears it again when the start fails.
    pendingUri_ = uri;
    download(uri + ".sig", signaturePath(path), &signatureDownload_);
}

// A non-zero code also drops the pending installer, so a later signature notification finds
// nothing to fetch.
void UpdateFlow::download(const QByteArray& uri, const QString& path, void* userdata) {
    // A failure reaches the user as a library message.
    if (downloader_(uri, QFile::encodeName(path), userdata) != 0)
        pendingUri_.clear();
}

void UpdateFlow::installerDownloaded(void* userdata) {
    if (userdata == &signatureDownload_) {
        // Empty when the offer was dropped or its installer was already requested.
        if (pendingUri_.isEmpty())
            return;
        // Copied and cleared first, so a repeated signature notification cannot start the
        // installer download twice.
        const QByteArray uri = pendingUri_;
        pendingUri_.clear();
        download(uri, installerPath(), nullptr);
        return;
    }
    askToInstall();
}

void UpdateFlow::askToInstall() {
    MessagePresenter& presenter = MessagePresenter::current();
    if (!presenter.question(tr("Korvan"),
                            tr("New version of Korvan is available! Would you like to exit the "
                               "application and start installation process?")))
        return;
    const QString path = installerPath();
    const QByteArray publicKey =
        QSettings().value(QStringLiteral("Update/PublicKey")).toString().toUtf8();
    // The check runs after the user agrees and directly before the start, on the same path that is
    // started.
    const SignatureCheck check = checkInstallerSignature(path, signaturePath(path), publicKey);
    if (!check.passed) {
        presenter.warning(tr("Korvan"), check.reason);
        return;
    }
    QString error;
    if (!installer_ || !installer_->start(path, &error)) {
        presenter.warning(tr("Korvan"), error);
        return;
    }
    quit_();
}
