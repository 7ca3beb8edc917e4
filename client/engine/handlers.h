// The handler table every perform hands to the request layer: slots 0 to 32
// are the service layer's response handlers (each service parser documents
// the signature of its slots); 33 to 37 are shared by every operation.
#ifndef KORVAN_ENGINE_HANDLERS_H
#define KORVAN_ENGINE_HANDLERS_H

#include "engine/task.h"

#include <cstdint>

typedef void (*KorvanHandler)();

constexpr int kResponseHandlerSlots = 33;

struct KorvanHandlerTable {
    KorvanHandler response[kResponseHandlerSlots];              // 0 to 32
    size_t (*readFile)(char* buffer, size_t length, KorvanTask*);        // 33
    size_t (*writeFile)(const char* buffer, size_t length, KorvanTask*); // 34
    int (*progress)(int64_t total, int64_t done, KorvanTask*);          // 35
    void (*serviceError)(int messageIndex, KorvanTask*);                // 36
    void (*xmlError)(int messageIndex, KorvanTask*);                    // 37
};

// Clears every slot and installs the shared ones for the task (the batch
// item progress handler when the task belongs to a batch).
void handler_table_init(KorvanHandlerTable* table, KorvanTask* task);

// Typed access to a response slot.
template <typename Fn> void handler_set(KorvanHandlerTable* table, int slot, Fn fn) {
    table->response[slot] = reinterpret_cast<KorvanHandler>(fn);
}
template <typename Fn> Fn handler_get(const KorvanHandlerTable* table, int slot) {
    return reinterpret_cast<Fn>(table->response[slot]);
}

#endif
