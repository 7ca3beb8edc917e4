/*
 * Writes a cell in two forms: a text to show and the raw value under
 * KorvanTreeWidgetItem::kSortValueRole to sort by. Both come from a single read of the record, and
 * a change to one must keep the other in step.
 */
#include "row_values.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("RowValues", text);
}

} // namespace

namespace RowValues {

void setDateTime(KorvanTreeWidgetItem* row, int column, const KorvanRecord& record,
                 int attribute) {
    const QDateTime value = KorvanUtils::dateTimeValue(&record, attribute);
    row->setText(column, KorvanUtils::dateTimeText(value));
    row->setData(column, KorvanTreeWidgetItem::kSortValueRole, value);
}

void setGigabytes(KorvanTreeWidgetItem* row, int column, const KorvanRecord& record) {
    // No unit is converted: a stored 100 shows as "100 GB" and sorts as 100.
    const qulonglong size = KorvanUtils::unsignedValue(&record, KorvanAttrSize);
    row->setText(column, tr("%1 GB").arg(size));
    row->setData(column, KorvanTreeWidgetItem::kSortValueRole, size);
}

void setProgress(KorvanTreeWidgetItem* row, int column, const KorvanRecord& record) {
    const double progress = KorvanUtils::doubleValue(&record, KorvanAttrProgress);
    // Format 'g' keeps six significant digits and drops trailing zeros: 100.0 reads "100 %",
    // 33.3333333 reads "33.3333 %". The sort value keeps full precision.
    row->setText(column, tr("%1 %").arg(progress, 0, 'g', 6));
    row->setData(column, KorvanTreeWidgetItem::kSortValueRole, progress);
}

} // namespace RowValues
