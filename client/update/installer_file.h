// The installer's local file: created new and exclusive beside the target,
// without following links, in a directory that belongs to the user alone;
// it takes the target's place only once the download is complete.
#ifndef KORVAN_UPDATE_INSTALLER_FILE_H
#define KORVAN_UPDATE_INSTALLER_FILE_H

#include "files/local_file.h"

// Opens file for path, creating the missing directories on the way with
// mode 0700. KorvanErrorOpenFile when the file cannot be created, or its
// directory is not owned by the user or is writable by group or others.
int installer_file_open(SafeFile* file, const char* path);

#endif
