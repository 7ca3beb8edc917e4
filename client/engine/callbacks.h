// The host's callbacks, registered once by korvan_init, and the calls
// through which the library reaches them.
#ifndef KORVAN_ENGINE_CALLBACKS_H
#define KORVAN_ENGINE_CALLBACKS_H

#include "korvan.h"

struct KorvanCallbacks {
    KorvanMimeTypeCallback mimeType = nullptr;
    KorvanChangeCallback change = nullptr;
    KorvanResultCallback result = nullptr;
    KorvanMessageCallback message = nullptr;
    KorvanUpdatePathCallback updatePath = nullptr;
};

void callbacks_set(const KorvanCallbacks& callbacks);
void callbacks_clear();
const KorvanCallbacks& callbacks();

// May run with the store lock held: the receiver only records it.
void notify_change(int notification, uint32_t parentId, void* userdata);
void deliver_result(int kind, void* data, size_t count, uint32_t activityId, void* userdata);
// Calls the message callback as it is; deliver_message applies the
// cancellation rules first.
void message_callback(const char* text, uint32_t activityId, void* userdata);

#endif
