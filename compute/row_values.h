// Columns whose text shows a value that sorts by the value itself: dates,
// sizes and progress would sort wrong by their texts ("100 GB" before
// "20 GB").
#ifndef KORVAN_COMPUTE_ROW_VALUES_H
#define KORVAN_COMPUTE_ROW_VALUES_H

#include "korvan.h"

class KorvanTreeWidgetItem;

namespace RowValues {

// The time attribute as the pages write dates (empty when missing).
void setDateTime(KorvanTreeWidgetItem* row, int column, const KorvanRecord& record,
                 int attribute);
// The size attribute as "%1 GB".
void setGigabytes(KorvanTreeWidgetItem* row, int column, const KorvanRecord& record);
// The progress attribute as "%1 %".
void setProgress(KorvanTreeWidgetItem* row, int column, const KorvanRecord& record);

} // namespace RowValues

#endif
