#include "store/copy_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Below this a block comes from malloc.
constexpr size_t kMappedFrom = size_t(4) << 20;

// In front of the block: the length of its mapping, 0 when malloc'ed.
struct alignas(std::max_align_t) BlockHeader {
    size_t mapped;
};

void* mapped_block(size_t length) {
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    // Both are hints: without them the block works the same, only slower.
    madvise(memory, length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(memory, length, MADV_POPULATE_WRITE);
#endif
    return memory;
}

} // namespace

void* copy_block_new(size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(BlockHeader))
        return nullptr;
    const size_t length = bytes + sizeof(BlockHeader);
    BlockHeader* header = nullptr;
    if (length >= kMappedFrom) {
        header = static_cast<BlockHeader*>(mapped_block(length));
        if (header)
            header->mapped = length;
    } else {
        header = static_cast<BlockHeader*>(std::calloc(1, length));
    }
    return header ? header + 1 : nullptr;
}

void copy_block_free(void* block) {
    if (!block)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->mapped)
        munmap(header, header->mapped);
    else
        std::free(header);
}
