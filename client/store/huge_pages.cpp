/*
 * Maps private zero-filled memory with a huge-page hint and can fault it in early.
 */
#include "store/huge_pages.h"

#include <sys/mman.h>

namespace {

constexpr size_t kPage = 4096;

} // namespace

void* huge_pages_map(size_t length) {
    void* memory = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    // A hint: without it the memory works the same, only slower.
    madvise(memory, length, MADV_HUGEPAGE);
    return memory;
}

void huge_pages_populate(void* start, size_t length) {
    if (length == 0)
        return;
#ifdef MADV_POPULATE_WRITE
    // The length is rounded up to whole pages: 5000 becomes 8192.
    if (madvise(start, (length + kPage - 1) & ~(kPage - 1), MADV_POPULATE_WRITE) == 0)
        return;
#endif
    // One write faults in a page; volatile keeps the compiler from dropping it.
    for (size_t offset = 0; offset < length; offset += kPage)
        static_cast<volatile char*>(start)[offset] = 0;
}
