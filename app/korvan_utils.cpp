/*
 * Gives the views Qt values for the library's record attributes, and holds the shared work on
 * operations, private keys and tree rows. The readers turn a failed read into an empty value, so
 * callers need no error handling but cannot tell a missing attribute from a real zero. Key texts
 * live in SecretStore, with QSettings as the place of older clear-text copies. The tree helpers
 * work as a pair: itemsById() clears the marks, the caller marks the rows it still needs, and
 * removeUnmarkedTopLevelItems() deletes the others.
 */
#include "korvan_utils.h"

#include "korvan_tree_widget_item.h"
#include "message_center.h"
#include "platform/secret_store.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>
#include <QTreeWidget>
#include <QVector>

#include <cstdlib>
#include <ctime>

KorvanUtils::~KorvanUtils() = default;

QString KorvanUtils::stringValue(const KorvanRecord* record, int attribute) {
    char* value = nullptr;
    if (korvan_record_get_string(&value, record, attribute) != KorvanErrorNone)
        return QString();
    QString text = QString::fromUtf8(value);
    // The string is this function's to free; fromUtf8() has made its own copy by now.
    std::free(value);
    return text;
}

double KorvanUtils::doubleValue(const KorvanRecord* record, int attribute) {
    double value = 0.0;
    return korvan_record_get_double(&value, record, attribute) == KorvanErrorNone ? value : 0.0;
}

uint KorvanUtils::referenceValue(const KorvanRecord* record, int attribute) {
    uint32_t value = 0;
    return korvan_record_get_ref(&value, record, attribute) == KorvanErrorNone ? value : 0;
}

qint64 KorvanUtils::timeValue(const KorvanRecord* record, int attribute) {
    korvan_time_t value = 0;
    return korvan_record_get_time(&value, record, attribute) == KorvanErrorNone ? value : 0;
}

quint64 KorvanUtils::unsignedValue(const KorvanRecord* record, int attribute) {
    uint64_t value = 0;
    return korvan_record_get_uint(&value, record, attribute) == KorvanErrorNone ? value : 0;
}

int KorvanUtils::intValue(const KorvanRecord* record, int attribute) {
    int32_t value = 0;
    return korvan_record_get_int(&value, record, attribute) == KorvanErrorNone ? value : 0;
}

QDateTime KorvanUtils::dateTimeValue(const KorvanRecord* record, int attribute) {
    korvan_time_t value = 0;
    if (korvan_record_get_time(&value, record, attribute) != KorvanErrorNone)
        return QDateTime();
    // The process's time zone may have been changed since the last call.
    tzset();
    const std::time_t seconds = static_cast<std::time_t>(value);
    std::tm fields{};
    // localtime_r() is not required to read the time zone setting itself, which is why tzset()
    // comes first. It fails when the year does not fit into tm_year.
    if (!localtime_r(&seconds, &fields))
        return QDateTime();
    // tm_year counts from 1900 and tm_mon from 0: 124, 0 and 5 give 5 January 2024.
    const QDate date(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
    const QTime time(fields.tm_hour, fields.tm_min, fields.tm_sec, 0);
    return QDateTime(date, time, Qt::LocalTime);
}

QString KorvanUtils::dateTimeText(const QDateTime& value) {
    if (!value.isValid())
        return QString();
    return QLocale::system().toString(value.toLocalTime(), QLocale::ShortFormat);
}

QString KorvanUtils::dateTimeText(const KorvanRecord* record, int attribute) {
    return dateTimeText(dateTimeValue(record, attribute));
}

// A null owner does not mean nobody: it matches the top-level operations whose userdata reads as
// null.
void KorvanUtils::cancelOperations(const void* owner) {
    cancelOperations(QSet<const void*>{owner});
}

void KorvanUtils::cancelOperations(const QSet<const void*>& owners) {
    // The ids are a separate list and the records are already freed, so a cancellation that
    // changes the activities cannot disturb this loop.
    for (uint32_t activity : operationsOf(owners))
        korvan_cancel_operation(activity, nullptr);
}

QVector<uint32_t> KorvanUtils::operationsOf(const QSet<const void*>& owners) {
    QVector<uint32_t> activities;
    KorvanRecord* records = nullptr;
    size_t count = 0;
    if (korvan_get_records(&records, &count, KorvanTableActivities, 0, nullptr) != KorvanErrorNone)
        return activities;
    for (size_t i = 0; i < count; ++i) {
        void* userdata = nullptr;
        if (korvan_record_get_pointer(&userdata, &records[i], KorvanAttrUserData) !=
                KorvanErrorNone ||
            !owners.contains(userdata))
            continue;
        // referenceValue() gives 0 for a missing parent too, so a record without that attribute
        // counts as top-level.
        if (referenceValue(&records[i], KorvanAttrParent) == 0)
            activities.append(records[i].id);
    }
    korvan_free_records(records, count);
    return activities;
}

namespace {

// Name "web" and fingerprint "ab:cd" give "web - ab:cd". Reading and removing must build the same
// key, or older clear-text copies are neither found nor deleted.
QString settingsKey(const QString& keyName, const QString& fingerprint) {
    return keyName + QStringLiteral(" - ") + fingerprint;
}

} // namespace

QString KorvanUtils::privateKey(const QString& keyName, const QString& fingerprint) {
    SecretLookup found = SecretStore::instance().lookup(SecretItem::keyPair(keyName, fingerprint));
    // Any status other than Found leads to the settings, not just a missing item. With no copy
    // there either, the result is an empty string.
    if (found.status == SecretLookup::Found)
        return found.secret;
    QSettings settings;
    return settings.value(settingsKey(keyName, fingerprint)).toString();
}

void KorvanUtils::setPrivateKey(const QString& keyName, const QString& fingerprint,
                                const QString& text) {
    QString error;
    if (!SecretStore::instance().store(SecretItem::keyPair(keyName, fingerprint), text, &error)) {
        // Usually on an operation thread: the message goes through the queue.
        const QString message =
            QCoreApplication::translate(
                "KorvanUtils", "The private key of key pair \"%1\" could not be stored in the "
                               "protected storage: %2\nIt stays available until the program "
                               "ends; export it to keep it.")
                .arg(keyName, error);
        MessageCenter::instance()->postError(message.toUtf8().constData(), 0, nullptr);
        return;
    }
    // The clear-text copy goes only once the protected one is confirmed.
    QSettings settings;
    settings.remove(settingsKey(keyName, fingerprint));
    settings.sync();
}

void KorvanUtils::removePrivateKey(const QString& keyName, const QString& fingerprint) {
    QString error;
    // Unlike in setPrivateKey(), a failure does not return here: the clear-text copy goes even
    // when the protected one stays.
    if (!SecretStore::instance().remove(SecretItem::keyPair(keyName, fingerprint), &error)) {
        const QString message =
            QCoreApplication::translate("KorvanUtils",
                                        "The private key of key pair \"%1\" could not be removed "
                                        "from the protected storage: %2")
                .arg(keyName, error);
        MessageCenter::instance()->postError(message.toUtf8().constData(), 0, nullptr);
    }
    QSettings settings;
    settings.remove(settingsKey(keyName, fingerprint));
    settings.sync();
}

QHash<uint, KorvanTreeWidgetItem*> KorvanUtils::itemsById(QTreeWidget* tree) {
    QHash<uint, KorvanTreeWidgetItem*> rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
        if (!row)
            continue;
        row->seen = false;
        // With two rows of id 7 the later one replaces the earlier in the hash. The earlier has
        // lost its mark and cannot be found by id, so the sweep deletes it unless the caller marks
        // it some other way.
        rows.insert(row->recordId, row);
    }
    return rows;
}

void KorvanUtils::removeUnmarkedTopLevelItems(QTreeWidget* tree) {
    // Collected first, because taking a row out shifts the indexes of those after it.
    QVector<KorvanTreeWidgetItem*> unmarked;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
        if (row && !row->seen)
            unmarked.append(row);
    }
    for (KorvanTreeWidgetItem* row : unmarked) {
        // Taking out an earlier row can emit selection signals, and a slot may have marked this
        // row since it was collected.
        if (row->seen)
            continue;
        tree->removeItemWidget(row, 0);
        // Out of the tree before it dies: Qt would otherwise emit selection
        // signals from inside the row's destructor.
        delete tree->takeTopLevelItem(tree->indexOfTopLevelItem(row));
    }
}
