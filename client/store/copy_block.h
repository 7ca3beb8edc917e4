// The memory of one copy handed to the host (korvan_get_records): zeroed,
// freed at once with copy_block_free. A large copy is mapped in huge pages
// and filled in before it is written, so that writing it costs no page
// fault per 4 KiB.
#ifndef KORVAN_STORE_COPY_BLOCK_H
#define KORVAN_STORE_COPY_BLOCK_H

#include <cstddef>

// Null when no memory is left.
void* copy_block_new(size_t bytes);
// A block from copy_block_new; null is ignored.
void copy_block_free(void* block);

#endif
