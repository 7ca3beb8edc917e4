#include "store/store_memory.h"

#include "store/helper_thread.h"
#include "store/huge_pages.h"

#include <sys/mman.h>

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

struct FreeBlock {
    FreeBlock* next;
};

struct Chunks {
    std::mutex lock;
    std::vector<void*> mapped;
    char* next = nullptr; // the unused end of the last chunk
    char* end = nullptr;
    FreeBlock* freed[kLargestSmall / kStep + 1] = {};
    size_t used = 0; // blocks handed out
    // The next chunk, made resident by the helper while the last one fills.
    void* spare = nullptr;
    bool spareWanted = false;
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

void helper_main() {
    Chunks& c = chunks();
    std::unique_lock<std::mutex> lock(c.lock);
    for (;;) {
        c.changed.wait(lock, [&] { return c.helper.stopping() || c.spareWanted; });
        if (c.helper.stopping())
            return;
        c.spareWanted = false;
        lock.unlock();
        void* chunk = map_huge(kHugePage);
        if (chunk)
            huge_pages_populate(chunk, kHugePage);
        lock.lock();
        if (chunk && (c.spare || c.helper.stopping()))
            munmap(chunk, kHugePage);
        else
            c.spare = chunk;
    }
}

// The next chunk (lock held): the spare when it is ready, and the helper
// is asked for another.
void* next_chunk(Chunks& c) {
    void* chunk = c.spare;
    c.spare = nullptr;
    if (!chunk)
        chunk = map_huge(kHugePage);
    // Without the helper the chunks fault in as they fill.
    if (!c.helper.ensureStarted(helper_main))
        return chunk;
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
    if (bytes >= kMappedFrom)
        return map_huge(rounded(bytes, kHugePage));
    return std::malloc(bytes);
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

void store_memory_release() {
    Chunks& c = chunks();
    c.helper.stop(c.lock, c.changed);
    std::lock_guard<std::mutex> guard(c.lock);
    c.spareWanted = false;
    if (c.spare)
        munmap(c.spare, kHugePage);
    c.spare = nullptr;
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
