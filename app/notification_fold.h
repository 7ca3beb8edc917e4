// Folding of queued change notifications that repeat an earlier one.
#ifndef NOTIFICATION_FOLD_H
#define NOTIFICATION_FOLD_H

#include "message_center.h"

#include <QVector>

// Removes and frees every event equal (type, value and userdata) to an
// earlier one; what remains keeps its order. A list-started or list-finished
// notification is kept when another list notification of the same table and
// parent lies between it and its twin, so that a view still sees a listing
// end after it began. Linear in the number of events.
void foldRepeatedEvents(QVector<MessageCenter::Event*>& events);

#endif
