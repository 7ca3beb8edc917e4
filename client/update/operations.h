// The update module: kind 3 asks the update service whether a newer version
// exists, kind 4 downloads the installer.
#ifndef KORVAN_UPDATE_OPERATIONS_H
#define KORVAN_UPDATE_OPERATIONS_H

#include "engine/task.h"

// Fills the descriptors of kinds 3 and 4; called once during korvan_init.
// The path callback is the host's, read when an automatic update needs it.
int register_update_operations();

// Kind 3: nothing to prepare.
int update_check_init(KorvanTask* task, const KorvanStartArgs& args);
int update_check_perform(KorvanTask* task);
// Kind 4, started with (const char* uri, const char* path): copies the URI
// (https only, else KorvanErrorInvalidArgument) and opens the installer's
// file (installer_file_open), on the starting thread.
int update_download_init(KorvanTask* task, const KorvanStartArgs& args);
int update_download_perform(KorvanTask* task);
// Puts the complete, closed installer in place and raises
// KorvanNotifyUpdateDownloaded; after an error answer the file is removed
// and nothing is raised.
int update_download_finish(KorvanTask* task);

#endif
