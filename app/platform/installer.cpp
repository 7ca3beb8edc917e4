/*
 * Turns the configured command line into a detached process that receives the installer file. A
 * missing or empty setting and a failed launch both return false with a text for the user; true
 * means the process started, not that the installation succeeded.
 */
#include "platform/installer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStringList>

Installer::~Installer() = default;

bool CommandInstaller::start(const QString& file, QString* error) {
    const QString command = QSettings().value(QStringLiteral("Update/InstallerCommand")).toString();
    QStringList arguments = QProcess::splitCommand(command);
    if (arguments.isEmpty()) {
        *error = QCoreApplication::translate(
            "Installer",
            "No installer command is configured (setting \"Update/InstallerCommand\").");
        return false;
    }
    const QString program = arguments.takeFirst();
    // The file is added after the split, so a path with spaces stays one argument: "sudo dpkg -i"
    // runs sudo with dpkg, -i and the path.
    arguments.append(file);
    if (!QProcess::startDetached(program, arguments, QFileInfo(file).absolutePath())) {
        *error = QCoreApplication::translate("Installer",
                                             "The installer command \"%1\" could not be started.")
                     .arg(program);
        return false;
    }
    return true;
}
