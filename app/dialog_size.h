// The fixed size of a dialog: its form's size, grown to what its layout
// needs, so that larger fonts than the form was drawn with clip nothing.
#ifndef KORVAN_APP_DIALOG_SIZE_H
#define KORVAN_APP_DIALOG_SIZE_H

class QWidget;

// Call after setupUi.
void fixDialogSize(QWidget* dialog);

#endif
