/*
 * Keeps secrets in a hash table under SecretItem::key() and can imitate an unreachable backend.
 * While failing_ is set, the three backend overrides change nothing and report one fixed error
 * text. The inspection methods and put() ignore the flag, so contents can be prepared and checked
 * during a failure. One mutex guards both the table and the flag.
 */
#include "platform/memory_secret_store.h"

namespace {
const char* const unavailable = "The name org.freedesktop.secrets was not provided by any .service files";
}

void MemorySecretStore::setFailing(bool failing)
{
    std::lock_guard<std::mutex> guard(lock_);
    failing_ = failing;
}

bool MemorySecretStore::contains(const SecretItem& item) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return items_.contains(item.key());
}

QString MemorySecretStore::value(const SecretItem& item) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // An absent item gives a null string; contains() tells it apart from a stored empty secret.
    return items_.value(item.key());
}

int MemorySecretStore::count() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return items_.size();
}

// A value the base class holds in memory for the run is not touched and still wins in lookup().
void MemorySecretStore::put(const SecretItem& item, const QString& secret)
{
    std::lock_guard<std::mutex> guard(lock_);
    items_.insert(item.key(), secret);
}

bool MemorySecretStore::writeSecret(const SecretItem& item, const QString& secret, QString* error)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (failing_) {
        *error = QString::fromLatin1(unavailable);
        return false;
    }
    items_.insert(item.key(), secret);
    return true;
}

SecretLookup MemorySecretStore::readSecret(const SecretItem& item)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (failing_)
        return SecretLookup{SecretLookup::Failed, QString(), QString::fromLatin1(unavailable)};
    auto found = items_.constFind(item.key());
    if (found == items_.constEnd())
        return SecretLookup{};
    return SecretLookup{SecretLookup::Found, found.value(), QString()};
}

bool MemorySecretStore::eraseSecret(const SecretItem& item, QString* error)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (failing_) {
        *error = QString::fromLatin1(unavailable);
        return false;
    }
    items_.remove(item.key());
    return true;
}
