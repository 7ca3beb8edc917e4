// Four of the five functions the library calls back (the MIME type one is
// in mime_types.h). They only hand over to MessageCenter, which start-up
// creates on the GUI thread before korvan_init, so here it is only looked up.
#ifndef KORVAN_APP_LIBRARY_CALLBACKS_H
#define KORVAN_APP_LIBRARY_CALLBACKS_H

#include <cstddef>
#include <cstdint>

// Any thread, possibly with the store lock held: queues and returns.
void eventCallback(int notification, uint32_t parentId, void* userdata);
// Operation threads only: returns once the GUI thread has handed the data
// on. A new key pair's private key is stored first, on this thread.
void resultCallback(int kind, void* data, size_t count, uint32_t activityId, void* userdata);
// Any thread; text is UTF-8.
void errorCallback(const char* text, uint32_t activityId, void* userdata);
// The update-check thread: a malloc'ed path in a directory only the user
// may enter; left null when that directory cannot be made.
void installerPathCallback(char** outPath);

#endif
