// The memory of one copy handed to the host (korvan_get_records), freed at
// once with copy_block_free. A large copy is mapped in huge pages,
// and fresh memory costs far more than the copy itself, so the library
// keeps one large block for the next copy: the last one freed, or one that
// a helper thread makes resident while a child set grows towards a size a
// page will copy once its listing ends.
#ifndef KORVAN_STORE_COPY_BLOCK_H
#define KORVAN_STORE_COPY_BLOCK_H

#include <cstddef>

// Null when no memory is left. Unless zeroed, the bytes are whatever an
// earlier copy left there.
void* copy_block_new(size_t bytes, bool zeroed = true);
// A block from copy_block_new; null is ignored. Any thread. A large block
// is kept for the next copy unless keep is false (the library stopped).
void copy_block_free(void* block, bool keep = true);
// A copy of about this many bytes is coming: the kept block is grown to it
// and made resident on the helper thread. Cheap; any thread, any lock.
void copy_block_expect(size_t bytes);
// The bytes of the kept block that are resident (benchmarks: they belong
// to the next copy, not to the store).
size_t copy_block_kept_resident();
// Stops the helper thread and unmaps the kept block (korvan_shutdown).
void copy_block_release_kept();

#endif
