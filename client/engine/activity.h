// Activity records: one per running operation, in the activities table.
#ifndef KORVAN_ENGINE_ACTIVITY_H
#define KORVAN_ENGINE_ACTIVITY_H

#include "engine/task.h"

// Creates the task's activity record (title and detail formatted from the
// kind's texts) and inserts it: notification 2 with the parent activity.
int activity_create(KorvanTask* task);
int activity_delete(KorvanTask* task);

// Moves an activity's state forward, under one holding of the store lock:
// preparing -> running, preparing or running -> failed, anything but
// cancelled -> cancelled. Any other move is ignored and returns 0; a change
// raises notification 2.
int activity_set_state(uint32_t activityId, int state, void* userdata);
// KorvanErrorKeyNotFound when the activity is gone.
int activity_state(uint32_t activityId, int* state);
// Preparing or running.
bool activity_is_active(uint32_t activityId);

// Sets the detail (cut to 1023 bytes on a character boundary).
int activity_set_detail(uint32_t activityId, const char* detail, void* userdata);

// Formats one of the kind's texts with string arguments, cut to 1023 bytes
// on a character boundary; null arguments become "".
std::string activity_format(const char* format, const char* a, const char* b, const char* c);

#endif
