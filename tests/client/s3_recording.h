// Shared by the storage request-layer tests: a task with credentials and a
// handler table of its own whose slots write every delivery, in order, as
// one line of text, so that a test compares what the handlers received
// with a list of expected lines.
#ifndef KORVAN_TESTS_CLIENT_S3_RECORDING_H
#define KORVAN_TESTS_CLIENT_S3_RECORDING_H

#include "engine/handlers.h"
#include "s3/records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace korvan::test {

class S3Harness {
  public:
    explicit S3Harness(const std::string& accessKeyId = "", const std::string& secret = "",
                       int plainHttp = 1) {
        task_.credentials.accessKeyId = strdup(accessKeyId.c_str());
        task_.credentials.secretAccessKey = strdup(secret.c_str());
        task_.credentials.plainHttp = plainHttp;
        task_.userdata = this;
        std::memset(&handlers_, 0, sizeof handlers_);
        handler_set(&handlers_, KorvanS3SlotBucket, onBucket);
        handler_set(&handlers_, KorvanS3SlotObject, onObject);
        handler_set(&handlers_, KorvanS3SlotPrefix, onPrefix);
        handler_set(&handlers_, KorvanS3SlotOwner, onOwner);
        handler_set(&handlers_, KorvanS3SlotGrant, onGrant);
        handler_set(&handlers_, KorvanS3SlotLocation, onLocation);
        handler_set(&handlers_, KorvanS3SlotLogging, onLogging);
        handler_set(&handlers_, KorvanS3SlotMetadata, onMetadata);
        handlers_.readFile = readUpload;
        handlers_.writeFile = writeDownload;
        handlers_.serviceError = onServiceError;
        handlers_.xmlError = onXmlError;
    }
    ~S3Harness() {
        std::free(task_.credentials.accessKeyId);
        std::free(task_.credentials.secretAccessKey);
    }
    S3Harness(const S3Harness&) = delete;
    S3Harness& operator=(const S3Harness&) = delete;

    const KorvanCredentials* credentials() const { return &task_.credentials; }
    KorvanHandlerTable* handlers() { return &handlers_; }
    KorvanTask* task() { return &task_; }

    std::vector<std::string> events; // every delivery, in order
    std::vector<std::string> keys;   // the keys of slot 3, byte for byte
    std::vector<std::string> prefixes;
    std::vector<int> serviceErrors;  // message numbers of slot 36
    std::string upload;              // what slot 33 hands out
    size_t uploadPosition = 0;
    std::string download;            // what slot 34 received

    void clear() {
        events.clear();
        keys.clear();
        prefixes.clear();
        serviceErrors.clear();
        download.clear();
        uploadPosition = 0;
    }

  private:
    static S3Harness& of(KorvanTask* task) { return *static_cast<S3Harness*>(task->userdata); }
    static std::string person(const KorvanACPOwner* who) {
        return who == nullptr ? "none" : std::string(who->id) + "/" + who->displayName;
    }

    static void onBucket(const KorvanBucketEntry* b, KorvanTask* t) {
        of(t).events.push_back("bucket " + std::string(b->name) + " " +
                               std::to_string(b->creationDate));
    }
    static void onObject(const KorvanObjectEntry* o, KorvanTask* t) {
        of(t).keys.emplace_back(o->key);
        of(t).events.push_back("object " + std::string(o->key) + " " + o->etag + " " +
                               std::to_string(o->size) + " " + std::to_string(o->lastModified) +
                               " " + person(o->owner));
    }
    static void onPrefix(const char* prefix, KorvanTask* t) {
        of(t).prefixes.emplace_back(prefix);
        of(t).events.push_back("prefix " + std::string(prefix));
    }
    static void onOwner(const KorvanACPOwner* owner, KorvanTask* t) {
        of(t).events.push_back("owner " + person(owner));
    }
    static void onGrant(const KorvanGrant* g, KorvanTask* t) {
        of(t).events.push_back("grant " + std::to_string(g->granteeType) + " " +
                               std::to_string(g->permission) + " " + person(g->grantee));
    }
    static void onLocation(int eu, KorvanTask* t) {
        of(t).events.push_back("location " + std::to_string(eu));
    }
    static void onLogging(const KorvanLoggingTarget* target, KorvanTask* t) {
        of(t).events.push_back(target == nullptr ? std::string("logging off")
                                                 : "logging " + std::string(target->targetBucket) +
                                                       " " + target->targetPrefix);
    }
    static void onMetadata(const KorvanMetadataPair* pair, KorvanTask* t) {
        of(t).events.push_back("meta " + std::string(pair->name) + "=" + pair->value);
    }
    static void onServiceError(int message, KorvanTask* t) {
        of(t).serviceErrors.push_back(message);
        of(t).events.push_back("error " + std::to_string(message));
    }
    static void onXmlError(int kind, KorvanTask* t) {
        of(t).events.push_back("xml-error " + std::to_string(kind));
    }
    static size_t readUpload(char* buffer, size_t length, KorvanTask* t) {
        S3Harness& h = of(t);
        size_t n = std::min(length, h.upload.size() - h.uploadPosition);
        std::memcpy(buffer, h.upload.data() + h.uploadPosition, n);
        h.uploadPosition += n;
        return n;
    }
    static size_t writeDownload(const char* data, size_t length, KorvanTask* t) {
        of(t).download.append(data, length);
        return length;
    }

    KorvanTask task_;
    KorvanHandlerTable handlers_;
};

} // namespace korvan::test

#endif
