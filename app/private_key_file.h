// Files that hold a key pair's private key for the secure-shell client,
// which reads the key only from a file.
//
// Each file is created with mode 0600 (never through a link, never over an
// existing file) in a directory only the user may enter, is written
// completely or not at all, and is removed when the client that reads it
// ends. Files left over by a run that did not end cleanly are swept at
// start-up. GUI thread only.
#ifndef KORVAN_APP_PRIVATE_KEY_FILE_H
#define KORVAN_APP_PRIVATE_KEY_FILE_H

#include <QString>

namespace PrivateKeyFile {

// The directory of the files (below the user's cache directory), created
// with mode 0700 when missing; empty when it cannot be made private.
QString directory();
// A new file holding text; its path, or empty with *error (may be null)
// set to a text for the user, and then no file is left.
QString write(const QString& keyName, const QByteArray& text, QString* error);
// Removes a file that write() made; true also when it is gone already.
// Paths outside directory() are left alone.
bool remove(const QString& path);
// Removes every file left in directory(); for start-up.
void sweep();

} // namespace PrivateKeyFile

#endif
