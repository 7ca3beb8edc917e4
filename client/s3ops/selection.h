// A selection of folder and object records, as the object batches take it:
// cleaned of repeats and of ids that a chosen folder holds already, and the
// arithmetic that tells which part of a gathered key is its local path.
#ifndef KORVAN_S3OPS_SELECTION_H
#define KORVAN_S3OPS_SELECTION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The ids of the objects table without repeats (the first one stays) and
// without ids that lie, at any depth, below another id of the selection;
// the given order is kept. An id that is not in the store ends it with
// KorvanErrorKeyNotFound; KorvanErrorNoMemory.
int normalise_selection(std::vector<uint32_t>& out, const uint32_t* ids, size_t count);

// The number of leading bytes of a key gathered below the chosen record
// that do not belong to its local relative path: for a chosen object the
// part up to its last delimiter (the object's own name stays), for a
// chosen folder the part before the folder's own name (the folder's name
// stays). Always 0 with an empty delimiter.
size_t gather_cut(const std::string& chosenKey, const std::string& delimiter, bool folder);

#endif
