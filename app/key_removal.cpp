/*
 * Holds back the removal of private keys until the service's answer is known. Entries wait in one
 * list for the whole process, and two MessageCenter signals take them out: a changed key list that
 * lacks the record removes the key, an error with the entry's token keeps it.
 */
#include "key_removal.h"

#include "korvan_utils.h"
#include "message_center.h"
#include "record_copy.h"

#include <QObject>
#include <QVector>

#include <memory>

namespace {

struct Pending {
    unsigned int account;
    unsigned int keyPair;
    QString keyName;
    QString fingerprint;
    void* token;
};

class Waiter : public QObject {
  public:
    Waiter() {
        MessageCenter* center = MessageCenter::instance();
        connect(center, &MessageCenter::keyListChanged, this, &Waiter::keysChanged);
        connect(center, &MessageCenter::errorOccured, this, &Waiter::failed);
    }

    void add(Pending pending) { pending_.append(std::move(pending)); }
    int count() const { return int(pending_.size()); }

  private:
    void keysChanged(unsigned int accountNumber) {
        RecordCopy keys;
        bool read = false;
        QVector<Pending> gone;
        for (int i = 0; i < pending_.size();) {
            if (pending_[i].account != accountNumber) {
                ++i;
                continue;
            }
            // Read at most once per signal, at the first entry of this account. A failed read
            // therefore returns before any entry has left pending_.
            if (!read && !(read = keys.read(KorvanTableKeyPairs, accountNumber)))
                return; // unreadable: wait for the next change
            bool held = false;
            for (const KorvanRecord& key : keys)
                held = held || key.id == pending_[i].keyPair;
            if (held) {
                ++i;
                continue;
            }
            gone.append(pending_.takeAt(i));
        }
        // Runs after the walk, so nothing that a removal sets off can meet pending_ half
        // processed.
        for (const Pending& key : gone)
            KorvanUtils::removePrivateKey(key.keyName, key.fingerprint);
    }

    void failed(const QString&, unsigned long, void* userdata) {
        for (int i = 0; i < pending_.size(); ++i) {
            if (pending_[i].token == userdata) {
                pending_.removeAt(i);
                return;
            }
        }
    }

    QVector<Pending> pending_;
};

Waiter& waiter() {
    // Never destroyed, like MessageCenter, whose signals it receives.
    static Waiter* instance = new Waiter;
    return *instance;
}

} // namespace

namespace KeyRemoval {

// Call this before the deletion is requested: an error that came first would find no token to
// match, and the entry would go on waiting.
void afterDeletion(unsigned int accountNumber, unsigned int keyPairId, const QString& keyName,
                   const QString& fingerprint, void* token) {
    waiter().add(Pending{accountNumber, keyPairId, keyName, fingerprint, token});
}

int pendingCount() {
    return waiter().count();
}

} // namespace KeyRemoval
