/*
 * Registers the record pointer types and size_t under the names the signal signatures spell, since
 * a queued connection must know each argument's type.
 */
#include "result_types.h"

#include <cstddef>

void registerResultTypes() {
    qRegisterMetaType<KorvanACPOwner*>("KorvanACPOwner*");
    qRegisterMetaType<KorvanACLItem*>("KorvanACLItem*");
    qRegisterMetaType<KorvanLaunchPermission*>("KorvanLaunchPermission*");
    qRegisterMetaType<KorvanIPPermission*>("KorvanIPPermission*");
    qRegisterMetaType<KorvanConsoleOutput*>("KorvanConsoleOutput*");
    // The signals name the count as size_t.
    qRegisterMetaType<size_t>("size_t");
}
