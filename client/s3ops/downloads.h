// Downloading objects and folders into a local directory: the batch (kind
// 22) and its items (kind 15).
//
// Nothing is ever written outside the chosen directory: each gathered key
// is mapped to a relative path (key_paths.h) when it is gathered, a key
// without a safe path is skipped, and so is an object whose path another
// selected object already claimed (the user is told of both, once per
// reason). Files are written without following links (SafeFile) into a
// temporary file that replaces the target only after a complete,
// successful transfer; folder markers become directories.
#ifndef KORVAN_S3OPS_DOWNLOADS_H
#define KORVAN_S3OPS_DOWNLOADS_H

#include "engine/task.h"

// Init of kind 22. Start arguments, by address: (const uint32_t* ids (a
// normalised selection), const size_t* count, const char* localDirectory).
int download_batch_init(KorvanTask* task, const KorvanStartArgs& args);
// Perform of kind 22: gathers, then reports the objects it skipped.
int download_batch_perform(KorvanTask* task);

// Init of kind 15: a folder marker's directory is created; a file's
// temporary file is opened below the chosen directory.
int download_item_init(KorvanTask* task, const KorvanStartArgs& args);
// Perform of kind 15: one GET into the temporary file, renamed into place
// when the whole object came with a success status; otherwise the target
// stays as it was and the temporary file goes.
int download_item_perform(KorvanTask* task);

#endif
