// The key pair commands of the compute page. The private key of a key pair
// comes from the service once, when the pair is created; the stored text
// is the only copy, so nothing here drops it before the user or the service
// has confirmed that it may go.
#include "ec2_service_view.h"

#include "generate_key_dialog.h"
#include "key_removal.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_presenter.h"
#include "ui_EC2ServiceView.h"

#include <QFile>
#include <QTextStream>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes text into path, readable and writable by the user alone, also
// when the file exists already (its mode is set before a byte is written).
// False with *error set when any step fails.
bool writePrivateFile(const QString& path, const QByteArray& text, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    const char* data = text.constData();
    qsizetype left = text.size();
    while (written && left > 0) {
        const ssize_t count = ::write(fd, data, size_t(left));
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        data += written ? count : 0;
        left -= written ? count : 0;
    }
    written = written && ::fsync(fd) == 0;
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed)
        *error = QString::fromLocal8Bit(std::strerror(written ? errno : writeErrno));
    return written && closed;
}

} // namespace

void EC2ServiceView::generateKey() {
    GenerateKeyDialog dialog(this);
    if (!AskedTargets(accountNumber).accepted(dialog))
        return;
    // The shell stores the private key from the creation's result.
    korvan_create_key_pair(dialog.keypairName().toUtf8().constData(), accountNumber, nullptr);
}

void EC2ServiceView::removeKey() {
    KorvanTreeWidgetItem* row = selectedRow(ui->keysTreeWidget);
    if (!row || keyChanges_.changeRuns({row->recordId}))
        return;
    // A refresh may delete the row while the box is open.
    const uint keyPair = row->recordId;
    const QString name = row->text(0);
    const QString fingerprint = row->text(1);
    const AskedTargets asked = askedAbout(ui->keysTreeWidget, KorvanTableKeyPairs, keyPair);
    if (!KorvanUtils::privateKey(name, fingerprint).isEmpty() &&
        !asked.confirm(question(tr("Are you sure you want to remove the key pair \"%1\"? Its "
                                   "private key is kept only here and goes with it; it cannot "
                                   "be had back.")
                                    .arg(name))))
        return;
    // The private key goes once a listing shows the pair gone; a refused
    // deletion keeps it.
    void* token = keyChanges_.startChange({keyPair});
    KeyRemoval::afterDeletion(accountNumber, keyPair, name, fingerprint, token);
    korvan_delete_key_pair(keyPair, token);
    validateUI();
}

void EC2ServiceView::importKey() {
    KorvanTreeWidgetItem* row = selectedRow(ui->keysTreeWidget);
    if (!row)
        return;
    // A refresh may delete the row while the dialogs are open.
    const QString name = row->text(0);
    const QString fingerprint = row->text(1);
    const AskedTargets asked = askedAbout(ui->keysTreeWidget, KorvanTableKeyPairs, row->recordId);
    const QString path =
        asked.chooseFile(FileChoice{this, FileChoice::OpenFile, tr("Open File"), QString(),
                                    tr("Open SSH Private Key (*.pem)")});
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        warn(tr("The file \"%1\" cannot be read: %2\nThe stored private key is left as it was.")
                 .arg(path, file.errorString()));
        return;
    }
    QString text;
    QTextStream in(&file);
    while (!in.atEnd())
        text += in.readLine() + QLatin1Char('\n');
    if (in.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        warn(tr("The file \"%1\" cannot be read: %2\nThe stored private key is left as it was.")
                 .arg(path, file.errorString()));
        return;
    }
    file.close();
    if (text.isEmpty()) {
        warn(tr("The file \"%1\" is empty.\nThe stored private key is left as it was.").arg(path));
        return;
    }
    if (!KorvanUtils::privateKey(name, fingerprint).isEmpty() &&
        !asked.confirm(Prompt{this, QMessageBox::Question, QString(),
                              tr("A private key is stored for the key pair \"%1\" already. "
                                 "Replace it with the key of \"%2\"?")
                                  .arg(name, path)}))
        return;
    KorvanUtils::setPrivateKey(name, fingerprint, text);
    refreshKeyList(accountNumber);
}

void EC2ServiceView::exportKey() {
    KorvanTreeWidgetItem* row = selectedRow(ui->keysTreeWidget);
    if (!row)
        return;
    const QString name = row->text(0);
    const QString text = KorvanUtils::privateKey(name, row->text(1));
    if (text.isEmpty())
        return;
    const QString path = MessagePresenter::current().chooseFile(
        FileChoice{this, FileChoice::SaveFile, tr("Save File"), name + QStringLiteral("-private.pem"),
                   tr("OpenSSH Private Key (*.pem)")});
    if (path.isEmpty())
        return;
    QString error;
    if (!writePrivateFile(path, text.toUtf8(), &error))
        warn(tr("The private key cannot be written to \"%1\": %2").arg(path, error));
}
