// What the tests of the small dialogs share: their children by object
// name, and every way of leaving a dialog without OK as rows of a table.
#ifndef KORVAN_TESTS_DIALOGS_H
#define KORVAN_TESTS_DIALOGS_H

#include <QString>
#include <QWidget>

class QAbstractButton;
class QDialog;

namespace dialogs {

// The child of that object name; the test ends when there is none.
template <typename T> T* child(QWidget* widget, const char* name) {
    T* found = widget->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Every way of leaving without OK.
enum class Leave { CancelButton, Escape, CloseControl };

void leave(QDialog* dialog, QAbstractButton* cancel, Leave how);
// The column "how" (an int Leave) with one row per way.
void addLeaveRows();

} // namespace dialogs

#endif
