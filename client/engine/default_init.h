// The default task init: the account of the operation and its credentials.
#ifndef KORVAN_ENGINE_DEFAULT_INIT_H
#define KORVAN_ENGINE_DEFAULT_INIT_H

#include "engine/task.h"

// When the task has no account id yet, the first start argument is the
// address of the account's record id. Then loads the credentials.
int operation_default_init(KorvanTask* task, const KorvanStartArgs& args);
// Copies the account's name, access key ID and secret access key into the
// task and reads its plain-HTTP flag (1 sets it; any other value is https).
int load_account_credentials(KorvanTask* task);

#endif
