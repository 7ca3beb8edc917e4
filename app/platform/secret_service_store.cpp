/*
 * Translates between the Qt types of SecretStore and the C interface of the keyring functions.
 * Strings go out as UTF-8, and returned texts are copied into QString before their C buffers are
 * released. Results of 0, 1 and -1 become the success flags and lookup states that the base class
 * acts on.
 */
#include "platform/secret_service_store.h"

#include "platform/secret_service.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdlib>

namespace {

// These words are stored as the "kind" attribute and are part of the search, so changing one would
// leave existing items unfound.
const char* kindName(SecretItem::Kind kind)
{
    return kind == SecretItem::PrivateKey ? "private-key" : "account-secret";
}

// The label is for display and is translated; lookups do not use it, so a change of language loses
// no item.
QString label(const SecretItem& item)
{
    if (item.kind == SecretItem::PrivateKey)
        return QCoreApplication::translate("SecretStore", "Korvan private key %1").arg(item.name);
    return QCoreApplication::translate("SecretStore", "Korvan account secret access key");
}

// Takes ownership of a malloc'ed text, so it may be called once per error.
QString takeError(char* error)
{
    QString text = QString::fromUtf8(error);
    std::free(error);
    return text;
}

} // namespace

bool SecretServiceStore::writeSecret(const SecretItem& item, const QString& secret, QString* error)
{
    char* why = nullptr;
    // The toUtf8() temporaries live until the whole condition is evaluated, which keeps their
    // constData() pointers valid during the call.
    if (keyring_store(kindName(item.kind), item.name.toUtf8().constData(),
                             label(item).toUtf8().constData(), secret.toUtf8().constData(),
                             &why) == 0)
        return true;
    *error = takeError(why);
    return false;
}

SecretLookup SecretServiceStore::readSecret(const SecretItem& item)
{
    char* secret = nullptr;
    char* why = nullptr;
    switch (keyring_lookup(kindName(item.kind), item.name.toUtf8().constData(), &secret,
                                  &why)) {
    case 1: {
        SecretLookup found{SecretLookup::Found, QString::fromUtf8(secret), QString()};
        // Must follow the copy into found, and needs the keyring's own release function rather
        // than free().
        keyring_free_secret(secret);
        return found;
    }
    case 0:
        return SecretLookup{};
    default:
        return SecretLookup{SecretLookup::Failed, QString(), takeError(why)};
    }
}

bool SecretServiceStore::eraseSecret(const SecretItem& item, QString* error)
{
    char* why = nullptr;
    if (keyring_remove(kindName(item.kind), item.name.toUtf8().constData(), &why) == 0)
        return true;
    *error = takeError(why);
    return false;
}
