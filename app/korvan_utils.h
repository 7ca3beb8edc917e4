// Helpers every view shares: typed reads of record attributes as Qt values,
// cancelling a widget's own operations, the private key texts of key pairs
// and the two halves of the mark-and-sweep merge of record copies.
#ifndef KORVAN_UTILS_H
#define KORVAN_UTILS_H

#include "korvan.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

class QTreeWidget;
class KorvanTreeWidgetItem;

class KorvanUtils {
  public:
    virtual ~KorvanUtils();

    // Each reader gives its empty value (empty string, 0, null date-time)
    // when the attribute is missing, of another type or unreadable.
    static QString stringValue(const KorvanRecord* record, int attribute);
    static double doubleValue(const KorvanRecord* record, int attribute);
    static uint referenceValue(const KorvanRecord* record, int attribute);
    static qint64 timeValue(const KorvanRecord* record, int attribute);
    // Object sizes are 64-bit.
    static quint64 unsignedValue(const KorvanRecord* record, int attribute);
    static int intValue(const KorvanRecord* record, int attribute);
    // The time as local date and time, to the second.
    static QDateTime dateTimeValue(const KorvanRecord* record, int attribute);
    // The one way every page writes a date and time: the instant in local
    // time, in the system locale's short date and time form; empty for a
    // null date-time.
    static QString dateTimeText(const QDateTime& value);
    // The same for a time attribute (empty when it is missing).
    static QString dateTimeText(const KorvanRecord* record, int attribute);

    // Cancels every unfinished top-level operation started with owner as
    // its userdata; items of batches are left to their batch.
    static void cancelOperations(const void* owner);
    // The same for every userdata in owners (RequestTokens).
    static void cancelOperations(const QSet<const void*>& owners);
    // The activity ids of the unfinished top-level operations started with
    // one of owners; empty when the activities cannot be read.
    static QVector<uint32_t> operationsOf(const QSet<const void*>& owners);

    // Private key texts, kept per key pair in protected storage. A text that
    // older settings hold in clear under the same key is still read. Safe on
    // any thread.
    static QString privateKey(const QString& keyName, const QString& fingerprint);
    // A text that cannot be stored is kept in memory for the run (so it can
    // still be exported) and the user is told.
    static void setPrivateKey(const QString& keyName, const QString& fingerprint,
                              const QString& text);
    // A removal the protected storage refuses is reported as an error.
    static void removePrivateKey(const QString& keyName, const QString& fingerprint);

    // The tree's top-level rows by record id (a later row wins over an
    // earlier one with the same id); clears every top-level seen mark.
    static QHash<uint, KorvanTreeWidgetItem*> itemsById(QTreeWidget* tree);
    // Takes every unmarked top-level row out of the tree and deletes it.
    static void removeUnmarkedTopLevelItems(QTreeWidget* tree);
};

#endif
