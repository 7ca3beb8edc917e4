/*
 * Ties combo box entries to record ids and turns a record's public address into text. append
 * stores the id as the item's user data, which Qt keeps under Qt::UserRole, and currentRecordId
 * reads it from that role.
 */
#include "record_combo_box.h"

#include "korvan_utils.h"
#include "record_copy.h"

#include <QComboBox>
#include <QIcon>
#include <QVariant>

namespace RecordComboBox {

void append(QComboBox* box, const QString& text, uint recordId) {
    box->insertItem(1000, QIcon(), text, QVariant(recordId));
}

uint currentRecordId(const QComboBox* box) {
    // With no current entry the index is -1; itemData then gives an invalid QVariant, which toUInt
    // turns into 0.
    return box->itemData(box->currentIndex(), Qt::UserRole).toUInt();
}

void appendAvailableZones(QComboBox* box, uint accountNumber) {
    RecordCopy zones;
    if (!zones.read(KorvanTableZones, accountNumber))
        return;
    for (const KorvanRecord& zone : zones) {
        if (KorvanUtils::intValue(&zone, KorvanAttrState) == KorvanZoneAvailable)
            append(box, KorvanUtils::stringValue(&zone, KorvanAttrName), zone.id);
    }
}

} // namespace RecordComboBox

QString addressText(const KorvanRecord& address) {
    // Five bytes, though the text shows the first four.
    unsigned char octets[5] = {};
    if (korvan_record_get_address(octets, &address, KorvanAttrPublicIp) != KorvanErrorNone)
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]);
}
