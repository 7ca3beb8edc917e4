/*
 * Creates directories and narrows permissions to the owner, reporting whether that worked.
 */
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool makePrivate(const QString& file)
{
    const QFileInfo info(file);
    const QString directory = info.absolutePath();
    if (!QDir().mkpath(directory))
        return false;
    bool privateNow = QFile::setPermissions(
        directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The file's mode is set before privateNow is tested, so a failure on the directory does not
    // skip the file.
    if (QFileInfo::exists(file))
        privateNow = QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                     privateNow;
    return privateNow;
}

QString privateDirectory(const QString& directory)
{
    if (!QDir().mkpath(directory))
        return QString();
    const QFileInfo info(directory);
    // isDir() follows links, so a link to a directory passes it and needs the separate isSymLink()
    // test.
    if (!info.isDir() || info.isSymLink() ||
        !QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    return directory;
}
