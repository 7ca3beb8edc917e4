#include "message_center.h"

#include "korvan_utils.h"
#include "message_presenter.h"
#include "record_copy.h"
#include "notification_fold.h"

#include <QMutexLocker>

#include <memory>

namespace {

constexpr int kDispatchInterval = 40;    // ms
constexpr int kRefreshInterval = 120000; // ms
constexpr int kEventsPerTick = 5;
// Failures of one account with the same text, posted within this long of
// the first of them, are one box.
constexpr qint64 kFoldMilliseconds = 5000;
// A failure waits this long at most for the other operations of its account
// to end, so that what fails with it is in its box.
constexpr qint64 kGatherMilliseconds = 3000;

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
    qDeleteAll(refreshListings_);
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

// A change of a list whose parent is an account (every list but those of
// objects and metadata).
bool accountListChange(int notification) {
    return notification >= KorvanNotifyBucketListChanged &&
           notification <= KorvanNotifySnapshotListChanged && notification % 3 == 1 &&
           notification != KorvanNotifyObjectListChanged &&
           notification != KorvanNotifyMetaListChanged;
}

quint64 listingKey(int table, unsigned int parent) {
    return (static_cast<quint64>(table) << 32) | parent;
}

} // namespace

void MessageCenter::postEvent(int type, unsigned int value, void* userdata) {
    auto* event = new Event{type, value, userdata};
    QMutexLocker lock(&queueLock_);
    events_.append(event);
    noteRefreshEvent(*event);
    bool started = false;
    if (int table = listedTable(type, &started)) {
        int& running = runningListings_[listingKey(table, value)];
        running += started ? 1 : -1;
        if (running <= 0)
            runningListings_.remove(listingKey(table, value));
    }
}

void MessageCenter::accountRemoved(unsigned int accountNumber) {
    QMutexLocker lock(&queueLock_);
    for (int i = 0; i < events_.size();) {
        Event* event = events_[i];
        if (accountListChange(event->type) && event->value == accountNumber) {
            delete event;
            events_.remove(i);
        } else {
            ++i;
        }
    }
}

bool MessageCenter::listingRunning(int table, unsigned int parent) {
    QMutexLocker lock(&queueLock_);
    return runningListings_.contains(listingKey(table, parent));
}

namespace {

struct FoundActivity {
    QString text; // title and detail
    unsigned int account = 0;
};

FoundActivity activityOf(const KorvanRecord& activity, unsigned int batchAccount = 0) {
    const QString title = KorvanUtils::stringValue(&activity, KorvanAttrTitle);
    const QString detail = KorvanUtils::stringValue(&activity, KorvanAttrDetail);
    const unsigned int account = KorvanUtils::referenceValue(&activity, KorvanAttrAccount);
    return {detail.isEmpty() ? title : QStringLiteral("%1 (%2)").arg(title, detail),
            account != 0 ? account : batchAccount};
}

// The title, detail and account of the activity, read while its operation
// still runs (it is gone soon after). The message callback comes without
// the store lock held, so the library may be read here.
FoundActivity findActivity(unsigned long number) {
    if (number == 0)
        return {};
    RecordCopy top;
    if (!top.read(KorvanTableActivities, 0))
        return {};
    for (const KorvanRecord& activity : top) {
        if (activity.id == number)
            return activityOf(activity);
    }
    // An item of a batch.
    for (const KorvanRecord& batch : top) {
        RecordCopy items;
        if (!items.read(KorvanTableActivities, batch.id))
            continue;
        for (const KorvanRecord& item : items) {
            if (item.id == number)
                return activityOf(item, KorvanUtils::referenceValue(&batch, KorvanAttrAccount));
        }
    }
    return {};
}

} // namespace

void MessageCenter::postError(const char* message, unsigned long number, void* userdata) {
    const FoundActivity activity = findActivity(number);
    auto* error = new Error{QString::fromUtf8(message), number,        userdata,
                            QDateTime::currentDateTime(), activity.text, activity.account};
    QMutexLocker lock(&queueLock_);
    errors_.append(error);
    if (RefreshListing* listing = refreshListingOf(userdata))
        listing->failed = true;
}

void MessageCenter::postResult(int kind, void* data, size_t size, unsigned long operation,
                               void* userdata) {
    // On the heap only so that the compiler sees no local escaping: it
    // lives until this call returns, as the slot's reader relies on.
    const auto result = std::make_unique<Result>(Result{kind, data, size, operation, userdata, false});
    QMutexLocker lock(&queueLock_);
    while (resultSlot_)
        handOver_.wait(&queueLock_);
    resultSlot_ = result.get();
    while (!result->consumed)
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
        // Producers waiting for the slot may take it now.
        if (result)
            handOver_.wakeAll();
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

// Failures of one account that share their text come in bursts (a service
// that cannot be reached, a wrong secret): each burst is one box that counts
// them, and every failure still reaches the activity window's list.
void MessageCenter::showError() {
    Error head;
    {
        QMutexLocker lock(&queueLock_);
        if (errors_.isEmpty())
            return;
        head = *errors_.first();
    }
    const bool boxed = boxedBefore(head);
    // While the account's other operations still run, more of the burst
    // may come: the box waits for them, a few seconds at most.
    if (!boxed && head.account != 0 &&
        head.time.msecsTo(QDateTime::currentDateTime()) < kGatherMilliseconds &&
        accountBusy(head.account))
        return;
    const QVector<Error> taken = takeErrors(head, !boxed);
    if (!boxed) {
        QString text = head.message;
        if (taken.size() > 1)
            text += QStringLiteral("\n\n") +
                    tr("%1 operations failed this way; the Activity Window lists them.")
                        .arg(taken.size());
        else if (!head.activity.isEmpty())
            text += QStringLiteral("\n\n") + tr("Activity: %1").arg(head.activity);
        for (const Error& error : taken)
            noteBoxed(error);
        openBoxes_.insert(head.message);
        MessagePresenter::current().warning(tr("Korvan"), text);
        openBoxes_.remove(head.message);
    }
    for (const Error& error : taken) {
        errorTime_ = error.time;
        emit errorOccured(error.message, error.number, error.userdata);
    }
    errorTime_ = QDateTime();
}

// A repeat of a box that is open now goes only to the activity list, and so
// does a failure of the periodic refresh that was boxed for its listing
// before and has not gone away since.
bool MessageCenter::boxedBefore(const Error& error) {
    if (openBoxes_.contains(error.message))
        return true;
    QMutexLocker lock(&queueLock_);
    RefreshListing* listing = refreshListingOf(error.userdata);
    return listing && listing->boxed.contains(error.message);
}

void MessageCenter::noteBoxed(const Error& error) {
    QMutexLocker lock(&queueLock_);
    if (RefreshListing* listing = refreshListingOf(error.userdata))
        listing->boxed.insert(error.message);
}

// Whether an operation of the account has not ended yet.
bool MessageCenter::accountBusy(unsigned int account) const {
    RecordCopy activities;
    if (!activities.read(KorvanTableActivities, 0))
        return false;
    for (const KorvanRecord& activity : activities) {
        if (KorvanUtils::referenceValue(&activity, KorvanAttrAccount) != account)
            continue;
        const int state = KorvanUtils::intValue(&activity, KorvanAttrState);
        if (state == KorvanActivityPreparing || state == KorvanActivityRunning)
            return true;
    }
    return false;
}

// Takes the first queued error and, with fellows, every later one of the
// same account and text posted within the fold time of it, in queue order.
QVector<MessageCenter::Error> MessageCenter::takeErrors(const Error& first, bool fellows) {
    QVector<Error> taken;
    QMutexLocker lock(&queueLock_);
    for (int i = 0; i < errors_.size();) {
        Error* error = errors_[i];
        const bool fellow = taken.isEmpty() ||
                            (fellows && error->account == first.account &&
                             error->message == first.message &&
                             first.time.msecsTo(error->time) <= kFoldMilliseconds);
        if (!fellow) {
            ++i;
            continue;
        }
        taken.append(*error);
        delete error;
        errors_.remove(i);
    }
    return taken;
}

MessageCenter::RefreshListing* MessageCenter::refreshListing(int table, unsigned int account) {
    QMutexLocker lock(&queueLock_);
    RefreshListing*& listing = refreshListings_[listingKey(table, account)];
    if (!listing)
        listing = new RefreshListing{table, account, false, {}};
    return listing;
}

// Called with queueLock_ held.
MessageCenter::RefreshListing* MessageCenter::refreshListingOf(void* userdata) const {
    if (!userdata)
        return nullptr;
    for (RefreshListing* listing : refreshListings_) {
        if (listing == userdata)
            return listing;
    }
    return nullptr;
}

// Called with queueLock_ held: a listing of the refresh that ends without
// an error is a success, and its failures are boxed again from then on.
void MessageCenter::noteRefreshEvent(const Event& event) {
    RefreshListing* listing = refreshListingOf(event.userdata);
    if (!listing)
        return;
    bool started = false;
    if (!listedTable(event.type, &started))
        return;
    if (started) {
        listing->failed = false;
    } else if (!listing->failed) {
        listing->boxed.clear();
    }
}

void MessageCenter::refreshAccounts() {
    KorvanRecord* accounts = nullptr;
    size_t count = 0;
    if (korvan_get_records(&accounts, &count, KorvanTableAccounts, 0, nullptr) != KorvanErrorNone)
        return;
    for (size_t i = 0; i < count; ++i)
        listAccount(accounts[i].id, true);
    korvan_free_records(accounts, count);
}

void MessageCenter::refreshAccount(unsigned int accountNumber) {
    listAccount(accountNumber, false);
}

void MessageCenter::listAccount(unsigned int accountNumber, bool periodic) {
    RecordCopy accounts;
    if (!accounts.read(KorvanTableAccounts, 0))
        return;
    bool hasKey = false;
    for (const KorvanRecord& account : accounts) {
        if (account.id == accountNumber)
            hasKey = !KorvanUtils::stringValue(&account, KorvanAttrAccessKeyId).isEmpty();
    }
    // No listing of an account without keys can succeed.
    if (!hasKey)
        return;
    // A listing that still runs is left alone (the library would list once
    // more after it).
    for (int table : kRefreshedTables) {
        if (!listingRunning(table, accountNumber))
            korvan_refresh_records(table, accountNumber,
                                   periodic ? refreshListing(table, accountNumber) : nullptr);
    }
}
