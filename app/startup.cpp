/*
 * Brings the program up in a fixed order: application names, stored library settings, the library
 * itself, then accounts and the first window. setApplicationNames() has to run before
 * startKorvan(), whose settings step already reads a QSettings object. A failed korvan_init() ends
 * the sequence before accounts are loaded or a main window exists.
 */
#include "startup.h"

#include "account_manager.h"
#include "activity_viewer.h"
#include "build_settings.h"
#include "korvan.h"
#include "korvan_window.h"
#include "library_callbacks.h"
#include "message_center.h"
#include "mime_types.h"
#include "private_key_file.h"

#include <QApplication>
#include <QSettings>
#include <QString>

namespace {

// Each name serves both as the key in the "Library" group and as the library's own setting name,
// so the spelling must match on both sides.
const char* const kLibrarySettings[] = {"S3Endpoint",     "EC2Endpoint", "SimpleDBEndpoint",
                                        "UpdateEndpoint", "CABundle",    "CustomerServiceEmail",
                                        "SignUpAddress"};

} // namespace

void setApplicationNames() {
    QCoreApplication::setOrganizationName(QStringLiteral("Korvan"));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(BuildSettings::organizationDomain));
    QCoreApplication::setApplicationName(QStringLiteral("Korvan"));
}

void passLibrarySettings() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("Library"));
    for (const char* name : kLibrarySettings) {
        const QString key = QString::fromLatin1(name);
        // A value stored as empty still counts as stored and is passed on.
        if (settings.contains(key))
            korvan_set_setting(name, settings.value(key).toString().toUtf8().constData());
    }
}

bool startKorvan(QString* error) {
    MessageCenter::instance();
    ActivityViewer::instance();
    passLibrarySettings();
    const int code =
        korvan_init(BuildSettings::applicationIdentifier, 0, mimeTypeForFile, eventCallback,
                    resultCallback, errorCallback, installerPathCallback);
    // error is written without a check, so the caller must pass a valid pointer.
    if (code != KorvanErrorNone) {
        *error = QCoreApplication::translate("Startup", "The service library could not be started "
                                                        "(error %1). Korvan ends.")
                     .arg(code);
        return false;
    }
    AccountManager::instance()->load();
    // Key files of secure-shell clients of a run that did not end cleanly.
    PrivateKeyFile::sweep();

    // The window deletes itself when closed, so no pointer to it is kept.
    auto* window = new KorvanWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
    return true;
}
