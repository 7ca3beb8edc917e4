// The bridge from the library's threads to the GUI thread: change
// notifications, results and errors are queued by the library callbacks and
// turned into signals every 40 ms; every account is refreshed every 120 s.
#ifndef MESSAGE_CENTER_H
#define MESSAGE_CENTER_H

#include "korvan.h"
#include "result_types.h"
#include "update_flow.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>
#include <QWaitCondition>

class MessageCenter : public QObject {
    Q_OBJECT

  public:
    struct Event {
        int type;           // a KorvanNotification
        unsigned int value; // the parent whose list changed
        void* userdata;
    };
    struct Error {
        QString message;
        unsigned long number; // the activity id; 0 for a failed start call
        void* userdata;
        QDateTime time;   // when it was posted
        QString activity; // the activity's title and detail, when it was found
        unsigned int account = 0; // the account of the activity, when it has one
    };
    // Lives on the stack of the thread that posts it.
    struct Result {
        int kind; // a KorvanResultKind
        void* data;
        size_t size;
        unsigned long operation;
        void* userdata;
        bool consumed;
    };

    // Created on first use, on the GUI thread; never destroyed.
    static MessageCenter* instance();

    // Any thread; they queue and return at once (the change callback may
    // come with the library's store lock held).
    void postEvent(int type, unsigned int value, void* userdata);
    // The account was removed: the notifications of its lists still queued
    // are dropped, since its records went with it and a view reading them
    // would only be told so. (The library posts them under its store lock,
    // which the removal takes: none comes later.) GUI thread.
    void accountRemoved(unsigned int accountNumber);
    // Whether a listing of the table under the parent runs now (from the
    // list-started and list-finished notifications posted so far).
    bool listingRunning(int table, unsigned int parent);
    // message is UTF-8.
    void postError(const char* message, unsigned long number, void* userdata);
    // Operation threads only: returns once the GUI thread has handed the
    // result to its receivers, since the library frees data afterwards.
    void postResult(int kind, void* data, size_t size, unsigned long operation, void* userdata);

    // The update offer and the downloaded installer.
    UpdateFlow& updateFlow();

    // While errorOccured is emitted: when that error happened (it may have
    // waited in the queue and behind its box). Null otherwise.
    QDateTime errorTime() const { return errorTime_; }

  public slots:
    void dispatch();
    void refreshAccounts();
    // Has the library list the account's tables again, as the periodic
    // refresh does, but as a user's command (its failures are all boxed);
    // nothing for an account without an access key ID.
    void refreshAccount(unsigned int accountNumber);

  signals:
    void accountListChanged();
    void bucketListChanged(unsigned int accountNumber, void* userdata);
    void objectListListingStarted(unsigned int parentPrefix, void* userdata);
    void objectListListingFinished(unsigned int parentPrefix, void* userdata);
    void objectListChanged(unsigned int parentPrefix, void* userdata);
    // Never emitted; the storage views connect to them.
    void objectRemoved(unsigned int number, void* userdata);
    void objectListCancelled(unsigned int number, void* userdata);
    void metaListChanged(unsigned int objectID, void* userdata);
    void errorOccured(const QString& message, unsigned long number, void* userdata);
    void bucketACLList(KorvanACLItem* acl, size_t size, unsigned long operation, void* userdata);
    void imageLaunchPermissionList(KorvanLaunchPermission* perms, size_t size,
                                   unsigned long operation, void* userdata);
    void objectsACLList(KorvanACLItem* acl, size_t size, unsigned long operation, bool final,
                        void* userdata);
    void bucketACPOwner(KorvanACPOwner* acp, unsigned long operation, void* userdata);
    void consoleOutput(KorvanConsoleOutput* output, size_t size, void* userdata);
    void groupListChanged(unsigned int accountNumber, void* userdata);
    void imageListChanged(unsigned int accountNumber, void* userdata);
    void zoneListChanged(unsigned int accountNumber, void* userdata);
    void keyListChanged(unsigned int accountNumber, void* userdata);
    void addressListChanged(unsigned int accountNumber, void* userdata);
    void instanceListChanged(unsigned int accountNumber, void* userdata);
    void ipPermissionList(KorvanIPPermission* permission, size_t size, unsigned long operation,
                          void* userdata);
    void volumeListChanged(unsigned int accountNumber, void* userdata);
    void snapshotListChanged(unsigned int accountNumber, void* userdata);

  private:
    MessageCenter();
    ~MessageCenter() override;

    void emitEvents();
    void emitEvent(const Event& event);
    void handOverResult();
    void emitResult(Result* result);
    void releaseResult(Result* result);
    void showError();
    bool boxedBefore(const Error& error);
    bool accountBusy(unsigned int account) const;
    QVector<Error> takeErrors(const Error& first, bool fellows);
    void noteBoxed(const Error& error);
    // One listing of the periodic refresh: its address is the userdata of
    // the listing, so that its errors are known as the refresh's.
    struct RefreshListing {
        int table;
        unsigned int account;
        bool failed = false; // since its last list-started notification
        QSet<QString> boxed; // texts boxed since its last success
    };
    RefreshListing* refreshListing(int table, unsigned int account);
    void listAccount(unsigned int accountNumber, bool periodic);
    RefreshListing* refreshListingOf(void* userdata) const;
    void noteRefreshEvent(const Event& event);

    QTimer dispatchTimer_;
    QTimer refreshTimer_;
    // Guards the two queues and the result slot; never held while a signal
    // is emitted or a box is open (dispatch runs again inside a box).
    QMutex queueLock_;
    QWaitCondition handOver_;
    QVector<Event*> events_;
    QVector<Error*> errors_;
    Result* resultSlot_ = nullptr;
    // Listings that run now, by (table, parent), from the list-started and
    // list-finished notifications as they are posted (guarded by queueLock_).
    QHash<quint64, int> runningListings_;
    // Texts of the warning boxes open now (GUI thread only).
    QSet<QString> openBoxes_;
    UpdateFlow updateFlow_;
    // Made on first use and kept for the run (their addresses are handed
    // out as userdata); guarded by queueLock_.
    QHash<quint64, RefreshListing*> refreshListings_;
    QDateTime errorTime_;
};

#endif
