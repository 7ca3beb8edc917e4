// Memory of the store's records and sets. A fresh 4 KiB page costs a page
// fault, and a listing of many records touches thousands of them: small
// blocks come from 2 MiB chunks mapped in huge pages, kept in free lists by
// size, and large arrays are mapped in huge pages of their own. While one
// chunk fills, a helper thread makes the next two resident (one once the
// listings' sets stop growing), and the block a large array will grow into
// once it is three quarters of the way there. Any thread.
#ifndef KORVAN_STORE_STORE_MEMORY_H
#define KORVAN_STORE_STORE_MEMORY_H

#include <cstddef>
#include <new>

// Null when no memory is left. A block is freed with the size it was made
// with.
void* store_memory_new(size_t bytes);
void store_memory_free(void* block, size_t bytes);
// A set is about to grow into a block of this many bytes: a large one is
// mapped and made resident on the helper thread, for store_memory_new to
// hand out. A hint; cheap.
void store_memory_expect(size_t bytes);
// Unmaps the large blocks made ready that no set took (a listing ended
// before its sets grew), and the chunks made ready beyond the next one.
void store_memory_drop_ready();
// The bytes of large blocks made ready and not taken (tests, benchmarks).
size_t store_memory_ready_bytes();
// The chunks made resident ahead and not yet filled (tests).
size_t store_memory_spare_chunks();
// Stops the helper and unmaps the chunks when no block of them is in use
// (korvan_shutdown).
void store_memory_release();

// For the sets' arrays.
template <typename T> struct StoreAllocator {
    using value_type = T;
    StoreAllocator() = default;
    template <typename U> StoreAllocator(const StoreAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        void* block = store_memory_new(n * sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t n) { store_memory_free(block, n * sizeof(T)); }
    template <typename U> bool operator==(const StoreAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const StoreAllocator<U>&) const { return false; }
};

#endif
