// The sweep of a merged list whose selected row is gone. In a single
// selection tree Qt hands the selection to the neighbour of a removed
// current row, and a second click of the command that removed it would act
// on a row the user never chose: the selection goes with the row instead.
#ifndef KORVAN_COMPUTE_UNMARKED_ROWS_H
#define KORVAN_COMPUTE_UNMARKED_ROWS_H

class QTreeWidget;

namespace UnmarkedRows {

// Clears the selection and the current row when one of them is a
// top-level row whose seen mark is clear; call before the sweep.
void releaseSelection(QTreeWidget* tree);
// releaseSelection, then KorvanUtils::removeUnmarkedTopLevelItems.
void remove(QTreeWidget* tree);

} // namespace UnmarkedRows

#endif
