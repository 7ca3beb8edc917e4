/*
 * Manages short-lived key files in one private directory below the cache location. write() creates
 * a file under a random name and hands back its path, which the caller later gives to remove();
 * sweep() clears what was left behind. These functions obtain the path through directory(), which
 * creates the directory and renews its mode on each call, and they stop when it comes back empty.
 */
#include "private_key_file.h"

#include "platform/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("PrivateKeyFile", text);
}

// Letters, digits, '-' and '_' of the key name: the file name never leaves
// the directory whatever the service calls the key.
QString safeName(const QString& keyName) {
    // "my key/1" becomes "mykey1". A name with no allowed character becomes empty, which still
    // works because write() adds a random part.
    QString name;
    for (QChar c : keyName) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
            c == QLatin1Char('_'))
            name += c;
    }
    // Bounds the file name: 64 characters, a dash, 16 hex digits and ".pem" make at most 85.
    return name.left(64);
}

bool writeAll(int fd, const QByteArray& text) {
    const char* data = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        // write() may take less than asked: of 1000 bytes it might accept 600, and the loop then
        // continues with the remaining 400.
        const ssize_t written = ::write(fd, data, size_t(left));
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    // Success is reported once the system has flushed the data, so late disk errors count as
    // failures too.
    return ::fsync(fd) == 0;
}

} // namespace

namespace PrivateKeyFile {

QString directory() {
    return privateDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                            QStringLiteral("/keys"));
}

QString write(const QString& keyName, const QByteArray& text, QString* error) {
    const QString dir = directory();
    if (dir.isEmpty()) {
        if (error)
            *error = tr("No private directory for the key file can be made.");
        return QString();
    }
    // A name collision leads to another random name; other errors end the attempt at once. The
    // limit keeps the loop finite.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = QStringLiteral("%1/%2-%3.pem")
                                 .arg(dir, safeName(keyName))
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16,
                                      QLatin1Char('0'));
        const QByteArray name = QFile::encodeName(path);
        // O_EXCL makes creation fail when the name exists, even as a link, so existing content is
        // not overwritten.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            if (error)
                *error = tr("The key file cannot be created: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return QString();
        }
        // The mode asked for above is masked by the umask; 0600 exactly.
        const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, text);
        // Saved at once because close() and unlink() may change errno.
        const int writeErrno = errno;
        // Closes the descriptor after a failed write too; close() can itself report a write error.
        const bool closed = ::close(fd) == 0;
        if (written && closed)
            return path;
        ::unlink(name.constData());
        if (error)
            *error = tr("The key file cannot be written: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(written ? errno : writeErrno)));
        return QString();
    }
    if (error)
        *error = tr("The key file cannot be created.");
    return QString();
}

bool remove(const QString& path) {
    const QString dir = directory();
    // The parent must equal the directory exactly, so a file in a subdirectory is refused as well.
    if (dir.isEmpty() || QFileInfo(path).absolutePath() != dir)
        return false;
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

void sweep() {
    const QString dir = directory();
    if (dir.isEmpty())
        return;
    // Names come without their directory. Hidden and System include dot files and special entries
    // such as broken links; subdirectories stay.
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Files still in use are deleted too, so this must run before the first write().
    for (const QString& name : names)
        ::unlink(QFile::encodeName(dir + QLatin1Char('/') + name).constData());
}

} // namespace PrivateKeyFile
