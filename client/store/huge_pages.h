// Anonymous mappings in transparent huge pages, and faulting them in ahead
// of their use (on a helper thread, where a first write would otherwise
// stall the thread that needs the memory).
#ifndef KORVAN_STORE_HUGE_PAGES_H
#define KORVAN_STORE_HUGE_PAGES_H

#include <cstddef>

constexpr size_t kHugePageBytes = size_t(2) << 20;

// Null when no memory is left; nothing is resident yet.
void* huge_pages_map(size_t length);
// Makes [start, start + length) resident. start is page-aligned and the
// range untouched: where the kernel cannot populate it, each page gets a
// zero written, which leaves it as it was.
void huge_pages_populate(void* start, size_t length);

#endif
