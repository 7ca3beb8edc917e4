/*
 * Turns on one service bit of an account by reading, testing and writing it under one store lock,
 * and announces the account list only after a successful write.
 */
#include "engine/account_services.h"

#include "engine/callbacks.h"
#include "store/record.h"
#include "store/store.h"

int account_set_service_bit(uint32_t accountId, int32_t bit, void* userdata) {
    StoreLock guard;
    StoredRecord* account = nullptr;
    int rc = store_find(KorvanTableAccounts, accountId, &account);
    int32_t services = 0;
    if (rc == KorvanErrorNone)
        rc = record_get_value(&services, account, KorvanAttrServices, KorvanTypeInt);
    // Two exits share this test: a failed read returns its error, and a bit already set returns
    // KorvanErrorNone. With services 1 and bit 2, 1 & 2 is 0, so 3 is stored.
    if (rc != KorvanErrorNone || (services & bit))
        return rc;
    rc = record_set_int(account, KorvanAttrServices, services | bit);
    if (rc == KorvanErrorNone)
        notify_change(KorvanNotifyAccountListChanged, 0, userdata);
    return rc;
}
