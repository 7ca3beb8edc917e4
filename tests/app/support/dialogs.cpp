/*
 * Performs one of the ways of leaving a dialog and supplies the test rows that name them.
 */
#include "dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QTest>

namespace dialogs {

void leave(QDialog* dialog, QAbstractButton* cancel, Leave how) {
    switch (how) {
    case Leave::CancelButton:
        QTest::mouseClick(cancel, Qt::LeftButton);
        break;
    case Leave::Escape:
        // Sent to the dialog itself, so no child needs the focus.
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    case Leave::CloseControl:
        dialog->close();
        break;
    }
}

void addLeaveRows() {
    // Stored as int, so tests fetch an int and cast it back to Leave.
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel") << int(Leave::CancelButton);
    QTest::newRow("Escape") << int(Leave::Escape);
    QTest::newRow("close control") << int(Leave::CloseControl);
}

} // namespace dialogs
