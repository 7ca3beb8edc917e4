#include "store/store_memory.h"

#include "store/helper_thread.h"
#include "store/huge_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KORVAN_STORE_MEMORY_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVAN_STORE_MEMORY_MALLOC 1
#endif
#endif

namespace {

// Under the address sanitizer every block is malloc'ed, so that it checks
// the store's blocks too.
#ifdef KORVAN_STORE_MEMORY_MALLOC
constexpr bool kMallocOnly = true;
#else
constexpr bool kMallocOnly = false;
#endif

constexpr size_t kHugePage = kHugePageBytes;
constexpr size_t kStep = 16;
// Up to this size blocks come from the chunks.
constexpr size_t kLargestSmall = size_t(16) << 10;
// From this size a block is a mapping of its own.
constexpr size_t kMappedFrom = size_t(1) << 20;

// Large blocks made resident ahead of a set's growth; at most this many
// asked for or ready at once.
constexpr size_t kReadyMost = 4;
// Chunks made resident ahead while chunks are being filled: faulting one
// in can take as long as a listing takes to fill one. Once the listings'
// sets stop growing, one is kept.
constexpr size_t kSpareChunks = 2;

struct FreeBlock {
    FreeBlock* next;
};

struct ReadyBlock {
    enum State { Wanted, Making, Ready, Dropped };
    size_t length;
    State state;
    void* block; // once Ready
};

struct Chunks {
    std::mutex lock;
    std::vector<void*> mapped;
    char* next = nullptr; // the unused end of the last chunk
    char* end = nullptr;
    FreeBlock* freed[kLargestSmall / kStep + 1] = {};
    size_t used = 0; // blocks handed out
    // The next chunks, made resident by the helper while the last one fills.
    void* spares[kSpareChunks] = {};
    size_t spareCount = 0;
    size_t spareLimit = kSpareChunks;
    bool spareWanted = false;
    // Blocks a growing set will soon ask for, each of its own length.
    std::vector<ReadyBlock> ready;
    bool readyWanted = false; // some entry of ready is Wanted
    std::condition_variable changed;
    HelperThread helper;
};

// Never destroyed: sets that static objects hold may be freed after the
// static destructors ran.
Chunks& chunks() {
    static Chunks* instance = new Chunks;
    return *instance;
}

size_t rounded(size_t bytes, size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

void* map_huge(size_t length) {
    return huge_pages_map(length);
}

// A mapping of length bytes, resident; null when none can be had.
void* resident_block(size_t length) {
    void* block = map_huge(length);
    if (block)
        huge_pages_populate(block, length);
    return block;
}

// Makes the first wanted large block (lock held; released while its pages
// fault in). It may be dropped meanwhile.
void make_ready_block(Chunks& c, std::unique_lock<std::mutex>& lock) {
    auto wanted = std::find_if(c.ready.begin(), c.ready.end(),
                               [](const ReadyBlock& r) { return r.state == ReadyBlock::Wanted; });
    if (wanted == c.ready.end()) {
        c.readyWanted = false;
        return;
    }
    wanted->state = ReadyBlock::Making;
    const size_t length = wanted->length;
    lock.unlock();
    void* block = resident_block(length);
    lock.lock();
    auto made = std::find_if(c.ready.begin(), c.ready.end(), [](const ReadyBlock& r) {
        return r.state == ReadyBlock::Making || r.state == ReadyBlock::Dropped;
    });
    if (made->state == ReadyBlock::Making && block) {
        made->state = ReadyBlock::Ready;
        made->block = block;
        return;
    }
    c.ready.erase(made);
    if (block)
        munmap(block, length);
}

void helper_main() {
    Chunks& c = chunks();
    std::unique_lock<std::mutex> lock(c.lock);
    for (;;) {
        c.changed.wait(lock, [&] { return c.helper.stopping() || c.spareWanted || c.readyWanted; });
        if (c.helper.stopping())
            return;
        // The next chunks first: every insert may need them.
        if (!c.spareWanted) {
            make_ready_block(c, lock);
            continue;
        }
        c.spareWanted = false;
        lock.unlock();
        void* chunk = resident_block(kHugePage);
        lock.lock();
        if (chunk && (c.spareCount >= c.spareLimit || c.helper.stopping()))
            munmap(chunk, kHugePage);
        else if (chunk)
            c.spares[c.spareCount++] = chunk;
        c.spareWanted = chunk && c.spareCount < c.spareLimit && !c.helper.stopping();
    }
}

// A ready block of that length, taken; null when there is none.
void* take_ready_block(size_t length) {
    Chunks& c = chunks();
    std::lock_guard<std::mutex> guard(c.lock);
    auto found = std::find_if(c.ready.begin(), c.ready.end(), [&](const ReadyBlock& r) {
        return r.length == length && r.state == ReadyBlock::Ready;
    });
    if (found == c.ready.end())
        return nullptr;
    void* block = found->block;
    c.ready.erase(found);
    return block;
}

// The next chunk (lock held): a spare when one is ready, and the helper
// is asked for another.
void* next_chunk(Chunks& c) {
    void* chunk = c.spareCount ? c.spares[--c.spareCount] : nullptr;
    if (!chunk)
        chunk = map_huge(kHugePage);
    // Without the helper the chunks fault in as they fill.
    if (!c.helper.ensureStarted(helper_main))
        return chunk;
    c.spareLimit = kSpareChunks;
    c.spareWanted = true;
    c.changed.notify_all();
    return chunk;
}

void* small_block(size_t size) {
    Chunks& c = chunks();
    std::lock_guard<std::mutex> guard(c.lock);
    FreeBlock*& freed = c.freed[size / kStep];
    void* block = freed;
    if (freed) {
        freed = freed->next;
    } else {
        if (static_cast<size_t>(c.end - c.next) < size) {
            void* chunk = next_chunk(c);
            if (!chunk)
                return nullptr;
            try {
                c.mapped.push_back(chunk);
            } catch (const std::bad_alloc&) {
                munmap(chunk, kHugePage);
                return nullptr;
            }
            // The rest of the last chunk is left unused.
            c.next = static_cast<char*>(chunk);
            c.end = c.next + kHugePage;
        }
        block = c.next;
        c.next += size;
    }
    ++c.used;
    return block;
}

void free_small(void* block, size_t size) {
    Chunks& c = chunks();
    std::lock_guard<std::mutex> guard(c.lock);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = c.freed[size / kStep];
    c.freed[size / kStep] = freed;
    --c.used;
}

} // namespace

void* store_memory_new(size_t bytes) {
    if (bytes == 0)
        bytes = 1;
    if (kMallocOnly)
        return std::malloc(bytes);
    if (bytes <= kLargestSmall)
        return small_block(rounded(bytes, kStep));
    if (bytes >= kMappedFrom) {
        const size_t length = rounded(bytes, kHugePage);
        void* block = take_ready_block(length);
        return block ? block : map_huge(length);
    }
    return std::malloc(bytes);
}

void store_memory_expect(size_t bytes) {
    if (kMallocOnly || bytes < kMappedFrom)
        return;
    Chunks& c = chunks();
    {
        std::lock_guard<std::mutex> guard(c.lock);
        if (c.ready.size() >= kReadyMost || !c.helper.ensureStarted(helper_main))
            return;
        try {
            c.ready.push_back(ReadyBlock{rounded(bytes, kHugePage), ReadyBlock::Wanted, nullptr});
        } catch (const std::bad_alloc&) {
            return; // a hint only
        }
        c.readyWanted = true;
    }
    c.changed.notify_all();
}

void store_memory_drop_ready() {
    Chunks& c = chunks();
    std::vector<ReadyBlock> dropped;
    void* extraChunks[kSpareChunks] = {};
    size_t extraCount = 0;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        c.spareLimit = 1;
        while (c.spareCount > c.spareLimit)
            extraChunks[extraCount++] = c.spares[--c.spareCount];
        // A block being made is unmapped by the helper once it is made.
        for (auto it = c.ready.begin(); it != c.ready.end();) {
            if (it->state == ReadyBlock::Making || it->state == ReadyBlock::Dropped) {
                it->state = ReadyBlock::Dropped;
                ++it;
                continue;
            }
            if (it->state == ReadyBlock::Ready)
                dropped.push_back(*it);
            it = c.ready.erase(it);
        }
        c.readyWanted = false;
    }
    for (const ReadyBlock& r : dropped)
        munmap(r.block, r.length);
    for (size_t i = 0; i < extraCount; ++i)
        munmap(extraChunks[i], kHugePage);
}

void store_memory_free(void* block, size_t bytes) {
    if (!block)
        return;
    if (bytes == 0)
        bytes = 1;
    if (kMallocOnly)
        std::free(block);
    else if (bytes <= kLargestSmall)
        free_small(block, rounded(bytes, kStep));
    else if (bytes >= kMappedFrom)
        munmap(block, rounded(bytes, kHugePage));
    else
        std::free(block);
}

size_t store_memory_ready_bytes() {
    Chunks& c = chunks();
    std::lock_guard<std::mutex> guard(c.lock);
    size_t bytes = 0;
    for (const ReadyBlock& r : c.ready) {
        if (r.state == ReadyBlock::Ready)
            bytes += r.length;
    }
    return bytes;
}

size_t store_memory_spare_chunks() {
    Chunks& c = chunks();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.spareCount;
}

void store_memory_release() {
    Chunks& c = chunks();
    c.helper.stop(c.lock, c.changed);
    store_memory_drop_ready();
    std::lock_guard<std::mutex> guard(c.lock);
    c.ready.clear();
    c.spareWanted = false;
    while (c.spareCount)
        munmap(c.spares[--c.spareCount], kHugePage);
    if (c.used != 0)
        return;
    for (void* chunk : c.mapped)
        munmap(chunk, kHugePage);
    c.mapped.clear();
    c.mapped.shrink_to_fit();
    c.next = c.end = nullptr;
    for (FreeBlock*& freed : c.freed)
        freed = nullptr;
}
