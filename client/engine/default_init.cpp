/*
 * Settles which account a task runs for and copies that account's name, keys and plain-HTTP flag
 * from the store into the task, stopping at the first failed read.
 */
#include "engine/default_init.h"

#include "store/store_access.h"

int operation_default_init(KorvanTask* task, const KorvanStartArgs& args) {
    // An account id set beforehand wins, and the start arguments are then not looked at.
    if (task->accountId == 0) {
        auto* account = static_cast<const uint32_t*>(args.at(0));
        if (!account)
            return KorvanErrorInvalidArgument;
        task->accountId = *account;
    }
    return load_account_credentials(task);
}

int load_account_credentials(KorvanTask* task) {
    const int table = KorvanTableAccounts;
    int rc = store_get_string(&task->accountName, table, task->accountId, KorvanAttrName);
    if (rc == KorvanErrorNone)
        rc = store_get_string(&task->credentials.accessKeyId, table, task->accountId,
                              KorvanAttrAccessKeyId);
    if (rc == KorvanErrorNone)
        rc = store_get_string(&task->credentials.secretAccessKey, table, task->accountId,
                              KorvanAttrSecretKey);
    // Starts at 0 so that the flag is defined, and means https, when an earlier failure skips the
    // read.
    int32_t plainHttp = 0;
    if (rc == KorvanErrorNone)
        rc = store_get_int(&plainHttp, table, task->accountId, KorvanAttrPlainHttp);
    task->credentials.plainHttp = plainHttp == 1 ? 1 : 0;
    return rc;
}
