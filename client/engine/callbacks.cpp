/*
 * Keeps one process-wide copy of the host's callbacks and forwards calls to them; a forwarder
 * whose pointer is null does nothing.
 */
#include "engine/callbacks.h"

namespace {
// Has no lock: korvan_init fills it before starting any operation, and korvan_shutdown clears it
// only when no operation threads are left.
KorvanCallbacks registered;
}

void callbacks_set(const KorvanCallbacks& callbacks) {
    registered = callbacks;
}

void callbacks_clear() {
    registered = KorvanCallbacks{};
}

const KorvanCallbacks& callbacks() {
    return registered;
}

void notify_change(int notification, uint32_t parentId, void* userdata) {
    if (registered.change)
        registered.change(notification, parentId, userdata);
}

void deliver_result(int kind, void* data, size_t count, uint32_t activityId, void* userdata) {
    if (registered.result)
        registered.result(kind, data, count, activityId, userdata);
}

void message_callback(const char* text, uint32_t activityId, void* userdata) {
    if (registered.message)
        registered.message(text, activityId, userdata);
}
