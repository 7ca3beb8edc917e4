// The listings that follow an upload or a deletion: the folders whose
// contents changed are listed again by one kind-20 batch.
#ifndef KORVAN_S3OPS_RELISTING_H
#define KORVAN_S3OPS_RELISTING_H

#include "engine/task.h"

#include <vector>

// Starts kind 20 for the folders (nothing for none), with the userdata.
int relist_folders(const std::vector<uint32_t>& folderIds, void* userdata);

// Completion of the upload batch: the target folder and every folder below
// it that has been listed (an unlisted folder is skipped with everything
// below it), depth first.
int relist_target_folders(KorvanTask* task);

// Completion of the delete batch: the parents of the selection (a chosen
// root folder itself), each once.
int relist_parents(KorvanTask* task);

#endif
