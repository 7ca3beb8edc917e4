#include "message_center.h"

#include "message_presenter.h"
#include "notification_fold.h"

#include <QMutexLocker>

namespace {

constexpr int kDispatchInterval = 40;    // ms
constexpr int kRefreshInterval = 120000; // ms
constexpr int kEventsPerTick = 5;

// The account lists the periodic refresh has the library read again, in
// this order. Addresses, objects and metadata are left out.
constexpr int kRefreshedTables[] = {KorvanTableBuckets,   KorvanTableImages,   KorvanTableGroups,
                                    KorvanTableInstances, KorvanTableZones,    KorvanTableKeyPairs,
                                    KorvanTableVolumes,   KorvanTableSnapshots};

} // namespace

MessageCenter* MessageCenter::instance() {
    static MessageCenter* center = new MessageCenter;
    return center;
}

MessageCenter::MessageCenter() {
    registerResultTypes();
    connect(&dispatchTimer_, &QTimer::timeout, this, &MessageCenter::dispatch);
    connect(&refreshTimer_, &QTimer::timeout, this, &MessageCenter::refreshAccounts);
    dispatchTimer_.start(kDispatchInterval);
    refreshTimer_.start(kRefreshInterval);
}

MessageCenter::~MessageCenter() {
    qDeleteAll(events_);
    qDeleteAll(errors_);
}

UpdateFlow& MessageCenter::updateFlow() {
    return updateFlow_;
}

namespace {

// The table whose list-started (3t-3) or list-finished (3t-1) notification
// this is, or 0.
int listedTable(int notification, bool* started) {
    if (notification < KorvanNotifyBucketListStarted ||
        notification > KorvanNotifySnapshotListFinished)
        return 0;
    *started = notification % 3 == 0;
    if (*started)
        return notification / 3 + 1;
    return notification % 3 == 2 ? (notification + 1) / 3 : 0;
}

quint64 listingKey(int table, unsigned int parent) {
    return (static_cast<quint64>(table) << 32) | parent;
}

} // namespace

void MessageCenter::postEvent(int type, unsigned int value, void* userdata) {
    auto* event = new Event{type, value, userdata};
    QMutexLocker lock(&queueLock_);
    events_.append(event);
    bool started = false;
    if (int table = listedTable(type, &started)) {
        int& running = runningListings_[listingKey(table, value)];
        running += started ? 1 : -1;
        if (running <= 0)
            runningListings_.remove(listingKey(table, value));
    }
}

bool MessageCenter::listingRunning(int table, unsigned int parent) {
    QMutexLocker lock(&queueLock_);
    return runningListings_.contains(listingKey(table, parent));
}

void MessageCenter::postError(const char* message, unsigned long number, void* userdata) {
    auto* error = new Error{QString::fromUtf8(message), number, userdata};
    QMutexLocker lock(&queueLock_);
    errors_.append(error);
}

void MessageCenter::postResult(int kind, void* data, size_t size, unsigned long operation,
                               void* userdata) {
    Result result{kind, data, size, operation, userdata, false};
    QMutexLocker lock(&queueLock_);
    while (resultSlot_)
        handOver_.wait(&queueLock_);
    resultSlot_ = &result;
    while (!result.consumed)
        handOver_.wait(&queueLock_);
}

void MessageCenter::dispatch() {
    {
        QMutexLocker lock(&queueLock_);
        foldRepeatedEvents(events_);
    }
    emitEvents();
    handOverResult();
    showError();
}

void MessageCenter::emitEvents() {
    for (int i = 0; i < kEventsPerTick; ++i) {
        Event* event = nullptr;
        {
            QMutexLocker lock(&queueLock_);
            if (events_.isEmpty())
                return;
            event = events_.takeFirst();
        }
        emitEvent(*event);
        delete event;
    }
}

void MessageCenter::emitEvent(const Event& event) {
    const unsigned int value = event.value;
    void* const userdata = event.userdata;
    switch (event.type) {
    case KorvanNotifyAccountListChanged:
        emit accountListChanged();
        break;
    case KorvanNotifyBucketListChanged:
        emit bucketListChanged(value, userdata);
        break;
    case KorvanNotifyObjectListStarted:
        emit objectListListingStarted(value, userdata);
        break;
    case KorvanNotifyObjectListChanged:
        emit objectListChanged(value, userdata);
        break;
    case KorvanNotifyObjectListFinished:
        emit objectListListingFinished(value, userdata);
        break;
    case KorvanNotifyMetaListChanged:
        emit metaListChanged(value, userdata);
        break;
    case KorvanNotifyImageListChanged:
        emit imageListChanged(value, userdata);
        break;
    case KorvanNotifyGroupListChanged:
        emit groupListChanged(value, userdata);
        break;
    case KorvanNotifyAddressListChanged:
        emit addressListChanged(value, userdata);
        break;
    case KorvanNotifyKeyListChanged:
        emit keyListChanged(value, userdata);
        break;
    case KorvanNotifyZoneListChanged:
        emit zoneListChanged(value, userdata);
        break;
    case KorvanNotifyInstanceListChanged:
        emit instanceListChanged(value, userdata);
        break;
    case KorvanNotifyVolumeListChanged:
        emit volumeListChanged(value, userdata);
        break;
    case KorvanNotifySnapshotListChanged:
        emit snapshotListChanged(value, userdata);
        break;
    case KorvanNotifyUpdateDownloaded:
        updateFlow_.installerDownloaded(userdata);
        break;
    default:
        break; // activities are polled; other list starts and ends have no signal
    }
}

void MessageCenter::handOverResult() {
    Result* result = nullptr;
    {
        QMutexLocker lock(&queueLock_);
        result = resultSlot_;
        resultSlot_ = nullptr;
    }
    if (!result)
        return;
    if (result->kind == KorvanResultUpdateOffer) {
        // No library thread waits on the user: copy, release, then ask.
        const auto* offer = static_cast<const KorvanUpdateOffer*>(result->data);
        const QString message = offer ? QString::fromUtf8(offer->message) : QString();
        const QByteArray uri = offer ? QByteArray(offer->uri) : QByteArray();
        releaseResult(result);
        updateFlow_.offer(message, uri);
        return;
    }
    emitResult(result);
    releaseResult(result);
}

void MessageCenter::emitResult(Result* r) {
    switch (r->kind) {
    case KorvanResultBucketOwner:
        emit bucketACPOwner(static_cast<KorvanACPOwner*>(r->data), r->operation, r->userdata);
        break;
    case KorvanResultBucketGrants:
        emit bucketACLList(static_cast<KorvanACLItem*>(r->data), r->size, r->operation,
                           r->userdata);
        break;
    case KorvanResultObjectGrants:
    case KorvanResultObjectGrantsFinal:
        emit objectsACLList(static_cast<KorvanACLItem*>(r->data), r->size, r->operation,
                            r->kind == KorvanResultObjectGrantsFinal, r->userdata);
        break;
    case KorvanResultLaunchPermissions:
        emit imageLaunchPermissionList(static_cast<KorvanLaunchPermission*>(r->data), r->size,
                                       r->operation, r->userdata);
        break;
    case KorvanResultIPPermissions:
        emit ipPermissionList(static_cast<KorvanIPPermission*>(r->data), r->size, r->operation,
                              r->userdata);
        break;
    case KorvanResultConsoleOutput:
        emit consoleOutput(static_cast<KorvanConsoleOutput*>(r->data), r->size, r->userdata);
        break;
    default:
        break; // block device mappings, key pairs (stored by the callback) and others
    }
}

void MessageCenter::releaseResult(Result* result) {
    QMutexLocker lock(&queueLock_);
    result->consumed = true;
    handOver_.wakeAll();
}

void MessageCenter::showError() {
    Error* error = nullptr;
    {
        QMutexLocker lock(&queueLock_);
        if (errors_.isEmpty())
            return;
        error = errors_.takeFirst();
    }
    // A repeat of a box that is open now goes only to the activity list.
    if (!openBoxes_.contains(error->message)) {
        openBoxes_.insert(error->message);
        MessagePresenter::current().warning(tr("Korvan"), error->message);
        openBoxes_.remove(error->message);
    }
    const Error shown = *error;
    delete error;
    emit errorOccured(shown.message, shown.number, shown.userdata);
}

void MessageCenter::refreshAccounts() {
    KorvanRecord* accounts = nullptr;
    size_t count = 0;
    if (korvan_get_records(&accounts, &count, KorvanTableAccounts, 0, nullptr) != KorvanErrorNone)
        return;
    // A listing that still runs is left alone (the library would list once
    // more after it).
    for (size_t i = 0; i < count; ++i) {
        for (int table : kRefreshedTables) {
            if (!listingRunning(table, accounts[i].id))
                korvan_refresh_records(table, accounts[i].id, nullptr);
        }
    }
    korvan_free_records(accounts, count);
}
