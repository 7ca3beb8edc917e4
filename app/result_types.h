// The library's result records as Qt meta-types, so that MessageCenter's
// result signals can cross queued connections and be watched by QSignalSpy.
// registerResultTypes() runs when MessageCenter is created; it may be
// called again at no cost.
#ifndef KORVAN_APP_RESULT_TYPES_H
#define KORVAN_APP_RESULT_TYPES_H

#include "korvan.h"

#include <QMetaType>

Q_DECLARE_METATYPE(KorvanACPOwner*)
Q_DECLARE_METATYPE(KorvanACLItem*)
Q_DECLARE_METATYPE(KorvanLaunchPermission*)
Q_DECLARE_METATYPE(KorvanIPPermission*)
Q_DECLARE_METATYPE(KorvanConsoleOutput*)

void registerResultTypes();

#endif
