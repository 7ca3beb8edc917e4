// The bits of an account's KorvanAttrServices that its listings set.
#ifndef KORVAN_ENGINE_ACCOUNT_SERVICES_H
#define KORVAN_ENGINE_ACCOUNT_SERVICES_H

#include <cstdint>

// Sets bit (KORVAN_SERVICE_STORAGE, KORVAN_SERVICE_COMPUTE) of the account;
// the account notification comes only when the bit was not set yet. Read
// and written under one holding of the store lock, since the storage and
// compute listings set their bits from different threads.
int account_set_service_bit(uint32_t accountId, int32_t bit, void* userdata);

#endif
