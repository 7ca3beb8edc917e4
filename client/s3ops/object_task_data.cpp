/*
 * Typed access to a task's object fields, and text copies at stable addresses.
 */
#include "s3ops/object_task_data.h"

ObjectTaskData* object_data(KorvanTask* task) {
    return task->own<ObjectTaskData>();
}

const char* keep_text(std::deque<std::string>& texts, const std::string& text) {
    texts.push_back(text);
    return texts.back().c_str();
}
