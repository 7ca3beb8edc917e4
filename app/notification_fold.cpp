/*
 * Compacts the queue in one pass. A set of the kept triples finds repeats, while a map with the
 * last kept notification of each table and parent decides whether a repeated start or finish still
 * tells something new. Dropped events are deleted here; the kept pointers go back into the
 * caller's vector.
 */
#include "notification_fold.h"

#include <QHash>
#include <QPair>
#include <QSet>

namespace {

struct Triple {
    int type;
    unsigned int value;
    void* userdata;
    bool operator==(const Triple& o) const {
        return type == o.type && value == o.value && userdata == o.userdata;
    }
};

size_t qHash(const Triple& t, size_t seed = 0) {
    return qHashMulti(seed, t.type, t.value, t.userdata);
}

// Tables 2 to 12 have their started, changed and finished notifications at
// 3t-3, 3t-2 and 3t-1; -1 for every other notification.
int listTable(int type) {
    // Integer division groups three types to a table: 3, 4 and 5 give 2, and 6 gives 3.
    return type >= KorvanNotifyBucketListStarted && type <= KorvanNotifySnapshotListFinished
               ? (type + 3) / 3
               : -1;
}

bool isListChanged(int type) {
    return type % 3 == KorvanNotifyBucketListChanged % 3;
}

} // namespace

void foldRepeatedEvents(QVector<MessageCenter::Event*>& events) {
    QSet<Triple> seen;
    // The last kept list notification of each (table, parent).
    QHash<QPair<int, unsigned int>, Triple> lastOfParent;
    QVector<MessageCenter::Event*> kept;
    kept.reserve(events.size());
    for (MessageCenter::Event* event : events) {
        const Triple triple{event->type, event->value, event->userdata};
        const int table = listTable(event->type);
        const QPair<int, unsigned int> parent(table, event->value);
        bool repeat = seen.contains(triple);
        // Started, finished, started keeps all three, since the finish was kept last; started,
        // started keeps one. A repeated changed notification goes wherever its twin stands.
        if (repeat && table >= 0 && !isListChanged(event->type)) {
            auto last = lastOfParent.constFind(parent);
            repeat = last != lastOfParent.constEnd() && last.value() == triple;
        }
        if (repeat) {
            delete event;
            continue;
        }
        seen.insert(triple);
        if (table >= 0)
            lastOfParent.insert(parent, triple);
        kept.append(event);
    }
    events.swap(kept);
}
