// Start-up of the program, in the order the later steps rely on.
#ifndef KORVAN_APP_STARTUP_H
#define KORVAN_APP_STARTUP_H

class QString;

// The names that decide where every QSettings object keeps its values;
// before the first QSettings use.
void setApplicationNames();

// The library settings stored under "Library/" (named as korvan_set_setting
// names them), passed on; settings that are not stored keep the library's
// defaults.
void passLibrarySettings();

// Creates MessageCenter and the activity window, passes the library
// settings, starts the library with the five callbacks, loads the accounts
// and opens the first main window; the program ends with the last one.
// False, with *error set to a text for the user, when the library cannot
// be started: then nothing is opened.
bool startKorvan(QString* error);

#endif
