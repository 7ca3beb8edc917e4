// The secret store of the desktop: the Secret Service through libsecret.
#ifndef KORVAN_APP_PLATFORM_SECRET_SERVICE_STORE_H
#define KORVAN_APP_PLATFORM_SECRET_SERVICE_STORE_H

#include "platform/secret_store.h"

class SecretServiceStore : public SecretStore {
  protected:
    bool writeSecret(const SecretItem& item, const QString& secret, QString* error) override;
    SecretLookup readSecret(const SecretItem& item) override;
    bool eraseSecret(const SecretItem& item, QString* error) override;
};

#endif
