// A string whose every buffer is cleared before it is freed, also the ones
// a growing string leaves behind: for the text of answers that may carry a
// private key.
#ifndef KORVAN_EC2_WIPED_STRING_H
#define KORVAN_EC2_WIPED_STRING_H

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>
#include <string>

template <typename T> struct WipingAllocator {
    using value_type = T;
    WipingAllocator() = default;
    template <typename U> WipingAllocator(const WipingAllocator<U>&) {}
    T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* pointer, std::size_t count) {
        OPENSSL_cleanse(pointer, count * sizeof(T));
        std::allocator<T>().deallocate(pointer, count);
    }
    template <typename U> bool operator==(const WipingAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const WipingAllocator<U>&) const { return false; }
};

// Short texts live inside the object itself; the destructor of the owner
// clears those with wipe_string.
using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

inline void wipe_string(WipedString& text) {
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

#endif
