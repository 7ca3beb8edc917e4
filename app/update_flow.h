// The update offer and the downloaded installer: asks the user, fetches the
// installer with its detached signature, verifies it and hands it to the
// installer layer. GUI thread only.
#ifndef UPDATE_FLOW_H
#define UPDATE_FLOW_H

#include "platform/installer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>

class UpdateFlow {
    Q_DECLARE_TR_FUNCTIONS(UpdateFlow)

  public:
    // Starts the download of uri into the local path (korvan_download_update
    // unless replaced); 0 or the code it reported. The complete download
    // raises notification 36 with userdata.
    using Downloader =
        std::function<int(const QByteArray& uri, const QByteArray& path, void* userdata)>;

    UpdateFlow();
    ~UpdateFlow();

    // "korvan.msi" in a directory private to the user (made 0700 here);
    // empty when that directory cannot be made. The library's update-path
    // callback hands out this path too. The signature lies next to it, with
    // ".sig" appended.
    static QString installerPath();

    // An offer of the update service: asks with its message; on Yes fetches
    // the signature (uri + ".sig"), then the installer.
    void offer(const QString& message, const QByteArray& uri);
    // Notification 36: a download with this userdata is complete.
    void installerDownloaded(void* userdata);

    // Seams (tests): the library's download, the installer layer, quitting.
    void setDownloader(Downloader downloader);
    void setInstaller(std::unique_ptr<Installer> installer);
    void setQuit(std::function<void()> quit);

  private:
    void download(const QByteArray& uri, const QString& path, void* userdata);
    void askToInstall();

    Downloader downloader_;
    std::unique_ptr<Installer> installer_;
    std::function<void()> quit_;
    // The installer of an accepted offer, fetched once its signature is in.
    QByteArray pendingUri_;
    char signatureDownload_ = 0; // its address tags the signature download
};

#endif
