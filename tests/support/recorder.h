// Records what the library reports through its callbacks, for tests: every
// notification, message and result, in order, from any thread.
#ifndef KORVAN_TESTS_RECORDER_H
#define KORVAN_TESTS_RECORDER_H

#include "korvan.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvan::test {

struct Notification {
    int id;
    uint32_t value;
    void* userdata;
    bool operator==(const Notification& o) const {
        return id == o.id && value == o.value && userdata == o.userdata;
    }
};

struct Message {
    std::string text;
    uint32_t activityId;
    void* userdata;
};

struct Result {
    int kind;
    size_t count;
    uint32_t activityId;
    void* userdata;
};

class Recorder {
  public:
    static Recorder& instance();

    // Called from the callbacks.
    void addNotification(const Notification& n);
    void addMessage(const Message& m);
    void addResult(const Result& r);

    std::vector<Notification> notifications();
    std::vector<Message> messages();
    std::vector<Result> results();
    void clear();

    // Waits (bounded) until the predicate holds; false on time-out.
    bool waitFor(const std::function<bool()>& predicate,
                 std::chrono::milliseconds bound = std::chrono::seconds(20));

    // Optional hooks run inside the callbacks (on the library's thread).
    std::function<void(int kind, void* data, size_t count)> onResult;
    std::function<void(int id, uint32_t value)> onNotification;

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Notification> notifications_;
    std::vector<Message> messages_;
    std::vector<Result> results_;
};

// The five callbacks, wired to the recorder.
void recordMimeType(char** contentType, const char* localPath);
void recordChange(int notification, uint32_t parentId, void* userdata);
void recordResult(int kind, void* data, size_t count, uint32_t activityId, void* userdata);
void recordMessage(const char* text, uint32_t activityId, void* userdata);
void recordUpdatePath(char** path);

// korvan_init with the recording callbacks; the update path the recorder
// hands out is settable.
int initLibrary(const char* applicationId = "Korvan/test");
void setUpdatePath(const std::string& path);

// Waits until no operation thread runs any more (bounded).
bool waitForOperations(std::chrono::milliseconds bound = std::chrono::seconds(30));

} // namespace korvan::test

#endif
