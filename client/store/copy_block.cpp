#include "store/copy_block.h"

#include "store/helper_thread.h"
#include "store/huge_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Below this a block comes from malloc.
constexpr size_t kMappedFrom = size_t(4) << 20;
// Mappings are whole huge pages: a copy that grew a little fits the kept block.
constexpr size_t kHugePage = kHugePageBytes;
// What the helper makes resident between two looks at the pool.
constexpr size_t kSlice = 2 * kHugePage;
constexpr size_t kPage = 4096;

// In front of the block. Offsets count from the header's first byte.
struct alignas(std::max_align_t) BlockHeader {
    size_t mapped;   // length of the mapping, 0 when malloc'ed
    size_t resident; // up to here the pages are in memory
    size_t dirty;    // past here every byte is zero
};

size_t whole_pages(size_t bytes) {
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

char* at(BlockHeader* header, size_t offset) {
    return reinterpret_cast<char*>(header) + offset;
}

void unmap(BlockHeader* header) {
    if (header)
        munmap(header, header->mapped);
}

// Faults in [from, to) of a block, where from is where its resident pages
// end: a page that holds from is resident already.
void make_resident(BlockHeader* header, size_t from, size_t to) {
    const size_t first = (from + kPage - 1) & ~(kPage - 1);
    to = std::min(to, header->mapped);
    if (first < to)
        huge_pages_populate(at(header, first), to - first);
}

// A mapping of length bytes; nothing resident yet but the header.
BlockHeader* map_block(size_t length) {
    void* memory = huge_pages_map(length);
    if (!memory)
        return nullptr;
    return new (memory) BlockHeader{length, sizeof(BlockHeader), sizeof(BlockHeader)};
}

// Moves the block to a mapping of length bytes, its pages with it.
bool grow_block(BlockHeader** header, size_t length) {
    void* memory = mremap(*header, (*header)->mapped, length, MREMAP_MAYMOVE);
    if (memory == MAP_FAILED)
        return false;
    madvise(memory, length, MADV_HUGEPAGE);
    *header = static_cast<BlockHeader*>(memory);
    (*header)->mapped = length;
    return true;
}

// One large block kept between copies, and the helper that makes it
// resident ahead of a coming copy. The helper works on the kept block with
// the mutex released and busy set; everything else changes the kept block
// only when it is not busy (lock_kept).
struct Pool {
    std::mutex mutex;
    std::condition_variable changed;
    BlockHeader* kept = nullptr;
    size_t wanted = 0; // bytes a coming copy needs, with its header; 0: none
    bool busy = false;
    int takers = 0; // threads waiting for the helper to let go of the block
    HelperThread helper;
};

// Never destroyed: a program may end without korvan_shutdown, and a
// running helper must not end it with std::terminate.
Pool& pool() {
    static Pool* p = new Pool;
    return *p;
}

std::unique_lock<std::mutex> lock_kept(Pool& p) {
    std::unique_lock<std::mutex> lock(p.mutex);
    ++p.takers;
    p.changed.wait(lock, [&] { return !p.busy; });
    if (--p.takers == 0)
        p.changed.notify_all(); // the helper waits for no taker
    return lock;
}

bool helper_has_work(const Pool& p) {
    return p.wanted > 0 && (!p.kept || p.kept->resident < whole_pages(p.wanted));
}

// Grows the kept block to what is wanted (virtual room for twice as much,
// so that a growing set seldom moves it) and faults it in slice by slice.
void helper_main() {
    Pool& p = pool();
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        p.changed.wait(lock, [&] {
            return p.helper.stopping() || (p.takers == 0 && helper_has_work(p));
        });
        if (p.helper.stopping())
            return;
        const size_t reach = whole_pages(p.wanted);
        if (!p.kept)
            p.kept = map_block(2 * reach);
        else if (p.kept->mapped < reach && !grow_block(&p.kept, 2 * reach)) {
            p.wanted = 0; // no room: the copy maps its own block
            continue;
        }
        if (!p.kept) {
            p.wanted = 0;
            continue;
        }
        BlockHeader* header = p.kept;
        const size_t from = header->resident;
        const size_t to = std::min(reach, from + kSlice);
        p.busy = true;
        lock.unlock();
        make_resident(header, from, to);
        lock.lock();
        p.busy = false;
        header->resident = to;
        p.changed.notify_all();
    }
}

// Readies a large block for a copy reaching length: room for it, zeros up
// to it when asked, its pages resident, and no resident surplus beyond a
// huge page.
bool fit_block(BlockHeader** header, size_t length, bool zeroed) {
    BlockHeader* block = *header;
    const size_t reach = whole_pages(length);
    if (block->mapped < length && !grow_block(&block, reach)) {
        unmap(block);
        return false;
    }
    if (zeroed && block->dirty > sizeof(BlockHeader))
        std::memset(at(block, sizeof(BlockHeader)), 0,
                    std::min(block->dirty, length) - sizeof(BlockHeader));
    if (block->resident > reach + kHugePage) {
        // Dropped pages read back as zeros.
        madvise(at(block, reach), block->resident - reach, MADV_DONTNEED);
        block->resident = reach;
        block->dirty = std::min(block->dirty, reach);
    }
    make_resident(block, block->resident, std::min(reach, block->mapped));
    block->resident = std::max(block->resident, std::min(reach, block->mapped));
    block->dirty = std::max(block->dirty, length);
    *header = block;
    return true;
}

// The kept block for a copy reaching length, null when none suits. One much
// larger stays for the copy it was made ready for, if one is coming.
BlockHeader* take_kept(size_t length, bool zeroed) {
    Pool& p = pool();
    BlockHeader* taken = nullptr;
    BlockHeader* unwanted = nullptr;
    {
        auto lock = lock_kept(p);
        BlockHeader* block = p.kept;
        const bool tooLarge = block && std::max(block->resident, block->dirty) / 2 > length;
        if (block && !tooLarge) {
            taken = block;
            p.wanted = 0;
        } else if (tooLarge && p.wanted == 0) {
            unwanted = block;
        }
        if (taken || unwanted)
            p.kept = nullptr;
    }
    p.changed.notify_all();
    unmap(unwanted);
    if (taken && !fit_block(&taken, length, zeroed))
        taken = nullptr;
    return taken;
}

BlockHeader* large_block(size_t length, bool zeroed) {
    if (BlockHeader* block = take_kept(length, zeroed))
        return block;
    BlockHeader* block = map_block(whole_pages(length));
    if (block && !fit_block(&block, length, zeroed))
        block = nullptr;
    return block;
}

} // namespace

void* copy_block_new(size_t bytes, bool zeroed) {
    if (bytes > SIZE_MAX / 4)
        return nullptr;
    const size_t length = bytes + sizeof(BlockHeader);
    BlockHeader* header = nullptr;
    if (length >= kMappedFrom) {
        header = large_block(length, zeroed);
    } else {
        header = static_cast<BlockHeader*>(zeroed ? std::calloc(1, length) : std::malloc(length));
        if (header)
            header->mapped = 0;
    }
    return header ? header + 1 : nullptr;
}

void copy_block_free(void* block, bool keep) {
    if (!block)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (!header->mapped) {
        std::free(header);
        return;
    }
    if (!keep) {
        unmap(header);
        return;
    }
    // The freed block is kept unless the kept one is being readied for a
    // copy and holds at least as much.
    Pool& p = pool();
    BlockHeader* unwanted = header;
    {
        auto lock = lock_kept(p);
        BlockHeader* old = p.kept;
        if (!old || p.wanted == 0 || old->resident < header->resident) {
            unwanted = old;
            p.kept = header;
        }
    }
    p.changed.notify_all();
    unmap(unwanted);
}

void copy_block_expect(size_t bytes) {
    if (bytes < kMappedFrom || bytes > SIZE_MAX / 8)
        return;
    const size_t length = bytes + sizeof(BlockHeader);
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> guard(p.mutex);
        // A hint only: without the helper the copy maps its own block.
        if (length <= p.wanted || !p.helper.ensureStarted(helper_main))
            return;
        p.wanted = length;
    }
    p.changed.notify_all();
}

size_t copy_block_kept_resident() {
    Pool& p = pool();
    auto lock = lock_kept(p);
    return p.kept ? p.kept->resident : 0;
}

void copy_block_release_kept() {
    Pool& p = pool();
    p.helper.stop(p.mutex, p.changed);
    BlockHeader* kept = nullptr;
    {
        std::lock_guard<std::mutex> guard(p.mutex);
        kept = p.kept;
        p.kept = nullptr;
        p.wanted = 0;
    }
    unmap(kept);
}
