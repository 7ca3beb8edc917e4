// Removing a key pair's private key only once the service deleted the key
// pair: a deletion the service refuses must not lose the only copy of the
// key.
//
//     KeyRemoval::afterDeletion(account, keyPairId, name, fingerprint, token);
//     korvan_delete_key_pair(keyPairId, token);
//
// The key is removed from protected storage (KorvanUtils::removePrivateKey,
// which reports a failed removal) when a key-pair list of the account no
// longer holds the record; an error of the deletion (one that carries the
// token) keeps the key and ends the wait. GUI thread only.
#ifndef KORVAN_APP_KEY_REMOVAL_H
#define KORVAN_APP_KEY_REMOVAL_H

#include <QString>

namespace KeyRemoval {

// Starts waiting for the deletion started with token, the caller's
// request token (unique, never an address).
void afterDeletion(unsigned int accountNumber, unsigned int keyPairId, const QString& keyName,
                   const QString& fingerprint, void* token);
// The removals waiting now (tests).
int pendingCount();

} // namespace KeyRemoval

#endif
