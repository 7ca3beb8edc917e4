/*
 * Forwards the editor's calls to the library and reads the progress of an objects save out of the
 * activities table. Callers go through current(), which gives the replacement installed by
 * setCurrent, or else one shared object that calls the library.
 */
#include "acp_requests.h"

#include "korvan_utils.h"
#include "record_copy.h"
#include "request_tokens.h"

#include <cstdio>

namespace {

// The holder is built on first use, so it is ready whenever current() or setCurrent() is first
// called. Null means that nothing is replaced.
std::unique_ptr<AcpRequests>& replaced() {
    static std::unique_ptr<AcpRequests> requests;
    return requests;
}

} // namespace

AcpRequests::~AcpRequests() = default;

int AcpRequests::getBucketAcp(uint32_t bucketId, void* userdata) {
    return korvan_get_bucket_acp(bucketId, userdata);
}

int AcpRequests::setBucketAcp(const KorvanACPOwner* owner, const KorvanACLItem* items,
                              size_t count, uint32_t bucketId, void* userdata) {
    return korvan_set_bucket_acp(owner, items, count, bucketId, userdata);
}

int AcpRequests::getObjectsAcp(const uint32_t* ids, size_t count, void* userdata) {
    return korvan_get_objects_acp(ids, count, userdata);
}

int AcpRequests::setObjectsAcp(const KorvanACLItem* items, size_t itemCount, const uint32_t* ids,
                               size_t idCount, void* userdata) {
    return korvan_set_objects_acp(items, itemCount, ids, idCount, userdata);
}

void AcpRequests::cancel(const RequestTokens& tokens) {
    tokens.cancelOperations();
}

// A null userdata is not looked up and counts as not running.
bool AcpRequests::running(const void* userdata) {
    return userdata && !KorvanUtils::operationsOf({userdata}).isEmpty();
}

AcpRequests::SaveProgress AcpRequests::objectsSaveProgress(const void* userdata) {
    SaveProgress progress;
    RecordCopy activities;
    if (!userdata || !activities.read(KorvanTableActivities, 0))
        return progress;
    for (const KorvanRecord& activity : activities) {
        // Pointer and kind must both match, since other operations may carry the same userdata.
        // The first match ends the search.
        void* owner = nullptr;
        if (korvan_record_get_pointer(&owner, &activity, KorvanAttrUserData) != KorvanErrorNone ||
            owner != userdata ||
            KorvanUtils::intValue(&activity, KorvanAttrKind) != KorvanOpSetObjectsACP)
            continue;
        progress.found = true;
        progress.activity = activity.id;
        progress.state = KorvanUtils::intValue(&activity, KorvanAttrState);
        // The batch's detail counts its objects: "finished of gathered".
        const QByteArray detail = KorvanUtils::stringValue(&activity, KorvanAttrDetail).toUtf8();
        // A detail of "3 of 10" gives done 3 and total 10. Any text without both numbers leaves
        // the two at 0.
        unsigned long done = 0;
        unsigned long total = 0;
        if (std::sscanf(detail.constData(), "%lu of %lu", &done, &total) == 2) {
            progress.done = done;
            progress.total = total;
        }
        break;
    }
    return progress;
}

AcpRequests& AcpRequests::current() {
    static AcpRequests library;
    return replaced() ? *replaced() : library;
}

// The earlier replacement is destroyed here, so a reference taken from current() must not be kept
// across this call.
void AcpRequests::setCurrent(std::unique_ptr<AcpRequests> requests) {
    replaced() = std::move(requests);
}
