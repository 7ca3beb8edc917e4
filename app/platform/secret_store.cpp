/*
 * Puts an in-memory fallback and a one-time user notice on top of a backend that subclasses
 * supply. A failed write leaves the secret in runSecrets_, which lookup() consults before the
 * backend; a later successful write or a removal drops it. Backend failures from store(), lookup()
 * and remove() meet in tellOnce(). The installed store and the notice handler are shared by the
 * process, while the fallback values and the told_ flag belong to one store.
 */
#include "platform/secret_store.h"

#include "platform/secret_service_store.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QtDebug>

#include <atomic>

namespace {

std::atomic<SecretStore*> installedStore{nullptr};

std::mutex noticeLock;
SecretStore::NoticeHandler noticeHandler;

QString noticeText(const QString& error)
{
    return QCoreApplication::translate(
               "SecretStore",
               "The protected storage for secrets (Secret Service) is not available: %1\n\n"
               "Secret keys are kept in memory until the program ends and must be entered "
               "again at the next start.")
        .arg(error);
}

// Non-modal, so that no caller waits for the user.
void showNoticeBox(const QString& text)
{
    // Without a QApplication no widget can be shown, so the text goes to the log.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qWarning("%s", qPrintable(text));
        return;
    }
    // Widgets belong to the GUI thread but failures can occur on others. The queued call runs on
    // the application object's thread, after this function may have returned, hence the copy of
    // text.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [text] {
            auto* box = new QMessageBox(QMessageBox::Warning, QCoreApplication::applicationName(),
                                        text, QMessageBox::Ok);
            // The text includes a backend's error message, which must not be interpreted as
            // markup.
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // A notice never keeps the program running without a main window.
            box->setAttribute(Qt::WA_QuitOnClose, false);
            box->show();
        },
        Qt::QueuedConnection);
}

} // namespace

SecretItem SecretItem::account(const QString& entryId)
{
    return SecretItem{AccountSecret, entryId};
}

SecretItem SecretItem::keyPair(const QString& keyName, const QString& fingerprint)
{
    // The fingerprint keeps two key pairs with the same name apart.
    return SecretItem{PrivateKey, keyName + QStringLiteral(" - ") + fingerprint};
}

QString SecretItem::key() const
{
    // The number prefix separates the kinds: an account "x" gives "0/x", a private key item named
    // "x" gives "1/x".
    return QString::number(kind) + QLatin1Char('/') + name;
}

SecretStore::~SecretStore() = default;

SecretStore& SecretStore::instance()
{
    if (SecretStore* store = installedStore.load())
        return *store;
    // Never destroyed: detached operation threads may still store a new key
    // pair's private key while the program exits.
    static SecretServiceStore* secretService = new SecretServiceStore;
    return *secretService;
}

void SecretStore::setInstance(SecretStore* store)
{
    installedStore.store(store);
}

void SecretStore::setNoticeHandler(NoticeHandler handler)
{
    std::lock_guard<std::mutex> guard(noticeLock);
    noticeHandler = std::move(handler);
}

bool SecretStore::store(const SecretItem& item, const QString& secret, QString* error)
{
    QString why;
    if (writeSecret(item, secret, &why)) {
        // Without this, lookup() would keep returning the value of an earlier failed store instead
        // of the one just written.
        forgetForRun(item);
        return true;
    }
    keepForRun(item, secret);
    tellOnce(why);
    if (error)
        *error = why;
    return false;
}

SecretLookup SecretStore::lookup(const SecretItem& item)
{
    {
        // The lock ends with this block, before readSecret(), which may block for a long time.
        std::lock_guard<std::mutex> guard(lock_);
        auto kept = runSecrets_.constFind(item.key());
        if (kept != runSecrets_.constEnd())
            return SecretLookup{SecretLookup::Found, kept.value(), QString()};
    }
    SecretLookup found = readSecret(item);
    if (found.status == SecretLookup::Failed)
        tellOnce(found.error);
    return found;
}

bool SecretStore::remove(const SecretItem& item, QString* error)
{
    // Done before the erase, so the in-memory value is gone even when the backend fails.
    forgetForRun(item);
    QString why;
    if (eraseSecret(item, &why))
        return true;
    tellOnce(why);
    if (error)
        *error = why;
    return false;
}

void SecretStore::keepForRun(const SecretItem& item, const QString& secret)
{
    std::lock_guard<std::mutex> guard(lock_);
    runSecrets_.insert(item.key(), secret);
}

void SecretStore::forgetForRun(const SecretItem& item)
{
    std::lock_guard<std::mutex> guard(lock_);
    runSecrets_.remove(item.key());
}

void SecretStore::tellOnce(const QString& error)
{
    {
        // Testing and setting the flag under one lock lets a single thread through when several
        // fail together. The flag is not reset, even after the backend recovers.
        std::lock_guard<std::mutex> guard(lock_);
        if (told_)
            return;
        told_ = true;
    }
    NoticeHandler handler;
    {
        // The handler is copied so that it runs with no lock held and may itself use the store or
        // replace the handler.
        std::lock_guard<std::mutex> guard(noticeLock);
        handler = noticeHandler;
    }
    const QString text = noticeText(error);
    if (handler)
        handler(text);
    else
        showNoticeBox(text);
}
