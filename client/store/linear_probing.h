// What the store's open-addressing tables share: linear probing in an
// array whose size is a power of two, kept at most three quarters full,
// and removal without tombstones.
#ifndef KORVAN_STORE_LINEAR_PROBING_H
#define KORVAN_STORE_LINEAR_PROBING_H

#include <cstddef>
#include <vector>

// The size an array of size slots needs for wanted entries (size itself
// when it is large enough).
inline size_t probing_size_for(size_t size, size_t wanted) {
    if (wanted * 4 <= size * 3)
        return size;
    size_t grown = size ? size * 2 : 16;
    while (wanted * 4 > grown * 3)
        grown *= 2;
    return grown;
}

// The size an array of size slots will grow to, told once wanted is three
// quarters of the entries that make it grow (time enough to fault a large
// array in); 0 before and after that one entry count, so that it is told
// once.
inline size_t probing_size_soon(size_t size, size_t wanted) {
    const size_t growsAt = size * 3 / 4 + 1;
    return size != 0 && wanted == growsAt - growsAt / 4 ? probing_size_for(size, growsAt) : 0;
}

// Frees slot i, moving later slots of the same run back so that no probe
// stops early. isFree(slot) tells a free slot, homeOf(slot) where a probe
// for it starts; freeSlot is what a free slot holds.
template <typename Slots, typename Slot, typename IsFree, typename HomeOf>
void probing_erase(Slots& slots, size_t i, IsFree isFree, HomeOf homeOf,
                   const Slot& freeSlot) {
    const size_t mask = slots.size() - 1;
    size_t hole = i;
    for (size_t j = (i + 1) & mask; !isFree(slots[j]); j = (j + 1) & mask) {
        size_t home = homeOf(slots[j]) & mask;
        // j may move to the hole when its home is not in (hole, j].
        bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!between) {
            slots[hole] = slots[j];
            hole = j;
        }
    }
    slots[hole] = freeSlot;
}

#endif
