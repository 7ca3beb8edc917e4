// The (state, element) transitions of an answer parser's state table and
// the index that finds an element's transition in constant time.
#ifndef KORVAN_NET_SAX_TRANSITIONS_H
#define KORVAN_NET_SAX_TRANSITIONS_H

#include "net/sax_stack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct SaxTransition {
    int state;
    const char* element;
    int next;
};

namespace sax_detail {

// What tells the rows of a table apart: the state, the name's length, its
// first and last two letters and the one in the middle ("Describe...Response"
// names differ there).
constexpr uint32_t name_key(int state, const char* element, std::size_t n) {
    const auto letter = [&](std::size_t i) {
        return i < n ? static_cast<uint32_t>(static_cast<unsigned char>(element[i])) : 0u;
    };
    const uint32_t letters = letter(0) | letter(1) << 8 | (n > 0 ? letter(n - 1) : 0u) << 16 |
                             (n > 1 ? letter(n - 2) : 0u) << 24;
    uint32_t key = letters * 0x9E3779B1u ^ static_cast<uint32_t>(state);
    key = key * 0x85EBCA77u ^ letter(n / 2);
    key = key * 0xC2B2AE3Du ^ static_cast<uint32_t>(n);
    return key;
}

constexpr std::size_t name_length(const char* element) {
    std::size_t n = 0;
    while (element[n] != '\0')
        ++n;
    return n;
}

// The name's hash mixed with the index's seed.
constexpr uint32_t spread(uint32_t hash, uint32_t seed) {
    hash = (hash ^ seed) * 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    return hash ^ (hash >> 16);
}

constexpr unsigned bits_for(std::size_t count) {
    unsigned bits = 0;
    while ((std::size_t(1) << bits) < count)
        ++bits;
    return bits;
}

} // namespace sax_detail

// A perfect hash of a transition table's (state, element) pairs, made at
// compile time: every row has a slot of its own among at least sixteen
// times as many slots as rows, so a start element is looked up with its
// length and five of its letters and compared with one row at most,
// however long the table. complete() is false when no seed gives every row
// its own slot (two rows alike, or alike in state, length and those
// letters).
template <std::size_t N> class SaxTransitionIndex {
    static_assert(N > 0 && N < 65535, "a slot holds a row number");
    using Slot = std::conditional_t<(N < 255), uint8_t, uint16_t>; // row + 1; 0 is free
    static constexpr unsigned kBits = sax_detail::bits_for(N) + 4;
    static constexpr std::size_t kSlots = std::size_t(1) << kBits;

  public:
    constexpr explicit SaxTransitionIndex(const SaxTransition (&rows)[N]) : rows_(rows) {
        for (std::size_t i = 0; i < N; ++i) {
            lengths_[i] = sax_detail::name_length(rows[i].element);
            hashes_[i] = sax_detail::name_key(rows[i].state, rows[i].element, lengths_[i]);
        }
        // A slot belongs to the current try when it holds its stamp.
        uint32_t stamps[kSlots] = {};
        for (uint32_t seed = 1; seed <= kSeedTries && !complete_; ++seed) {
            complete_ = true;
            for (std::size_t i = 0; i < N && complete_; ++i) {
                const std::size_t slot = slotOf(hashes_[i], seed);
                complete_ = stamps[slot] != seed;
                stamps[slot] = seed;
            }
            seed_ = seed;
        }
        for (std::size_t i = 0; i < N && complete_; ++i)
            slots_[slotOf(hashes_[i], seed_)] = static_cast<Slot>(i + 1);
    }

    constexpr bool complete() const { return complete_; }

    // The state an element leads to from state; KORVAN_SAX_STATE_UNREAD when
    // the table does not list it.
    int next(int state, const char* element) const {
        const std::size_t length = std::strlen(element);
        const uint32_t hash = sax_detail::name_key(state, element, length);
        const Slot slot = slots_[slotOf(hash, seed_)];
        if (slot == 0 || hashes_[slot - 1] != hash || lengths_[slot - 1] != length)
            return KORVAN_SAX_STATE_UNREAD;
        const SaxTransition& row = rows_[slot - 1];
        return row.state == state && std::memcmp(row.element, element, length) == 0
                   ? row.next
                   : KORVAN_SAX_STATE_UNREAD;
    }

  private:
    static constexpr uint32_t kSeedTries = 4096;

    static constexpr std::size_t slotOf(uint32_t hash, uint32_t seed) {
        return sax_detail::spread(hash, seed) >> (32 - kBits);
    }

    const SaxTransition* rows_;
    uint32_t seed_ = 0;
    bool complete_ = false;
    uint32_t hashes_[N] = {};
    std::size_t lengths_[N] = {};
    Slot slots_[kSlots] = {};
};

// A parser's transitions and the lookup it makes with them.
struct SaxTransitionTable {
    const SaxTransition* rows;
    std::size_t count;
    int (*next)(int state, const char* element);
};

#endif
