// What the tests of the storage pages share: the store's buckets and
// objects as the pages see them, the access-control editor's table read
// back as text, and answers to the modal dialogs a page opens.
#ifndef KORVAN_TESTS_STORAGE_PAGES_H
#define KORVAN_TESTS_STORAGE_PAGES_H

#include "korvan.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QDialog;
class QTableWidget;
class QWidget;

namespace storage_pages {

// The bucket record of that name under the account, 0 when there is none.
uint bucketId(uint accountId, const QString& name);
uint rootFolderId(uint bucketId);
// The record ids of the objects (kind 1) directly in the folder, by key.
QMap<QString, uint> objectIds(uint folderId);
size_t topLevelActivities();
// Waits (bounded) until no top-level operation runs; false when some still do.
bool awaitNoActivities();

// The grants of one object, read through the library: "kind:id" -> the
// four states as digits ("1000"); empty when the read failed.
QMap<QString, QString> objectGrants(uint objectId);

// The editor's table: one "text|kind:id|states" line per row, states as
// digits (0 unchecked, 1 checked, 2 partially checked).
QStringList tableRows(QWidget* editor);
QTableWidget* table(QWidget* editor);
QCheckBox* permissionBox(QWidget* editor, int row, int column);
// The row whose grantee cell shows text, -1 when none does.
int rowOf(QWidget* editor, const QString& text);
bool enabled(QWidget* editor, const char* childName);

// Runs answer on the next modal dialog once it is open (from the event
// loop that exec() runs).
void whenModal(std::function<void(QDialog*)> answer);

} // namespace storage_pages

#endif
