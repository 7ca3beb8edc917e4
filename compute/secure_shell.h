// Starts the secure-shell client for an instance in the desktop's terminal
// emulator (a program started from the GUI has no terminal of its own).
//
// The terminal runs a small wrapper that runs the client and removes the
// key file once the client has ended, or at once when the terminal is
// closed, ending the client then too; a file left by a run that did not
// get that far is swept at the next start (PrivateKeyFile). The client
// gets the key as "-i FILE -o IdentitiesOnly=yes" and the host after "--";
// every argument goes as one list entry, never through a shell with text
// spliced in. GUI thread only.
#ifndef KORVAN_COMPUTE_SECURE_SHELL_H
#define KORVAN_COMPUTE_SECURE_SHELL_H

#include <QString>
#include <QStringList>

namespace SecureShell {

// The settings key of the terminal command, and its default. The command
// is split as a shell would split it (quotes kept together) and the
// program to run is appended as further arguments.
extern const char* const kTerminalSetting;
extern const char* const kDefaultTerminal;

// Letters, digits, dots and hyphens, not starting with a hyphen: a name
// the client cannot take for an option.
bool isHostName(const QString& host);

// The whole command line handed to the terminal command (without it):
// the wrapper, then the client with its arguments. keyFile may be empty.
QStringList wrapperArguments(const QString& host, const QString& keyFile);

// Starts the client for host, with the private key text when it is not
// empty. False with *error set (a text for the user) when nothing was
// started; a key file written for it is then removed. A key file that
// cannot be written is reported in *warning, and the client starts without
// it.
bool launch(const QString& host, const QString& keyName, const QString& keyText, QString* error,
            QString* warning);

} // namespace SecureShell

#endif
