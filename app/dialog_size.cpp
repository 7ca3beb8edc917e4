/*
 * Takes the larger value for width and height separately: a 400x200 dialog whose layout needs
 * 360x240 is fixed at 400x240.
 */
#include "dialog_size.h"

#include <QWidget>

void fixDialogSize(QWidget* dialog) {
    dialog->setFixedSize(dialog->size().expandedTo(dialog->minimumSizeHint()));
}
