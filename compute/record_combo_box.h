// What the compute dialogs share about combo boxes that list records: each
// entry carries its record id as unsigned item data, an entry without one
// ("None") or an empty box reads as 0, which the library takes as no choice.
#ifndef KORVAN_COMPUTE_RECORD_COMBO_BOX_H
#define KORVAN_COMPUTE_RECORD_COMBO_BOX_H

#include "korvan.h"

#include <QString>

class QComboBox;

namespace RecordComboBox {

// Appends an entry (inserted at 1000, which appends while the box holds at
// most 1000 entries).
void append(QComboBox* box, const QString& text, uint recordId);
// The record id of the current entry; 0 for none.
uint currentRecordId(const QComboBox* box);
// Appends the account's available zones, in store order, by name.
void appendAvailableZones(QComboBox* box, uint accountNumber);

} // namespace RecordComboBox

// An elastic address record's public address as "a.b.c.d" (no prefix
// length); empty when the record holds none.
QString addressText(const KorvanRecord& address);

#endif
