// The memory of one copy handed to the host (korvan_get_records): zeroed,
// freed at once with copy_block_free. A large copy is mapped in huge pages
// and filled in before it is written, so that writing it costs no page
// fault per 4 KiB. The last large block freed is kept for the next copy:
// a page reads its folder again after every change, and fresh memory costs
// more than the copy itself.
#ifndef KORVAN_STORE_COPY_BLOCK_H
#define KORVAN_STORE_COPY_BLOCK_H

#include <cstddef>

// Null when no memory is left.
void* copy_block_new(size_t bytes);
// A block from copy_block_new; null is ignored. Any thread. A large block
// is kept for the next copy unless keep is false (the library stopped).
void copy_block_free(void* block, bool keep = true);
// Unmaps the kept block (korvan_shutdown).
void copy_block_release_kept();

#endif
