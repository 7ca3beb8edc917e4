// Uploading local files and directories into a folder: the batch (kind
// 21) and its items (kind 14).
#ifndef KORVAN_S3OPS_UPLOADS_H
#define KORVAN_S3OPS_UPLOADS_H

#include "engine/task.h"

// Init of kind 21, on the caller's thread. Start arguments, by address:
// (const char* const* paths (cleaned of nested ones), const size_t* count,
//  const KorvanMetadataPair* metadata, const size_t* metadataCount,
//  const int* cannedAcl, const uint32_t* targetFolderId).
// Copies the metadata, walks every path into the upload list (with the
// MIME lookups), resolves the target folder and settles the separator of
// the keys.
int upload_batch_init(KorvanTask* task, const KorvanStartArgs& args);
// Item source of kind 21: the entries of the upload list.
int upload_items(const void** items, size_t* count, KorvanTask* task);

// Init of kind 14: the entry's key, content type and size, and its file
// opened for reading.
int upload_item_init(KorvanTask* task, const KorvanStartArgs& args);
// Perform of kind 14: one PUT of the file. A file that ends before the
// size it had when it was opened stops the transfer and is reported.
int upload_item_perform(KorvanTask* task);

#endif
