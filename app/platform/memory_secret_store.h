// A secret store that keeps its items in memory: the double of the tests.
#ifndef KORVAN_APP_PLATFORM_MEMORY_SECRET_STORE_H
#define KORVAN_APP_PLATFORM_MEMORY_SECRET_STORE_H

#include "platform/secret_store.h"

class MemorySecretStore : public SecretStore {
  public:
    // While failing, every backend call fails as when no Secret Service
    // answers; the items held so far stay as they are.
    void setFailing(bool failing);

    // What the protected side holds (not the run's in-memory values).
    bool contains(const SecretItem& item) const;
    QString value(const SecretItem& item) const;
    int count() const;
    // Puts an item in place without going through store().
    void put(const SecretItem& item, const QString& secret);

  protected:
    bool writeSecret(const SecretItem& item, const QString& secret, QString* error) override;
    SecretLookup readSecret(const SecretItem& item) override;
    bool eraseSecret(const SecretItem& item, QString* error) override;

  private:
    mutable std::mutex lock_;
    QHash<QString, QString> items_;
    bool failing_ = false;
};

#endif
