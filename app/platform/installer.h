// Starting a downloaded and verified installer. On this platform the
// installer is whatever command the settings name; it is handed the file.
#ifndef KORVAN_APP_PLATFORM_INSTALLER_H
#define KORVAN_APP_PLATFORM_INSTALLER_H

#include <QString>

class Installer {
  public:
    virtual ~Installer();

    // Starts the installer for file, to keep running after this program
    // ends. False with *error set to a text for the user when it could not
    // be started.
    virtual bool start(const QString& file, QString* error) = 0;
};

// Runs the command line of the setting "Update/InstallerCommand" with the
// installer file appended as its last argument, in the file's directory,
// detached from this program.
class CommandInstaller : public Installer {
  public:
    bool start(const QString& file, QString* error) override;
};

#endif
