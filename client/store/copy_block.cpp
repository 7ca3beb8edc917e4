#include "store/copy_block.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Below this a block comes from malloc.
constexpr size_t kMappedFrom = size_t(4) << 20;
// Mappings are whole huge pages: a copy that grew a little fits the kept block.
constexpr size_t kHugePage = size_t(2) << 20;

// In front of the block: the length of its mapping, 0 when malloc'ed.
struct alignas(std::max_align_t) BlockHeader {
    size_t mapped;
};

// The last mapped block freed, ready for the next copy.
std::atomic<BlockHeader*> kept{nullptr};

void unmap(BlockHeader* header) {
    if (header)
        munmap(header, header->mapped);
}

BlockHeader* mapped_block(size_t bytes) {
    const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    // Both are hints: without them the block works the same, only slower.
    madvise(memory, length, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(memory, length, MADV_POPULATE_WRITE);
#endif
    auto* header = static_cast<BlockHeader*>(memory);
    header->mapped = length;
    return header;
}

// The kept block when it holds length bytes and is not much larger; it is
// zeroed again as far as the new copy reaches.
BlockHeader* reused_block(size_t length) {
    BlockHeader* header = kept.exchange(nullptr);
    if (!header)
        return nullptr;
    if (header->mapped < length || header->mapped / 2 > length) {
        unmap(header);
        return nullptr;
    }
    std::memset(header + 1, 0, length - sizeof(BlockHeader));
    return header;
}

} // namespace

void* copy_block_new(size_t bytes) {
    if (bytes > SIZE_MAX - sizeof(BlockHeader) - kHugePage)
        return nullptr;
    const size_t length = bytes + sizeof(BlockHeader);
    BlockHeader* header = nullptr;
    if (length >= kMappedFrom) {
        header = reused_block(length);
        if (!header)
            header = mapped_block(length);
    } else {
        header = static_cast<BlockHeader*>(std::calloc(1, length));
    }
    return header ? header + 1 : nullptr;
}

void copy_block_free(void* block, bool keep) {
    if (!block)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->mapped)
        unmap(keep ? kept.exchange(header) : header);
    else
        std::free(header);
}

void copy_block_release_kept() {
    unmap(kept.exchange(nullptr));
}
