// Keeps the settings file and its directory readable by the user alone.
#ifndef KORVAN_APP_PLATFORM_PRIVATE_FILES_H
#define KORVAN_APP_PLATFORM_PRIVATE_FILES_H

#include <QString>

// Creates the directory of file when it is missing, gives it mode 0700 and
// file (when it exists) mode 0600. False when a mode could not be set.
bool makePrivate(const QString& file);

// Creates directory when it is missing and gives it mode 0700; directory,
// or empty when it is no directory of its own (a link) or cannot be made
// private.
QString privateDirectory(const QString& directory);

#endif
