// The list of accounts: kept in the settings array "Accounts" between runs,
// with the secret access keys in protected storage, and mirrored into the
// library's account records. GUI thread only.
#ifndef KORVAN_APP_ACCOUNT_MANAGER_H
#define KORVAN_APP_ACCOUNT_MANAGER_H

#include <QList>
#include <QObject>
#include <QStringList>

#include <cstdint>

class Account;
class QSettings;

class AccountManager : public QObject {
    Q_OBJECT

  public:
    // Created on the first call, lives until the process ends.
    static AccountManager* instance();

    // Reads the stored accounts and registers each with the library, in
    // settings order; adds the default account when none is stored. A
    // clear-text secret of older settings goes to protected storage, and
    // out of the settings once it is there. Call once, after korvan_init (a
    // second call starts from an empty list).
    void load();
    void save();

    void appendAccount(const QString& name, const QString& accessKeyID,
                       const QString& secretAccessKey, int plainHttp);
    // "Untitled Account" with empty keys over HTTPS; saves; returns its number.
    uint32_t createDefaultAccount();
    // No entry with that number: nothing changes and nothing is saved.
    void updateAccount(uint32_t accountNumber, const QString& name, const QString& accessKeyID,
                       const QString& secretAccessKey, int plainHttp);
    // Saves in every case; the last account is replaced by the default one.
    void removeAccount(uint32_t accountNumber);

  private:
    AccountManager();
    ~AccountManager() override;

    Account* addAccount(const QString& name, const QString& accessKeyID,
                        const QString& secretAccessKey, int plainHttp);
    Account* readEntry(const QSettings& settings);
    void writeEntry(QSettings& settings, Account& account);
    void storeSecret(Account& account);
    // inSettings: the entries read with a clear-text secret.
    void moveClearTextSecrets(int inSettings);
    void removeSecretsOfRemovedAccounts();

    QList<Account*> accounts_;
    // Entry ids whose protected items go once a save without them succeeded.
    QStringList removedEntryIds_;
};

#endif
