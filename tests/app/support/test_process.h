// What every suite that runs the program against local peers does first,
// and the screenshots that some suites take for a person to look at.
#ifndef KORVAN_TESTS_TEST_PROCESS_H
#define KORVAN_TESTS_TEST_PROCESS_H

#include <QImage>
#include <QString>

class QWidget;

// Unsets the proxy variables (the peers listen on 127.0.0.1) and sets the
// program's names, as its start-up does.
void prepareTestProcess();

// How many colours every other pixel of every other row has: a drawn
// window has many, a blank one a few.
int distinctColours(const QImage& image);

// The window as the screen shows it, saved as fileName in the test's own
// directory (the build directory); a null image when it cannot be saved.
QImage saveScreenshot(QWidget* window, const QString& fileName);

#endif
