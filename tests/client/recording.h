// Shared by the request-layer tests of both services: a task with
// credentials and a handler table of its own, whose slots write every
// delivery, in order, as one line of text, so that a test compares what
// the handlers received with a list of expected lines. Each service's
// harness fills the item slots of its answers (s3_recording.h,
// ec2_recording.h); the error slots are set here.
#ifndef KORVAN_TESTS_CLIENT_RECORDING_H
#define KORVAN_TESTS_CLIENT_RECORDING_H

#include "engine/handlers.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace korvan::test {

class RecordingHarness {
  public:
    // xmlErrorLabel starts the line of an xml error ("xml-error 1").
    RecordingHarness(const std::string& accessKeyId, const std::string& secret, int plainHttp,
                     const char* xmlErrorLabel)
        : xmlErrorLabel_(xmlErrorLabel) {
        task_.credentials.accessKeyId = strdup(accessKeyId.c_str());
        task_.credentials.secretAccessKey = strdup(secret.c_str());
        task_.credentials.plainHttp = plainHttp;
        task_.userdata = this;
        std::memset(&handlers_, 0, sizeof handlers_);
        handlers_.serviceError = onServiceError;
        handlers_.xmlError = onXmlError;
    }
    ~RecordingHarness() {
        std::free(task_.credentials.accessKeyId);
        std::free(task_.credentials.secretAccessKey);
    }
    RecordingHarness(const RecordingHarness&) = delete;
    RecordingHarness& operator=(const RecordingHarness&) = delete;

    const KorvanCredentials* credentials() const { return &task_.credentials; }
    KorvanHandlerTable* handlers() { return &handlers_; }
    KorvanTask* task() { return &task_; }

    std::vector<std::string> events; // every delivery, in order
    std::vector<int> serviceErrors;  // message numbers of slot 36

    void clear() {
        events.clear();
        serviceErrors.clear();
    }

  protected:
    // The harness of a handler's task, as the service's harness type.
    template <typename Harness> static Harness& of(KorvanTask* task) {
        return static_cast<Harness&>(*static_cast<RecordingHarness*>(task->userdata));
    }

    KorvanHandlerTable handlers_;

  private:
    static void onServiceError(int message, KorvanTask* task) {
        RecordingHarness& harness = of<RecordingHarness>(task);
        harness.serviceErrors.push_back(message);
        harness.events.push_back("error " + std::to_string(message));
    }
    static void onXmlError(int kind, KorvanTask* task) {
        RecordingHarness& harness = of<RecordingHarness>(task);
        harness.events.push_back(harness.xmlErrorLabel_ + (" " + std::to_string(kind)));
    }

    const char* xmlErrorLabel_;
    KorvanTask task_;
};

} // namespace korvan::test

#endif
