// One stored account.
#ifndef KORVAN_APP_ACCOUNT_H
#define KORVAN_APP_ACCOUNT_H

#include <QString>

#include <cstdint>

class Account {
  public:
    Account();
    virtual ~Account();

    QString name;
    QString accessKeyID;
    QString secretAccessKey;
    int plainHttp = 0; // 1: HTTP, 0: HTTPS
    uint32_t accountNumber = 0; // the library's record id; 0 when registration failed early

    // Persistence, kept by AccountManager.
    // Identity of the stored entry and of its protected item; it survives
    // the renumbering of the settings array.
    QString entryId;
    // secretAccessKey is not yet confirmed in protected storage.
    bool secretPending = false;
    // A clear-text secret of older settings, kept in the entry until the
    // protected write is confirmed, so that a failed write loses nothing.
    QString clearTextSecret;
};

#endif
