/*
 * Keeps accounts in step across three places: the Account objects in accounts_, the library's
 * records, and the settings array, whose secrets go to SecretStore. Loading fills the first two
 * from the third; updateAccount and removeAccount change the object and the library record, then
 * save, which rewrites the array. Two ids are in use: accountNumber comes from the library and is
 * not stored, while entryId is stored and names the protected item. Secret writes and removals
 * that fail stay queued, in secretPending and removedEntryIds_, for a later save.
 */
#include "account_manager.h"

#include "message_center.h"

#include "account.h"
#include "platform/private_files.h"
#include "platform/secret_store.h"

#include "korvan.h"

#include <QSettings>
#include <QUuid>

namespace {

const QString accountsArray = QStringLiteral("Accounts");
const QString nameKey = QStringLiteral("AccountName");
const QString accessKeyKey = QStringLiteral("AccessKeyID");
const QString protocolKey = QStringLiteral("Protocol");
const QString entryIdKey = QStringLiteral("EntryId");
const QString clearTextSecretKey = QStringLiteral("SecretAccessKey"); // older settings

// A random UUID, so a new id needs no check against the ids already in use.
QString newEntryId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Only 1 means HTTP; anything else stored (missing, not a number, 2 ...)
// loads as HTTPS, so that a later save never turns it into HTTP.
int storedPlainHttp(const QVariant& value)
{
    bool isNumber = false;
    const int protocol = value.toInt(&isNumber);
    return isNumber && protocol == 1 ? 1 : 0;
}

} // namespace

AccountManager::AccountManager() = default;

// The list owns its Account objects; whatever is taken out of it must be deleted by the code that
// takes it.
AccountManager::~AccountManager()
{
    qDeleteAll(accounts_);
}

AccountManager* AccountManager::instance()
{
    static AccountManager* manager = new AccountManager;
    return manager;
}

void AccountManager::load()
{
    qDeleteAll(accounts_);
    accounts_.clear();
    removedEntryIds_.clear();

    QSettings settings;
    makePrivate(settings.fileName()); // older settings may hold clear-text secrets
    const int size = settings.beginReadArray(accountsArray);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        accounts_.append(readEntry(settings));
    }
    settings.endArray();
    if (accounts_.isEmpty())
        createDefaultAccount();
}

// Builds the account from the array element the caller has selected with setArrayIndex, and leaves
// adding it to accounts_ to the caller. A secret found in protected storage wins over a clear-text
// one, which is then not carried over and so drops out at the next save. With clear text and no
// protected item found, the clear text is used and marked pending.
Account* AccountManager::readEntry(const QSettings& settings)
{
    QString entryId = settings.value(entryIdKey).toString();
    const QString clearText = settings.value(clearTextSecretKey).toString();
    SecretLookup secret;
    if (entryId.isEmpty())
        entryId = newEntryId(); // older settings: there is no protected item yet
    else
        secret = SecretStore::instance().lookup(SecretItem::account(entryId));

    // When protected storage does not answer, the protected item is left
    // alone: an empty secret is never written over it.
    const bool fromClearText = secret.status != SecretLookup::Found && !clearText.isEmpty();
    Account* account = addAccount(settings.value(nameKey).toString(),
                                  settings.value(accessKeyKey).toString(),
                                  fromClearText ? clearText : secret.secret,
                                  storedPlainHttp(settings.value(protocolKey)));
    account->entryId = entryId;
    account->secretPending = fromClearText;
    account->clearTextSecret = fromClearText ? clearText : QString();
    return account;
}

// Does not save: the new account is in the list and registered with the library, but reaches the
// settings with the next save. An empty secret is not pending, so that save leaves protected
// storage alone for it.
void AccountManager::appendAccount(const QString& name, const QString& accessKeyID,
                                   const QString& secretAccessKey, int plainHttp)
{
    Account* account = addAccount(name, accessKeyID, secretAccessKey, plainHttp);
    account->entryId = newEntryId();
    account->secretPending = !secretAccessKey.isEmpty();
    accounts_.append(account);
}

// Creates the object and registers it with the library, which fills in accountNumber. The caller
// still has to set entryId and append the account to accounts_; without an entryId its secret
// could not be told apart in protected storage.
Account* AccountManager::addAccount(const QString& name, const QString& accessKeyID,
                                    const QString& secretAccessKey, int plainHttp)
{
    auto* account = new Account;
    account->name = name;
    account->accessKeyID = accessKeyID;
    account->secretAccessKey = secretAccessKey;
    account->plainHttp = plainHttp;
    // The toUtf8 temporaries live until the end of this full statement, so the pointers hold for
    // the length of the call but not beyond it.
    korvan_account_add(&account->accountNumber, name.toUtf8().constData(),
                       accessKeyID.toUtf8().constData(), secretAccessKey.toUtf8().constData(),
                       plainHttp, nullptr);
    return account;
}

uint32_t AccountManager::createDefaultAccount()
{
    Account* account = addAccount(tr("Untitled Account"), QString(), QString(), 0);
    account->entryId = newEntryId();
    // Appended before saving, because save writes what is in accounts_.
    accounts_.append(account);
    save();
    return account->accountNumber;
}

void AccountManager::updateAccount(uint32_t accountNumber, const QString& name,
                                   const QString& accessKeyID, const QString& secretAccessKey,
                                   int plainHttp)
{
    for (Account* account : std::as_const(accounts_)) {
        if (account->accountNumber != accountNumber)
            continue;
        // Compared before the new value is assigned below. A mere rename leaves protected storage
        // untouched, and the flag is not reset here, so a write that failed earlier is tried
        // again.
        if (account->secretAccessKey != secretAccessKey)
            account->secretPending = true;
        account->name = name;
        account->accessKeyID = accessKeyID;
        account->secretAccessKey = secretAccessKey;
        account->plainHttp = plainHttp;
        korvan_account_modify(accountNumber, name.toUtf8().constData(),
                              accessKeyID.toUtf8().constData(),
                              secretAccessKey.toUtf8().constData(), plainHttp, nullptr);
        // The secret has to be in the object by now: save passes it to storeSecret through
        // writeEntry.
        save();
        return;
    }
}

void AccountManager::removeAccount(uint32_t accountNumber)
{
    for (int i = 0; i < accounts_.size(); ++i) {
        if (accounts_.at(i)->accountNumber != accountNumber)
            continue;
        // Taken out of the list before the library and MessageCenter are told, so code that runs
        // on the notice no longer finds the account here.
        Account* account = accounts_.takeAt(i);
        // Copied before the object is deleted, and queued ahead of createDefaultAccount, whose own
        // save already works through this list.
        removedEntryIds_.append(account->entryId);
        delete account;
        korvan_account_remove(accountNumber, nullptr);
        MessageCenter::instance()->accountRemoved(accountNumber);
        break;
    }
    if (accounts_.isEmpty())
        createDefaultAccount();
    save();
}

// Writes the settings first and removes the protected items of removed accounts last. Secrets of
// accounts still in the list are stored on the way, one entry at a time.
void AccountManager::save()
{
    QSettings settings;
    makePrivate(settings.fileName());
    // Rewritten whole: no element beyond the new size and no clear-text
    // secret outlives the save.
    settings.remove(accountsArray);
    settings.beginWriteArray(accountsArray);
    for (int i = 0; i < accounts_.size(); ++i) {
        // The index is just the position in the list. When the second of three accounts is
        // removed, the third moves from index 2 to index 1, and its entryId still leads to its
        // secret.
        settings.setArrayIndex(i);
        writeEntry(settings, *accounts_.at(i));
    }
    settings.endArray();
    settings.sync();
    // Repeated because sync may have created the file or put a new one in its place.
    makePrivate(settings.fileName());
    // The status is read after sync, so it covers the write. After a failure the file may still
    // name the removed entries, and their protected items stay until a later save gets through.
    if (settings.status() == QSettings::NoError)
        removeSecretsOfRemovedAccounts();
}

void AccountManager::writeEntry(QSettings& settings, Account& account)
{
    // Has to come first: a confirmed write empties clearTextSecret, which decides below whether
    // the clear text is written to the settings again.
    storeSecret(account);
    settings.setValue(entryIdKey, account.entryId);
    settings.setValue(nameKey, account.name);
    settings.setValue(accessKeyKey, account.accessKeyID);
    settings.setValue(protocolKey, account.plainHttp);
    if (!account.clearTextSecret.isEmpty())
        settings.setValue(clearTextSecretKey, account.clearTextSecret);
}

// Brings the protected item in line with the account. A pending secret that is empty removes the
// item, any other is stored under the entryId. Unless the store confirms, the pending flag stays
// set and the next save tries again.
void AccountManager::storeSecret(Account& account)
{
    if (!account.secretPending)
        return;
    SecretStore& store = SecretStore::instance();
    const SecretItem item = SecretItem::account(account.entryId);
    // A failure keeps the protected item and any clear-text secret as they
    // were; the store holds the new secret for this run and tells the user.
    const bool confirmed = account.secretAccessKey.isEmpty()
                               ? store.remove(item, nullptr)
                               : store.store(item, account.secretAccessKey, nullptr);
    if (confirmed) {
        account.secretPending = false;
        account.clearTextSecret.clear();
    }
}

// Goes through the queued ids once and keeps those whose removal failed for the next successful
// save. The queue is held in memory and is not written to the settings.
void AccountManager::removeSecretsOfRemovedAccounts()
{
    QStringList kept;
    for (const QString& entryId : std::as_const(removedEntryIds_)) {
        if (!SecretStore::instance().remove(SecretItem::account(entryId), nullptr))
            kept.append(entryId);
    }
    removedEntryIds_ = kept;
}
