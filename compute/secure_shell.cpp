#include "secure_shell.h"

#include "private_key_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SecureShell", text);
}

// $1 the key file ("" for none), $2 what to say when the client failed,
// then the client and its arguments. The terminal closes with the wrapper,
// so a failure waits for Enter to stay readable.
//
// Closing the terminal hangs up the wrapper alone (the session leader); the
// client, busy connecting or waiting, gets no signal. A shell runs a trap
// only once its foreground command has ended, so the client runs in the
// background, on the terminal as its input, and the wrapper waits for it:
// a hang-up, interrupt or termination then removes the key at once and ends
// the client (asked first, killed after a second).
const char* const kWrapper = "key=$1\n"
                             "message=$2\n"
                             "shift 2\n"
                             "client=\n"
                             "removeKey() { if [ -n \"$key\" ]; then rm -f -- \"$key\"; fi; }\n"
                             "stopClient() {\n"
                             "  [ -n \"$client\" ] || return 0\n"
                             "  kill -HUP \"$client\" 2>/dev/null\n"
                             "  kill -TERM \"$client\" 2>/dev/null\n"
                             "  ( sleep 1; kill -KILL \"$client\" 2>/dev/null ) &\n"
                             "  killer=$!\n"
                             "  wait \"$client\"\n"
                             "  kill \"$killer\" 2>/dev/null\n"
                             "  client=\n"
                             "}\n"
                             "hangUp() { removeKey; stopClient; exit \"$1\"; }\n"
                             "trap 'hangUp 129' HUP\n"
                             "trap 'hangUp 130' INT\n"
                             "trap 'hangUp 143' TERM\n"
                             // A background command's input would be /dev/null.
                             "exec 3<&0\n"
                             "\"$@\" 0<&3 3<&- &\n"
                             "client=$!\n"
                             "exec 3<&-\n"
                             "wait \"$client\"\n"
                             "status=$?\n"
                             "client=\n"
                             "removeKey\n"
                             "if [ \"$status\" -ne 0 ]; then\n"
                             "  printf '\\n%s\\n' \"$message\"\n"
                             "  read answer\n"
                             "fi\n"
                             "exit \"$status\"\n";

} // namespace

namespace SecureShell {

const char* const kTerminalSetting = "SSH/TerminalCommand";
const char* const kDefaultTerminal = "x-terminal-emulator -e";

bool isHostName(const QString& host) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9.][A-Za-z0-9.-]{0,252}$"));
    return pattern.match(host).hasMatch();
}

QStringList wrapperArguments(const QString& host, const QString& keyFile) {
    QStringList arguments{QStringLiteral("/bin/sh"),
                          QStringLiteral("-c"),
                          QString::fromLatin1(kWrapper),
                          QStringLiteral("korvan-ssh"),
                          keyFile,
                          tr("The secure shell ended with an error. Press Enter to close."),
                          QStringLiteral("ssh")};
    if (!keyFile.isEmpty())
        arguments << QStringLiteral("-i") << keyFile << QStringLiteral("-o")
                  << QStringLiteral("IdentitiesOnly=yes");
    arguments << QStringLiteral("--") << host;
    return arguments;
}

bool launch(const QString& host, const QString& keyName, const QString& keyText, QString* error,
            QString* warning) {
    if (!isHostName(host)) {
        *error = tr("The instance's DNS name \"%1\" is not a host name; no secure shell is "
                    "started.")
                     .arg(host);
        return false;
    }
    QStringList command = QProcess::splitCommand(
        QSettings()
            .value(QString::fromLatin1(kTerminalSetting), QString::fromLatin1(kDefaultTerminal))
            .toString());
    if (command.isEmpty()) {
        *error = tr("No terminal command is set (%1).").arg(QString::fromLatin1(kTerminalSetting));
        return false;
    }

    QString keyFile;
    if (!keyText.isEmpty()) {
        QByteArray key = keyText.toUtf8();
        // The client refuses a key whose last line has no line end.
        if (!key.endsWith('\n'))
            key.append('\n');
        QString writeError;
        keyFile = PrivateKeyFile::write(keyName, key, &writeError);
        if (keyFile.isEmpty())
            *warning = writeError;
    }

    const QString program = command.takeFirst();
    if (!QProcess::startDetached(program, command + wrapperArguments(host, keyFile),
                                 QDir::tempPath())) {
        if (!keyFile.isEmpty())
            PrivateKeyFile::remove(keyFile);
        *error = tr("The terminal \"%1\" cannot be started.").arg(program);
        return false;
    }
    return true;
}

} // namespace SecureShell
