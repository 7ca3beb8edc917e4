// Protected storage for the secrets the program keeps between runs: the
// secret access keys of the accounts and the private key texts of key pairs.
// Secrets never go to the settings in clear text.
//
// Every caller uses SecretStore::instance(). The public operations are safe
// on any thread and block until the backend answers (the Secret Service
// backend makes synchronous D-Bus calls).
//
// When a protected write fails, the secret is kept in memory for the rest of
// the run (lookup() returns it) and store() still reports the failure. The
// first failure of the backend (no Secret Service answering, a locked
// keyring the user would not open) is told to the user once, through the
// notice handler.
#ifndef KORVAN_APP_PLATFORM_SECRET_STORE_H
#define KORVAN_APP_PLATFORM_SECRET_STORE_H

#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

// Names one protected item. Both kinds live in separate name spaces.
struct SecretItem {
    enum Kind {
        AccountSecret, // name: the per-entry id of a stored account
        PrivateKey     // name: key name, " - ", fingerprint
    };
    Kind kind = AccountSecret;
    QString name;

    static SecretItem account(const QString& entryId);
    static SecretItem keyPair(const QString& keyName, const QString& fingerprint);
    // Kind and name in one text, unique per item (a hash key).
    QString key() const;
};

struct SecretLookup {
    enum Status {
        Found,   // secret holds the value
        Missing, // the store answered: no such item
        Failed   // the store did not answer; error says why
    };
    Status status = Missing;
    QString secret;
    QString error;
};

class SecretStore {
  public:
    virtual ~SecretStore();

    // The store every caller uses: the one set with setInstance(), else the
    // Secret Service store (created on first use, never destroyed).
    static SecretStore& instance();
    // Tests: makes store (not owned) the instance; nullptr restores the
    // Secret Service store. Not to be called while other threads use it.
    // MemorySecretStore (memory_secret_store.h) is the double for tests.
    static void setInstance(SecretStore* store);

    // Called once per store, on whatever thread met the failure, with a text
    // for the user (plain text, translated). The default shows a non-modal
    // warning box on the GUI thread.
    using NoticeHandler = std::function<void(const QString& text)>;
    static void setNoticeHandler(NoticeHandler handler);

    // Puts secret under item, replacing an older value. True once the
    // protected storage confirmed the write. False with *error set (error
    // may be null) when it did not: the older protected value is untouched,
    // and secret is kept in memory for this run.
    bool store(const SecretItem& item, const QString& secret, QString* error);
    // The run's in-memory value of item when a store of it failed, else
    // the protected value.
    SecretLookup lookup(const SecretItem& item);
    // Removes item (true also when there was none) and its in-memory value.
    bool remove(const SecretItem& item, QString* error);

  protected:
    // The backend. Each is called with no lock held and may block.
    virtual bool writeSecret(const SecretItem& item, const QString& secret, QString* error) = 0;
    virtual SecretLookup readSecret(const SecretItem& item) = 0;
    virtual bool eraseSecret(const SecretItem& item, QString* error) = 0;

  private:
    void keepForRun(const SecretItem& item, const QString& secret);
    void forgetForRun(const SecretItem& item);
    void tellOnce(const QString& error);

    std::mutex lock_;
    QHash<QString, QString> runSecrets_;
    bool told_ = false;
};

#endif
