// Shared by the storage request-layer tests: the recording harness
// (recording.h) with the storage answers' slots and the upload and
// download slots.
#ifndef KORVAN_TESTS_CLIENT_S3_RECORDING_H
#define KORVAN_TESTS_CLIENT_S3_RECORDING_H

#include "recording.h"
#include "s3/records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace korvan::test {

// Turns the storage callbacks into plain data a test can compare. The constructor puts static
// functions into the handler table; a request then runs with the credentials, handlers and task of
// the base class, and each callback finds its harness again through the task. Answers become one
// line of text each in events, with keys and prefixes also kept apart, while upload and download
// hold the object bytes. Records pile up from request to request until clear() is called.
class S3Harness : public RecordingHarness {
  public:
    explicit S3Harness(const std::string& accessKeyId = "", const std::string& secret = "",
                       int plainHttp = 1)
        : RecordingHarness(accessKeyId, secret, plainHttp, "xml-error") {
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
    }
    std::vector<std::string> keys;   // the keys of slot 3, byte for byte
    std::vector<std::string> prefixes;
    std::string upload;              // what slot 33 hands out
    size_t uploadPosition = 0;
    std::string download;            // what slot 34 received

    // Keeps upload and only rewinds its position, so the same text can be sent again or compared
    // with a later download.
    void clear() {
        events.clear();
        keys.clear();
        prefixes.clear();
        serviceErrors.clear();
        download.clear();
        uploadPosition = 0;
    }

  private:
    static S3Harness& of(KorvanTask* task) { return RecordingHarness::of<S3Harness>(task); }
    // Group grants carry no person, so a null pointer has to give readable text: "grant 2 0 none".
    static std::string person(const KorvanACPOwner* who) {
        return who == nullptr ? "none" : std::string(who->id) + "/" + who->displayName;
    }

    static void onBucket(const KorvanBucketEntry* b, KorvanTask* t) {
        of(t).events.push_back("bucket " + std::string(b->name) + " " +
                               std::to_string(b->creationDate));
    }
    // The event separates its fields with blanks, so a key that has blanks itself can't be cut out
    // of it; keys holds the exact bytes.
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
    // Hands out the next piece and returns 0 once the text is used up: ten bytes asked for in
    // fours give 4, 4, 2, 0. The position must not pass the size, or the unsigned subtraction
    // would wrap.
    static size_t readUpload(char* buffer, size_t length, KorvanTask* t) {
        S3Harness& h = of(t);
        size_t n = std::min(length, h.upload.size() - h.uploadPosition);
        std::memcpy(buffer, h.upload.data() + h.uploadPosition, n);
        h.uploadPosition += n;
        return n;
    }
    // Appends, since a body may come in several pieces; returning the full length reports the
    // piece as taken.
    static size_t writeDownload(const char* data, size_t length, KorvanTask* t) {
        of(t).download.append(data, length);
        return length;
    }
};

} // namespace korvan::test

#endif
