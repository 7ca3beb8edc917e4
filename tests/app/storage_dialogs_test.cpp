// The small dialogs of the storage pages and the grantee cell: what their
// getters hand back, when OK is enabled, and that Escape and the close
// control reject.
#include "support/dialogs.h"
#include "support/waits.h"

#include "storage/acp_add_group_dialog.h"
#include "storage/acp_add_user_dialog.h"
#include "storage/acp_table_widget_item.h"
#include "storage/create_bucket_dialog.h"
#include "storage/delimiter_dialog.h"

#include "korvan.h"

#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using dialogs::addLeaveRows;
using dialogs::child;
using dialogs::leave;
using dialogs::Leave;

namespace {

// Fixed: at least the form's size and everything the layout needs.
void verifyFixed(QDialog* dialog, QSize formSize) {
    // Equal minimum and maximum sizes are what make the dialog fixed. A failing check returns from
    // this helper only, so the calling test runs on, though it is still recorded as failed.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QVERIFY(dialog->width() >= formSize.width());
    QVERIFY(dialog->height() >= formSize.height());
    // The layout's own minimum can exceed the form's size, for instance with a large font, so both
    // are lower bounds and neither is an exact size.
    QVERIFY(dialog->width() >= dialog->minimumSizeHint().width());
    QVERIFY(dialog->height() >= dialog->minimumSizeHint().height());
}

} // namespace

// Each slot ending in _data fills a table, and QtTest then runs the slot of the same name once per
// row; the others run once. The tests build their dialogs on the stack without a parent and reach
// the widgets by object name, so renaming a widget in a form ends the run in child().
class StorageDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void createBucketOkFollowsTheName_data();
    void createBucketOkFollowsTheName();
    void createBucketLocation_data();
    void createBucketLocation();
    void createBucketLeaving_data();
    void createBucketLeaving();
    void createBucketIsFixed();

    void delimiterAsTyped_data();
    void delimiterAsTyped();
    void delimiterLeaving_data();
    void delimiterLeaving();
    void delimiterCanBeResized();

    void userOkFollowsTheText_data();
    void userOkFollowsTheText();
    void userLeaving_data();
    void userLeaving();
    void groupByPosition_data();
    void groupByPosition();
    void groupLeaving_data();
    void groupLeaving();
    void granteeDialogsAreFixed();

    void granteeCell();
};

void StorageDialogsTest::createBucketOkFollowsTheName_data() {
    QTest::addColumn<QStringList>("edits"); // texts set one after the other
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("name");
    // With no edits the loop in the test does nothing, so this row reads the getter of a fresh
    // dialog. A null QString compares equal to an empty one, so either may come back.
    QTest::newRow("untouched") << QStringList() << false << QString();
    QTest::newRow("one character") << QStringList{"a"} << true << "a";
    // Setting "a" enables OK and setting "" has to disable it again; a dialog that merely switched
    // OK on at the first character would fail here.
    QTest::newRow("typed, then deleted") << QStringList{"a", ""} << false << QString();
    // The rule is "not empty", not "not blank": two spaces are enough for OK and come back as two
    // spaces.
    QTest::newRow("blanks count") << QStringList{"  "} << true << "  ";
    QTest::newRow("not trimmed nor lowered") << QStringList{" My.Bucket "} << true
                                             << " My.Bucket ";
    QTest::newRow("outside ASCII") << QStringList{"ведро-ü"} << true << "ведро-ü";
}

// setText() emits textChanged but not textEdited, so a dialog that listened to textEdited alone
// would leave OK disabled in the rows that expect it enabled.
void StorageDialogsTest::createBucketOkFollowsTheName() {
    QFETCH(QStringList, edits);
    QFETCH(bool, enabled);
    QFETCH(QString, name);
    CreateBucketDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Create Bucket"));
    auto* ok = child<QPushButton>(&dialog, "okButton");
    // Checked before the edits, so that an enabled OK afterwards is known to come from the text.
    QVERIFY(!ok->isEnabled());
    for (const QString& text : edits)
        child<QLineEdit>(&dialog, "bucketNameLineEdit")->setText(text);
    QCOMPARE(ok->isEnabled(), enabled);
    QCOMPARE(dialog.bucketName(), name);
}

void StorageDialogsTest::createBucketLocation_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("location");
    // An index of -1 tells the test to leave the combo box alone, which shows the location a user
    // gets without choosing.
    QTest::newRow("default USA") << -1 << int(KorvanLocationUS);
    QTest::newRow("EU") << 1 << int(KorvanLocationEU);
    QTest::newRow("EU, then USA again") << 0 << int(KorvanLocationUS);
}

void StorageDialogsTest::createBucketLocation() {
    QFETCH(int, index);
    QFETCH(int, location);
    CreateBucketDialog dialog(nullptr);
    auto* combo = child<QComboBox>(&dialog, "locationComboBox");
    // The texts are pinned to their positions because the rows choose a location by index alone.
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QString("USA"));
    QCOMPARE(combo->itemText(1), QString("EU"));
    if (index >= 0) {
        // Going through EU first makes the last row a real change: the index runs 0, 1, 0. Setting
        // 0 on a fresh combo box would change nothing and emit no signal.
        combo->setCurrentIndex(1);
        combo->setCurrentIndex(index);
    }
    QCOMPARE(dialog.location(), location);
}

void StorageDialogsTest::createBucketLeaving_data() {
    addLeaveRows();
}

// Runs once per way of leaving. The second half, which accepts a dialog of its own, does not
// depend on that way and is simply repeated with each row.
void StorageDialogsTest::createBucketLeaving() {
    QFETCH(int, how);
    CreateBucketDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, korvan::test::kWaitBound));
    // With a name typed, OK is enabled, so the dialog is rejected although it could have been
    // accepted.
    QTest::keyClicks(child<QLineEdit>(&dialog, "bucketNameLineEdit"), "photos");
    leave(&dialog, child<QPushButton>(&dialog, "cancelButton"), Leave(how));
    // Rejected is 0, which is also the result of a dialog nobody has answered yet, so being hidden
    // is the sign that the dialog was really left.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    CreateBucketDialog accepted(nullptr);
    accepted.show();
    QTest::keyClicks(child<QLineEdit>(&accepted, "bucketNameLineEdit"), "photos");
    QTest::mouseClick(child<QPushButton>(&accepted, "okButton"), Qt::LeftButton);
    QCOMPARE(accepted.result(), int(QDialog::Accepted));
    // The name is read after OK has closed the dialog, so the getter must still work then, as it
    // must for code that reads it once the dialog has finished.
    QCOMPARE(accepted.bucketName(), QString("photos"));
}

void StorageDialogsTest::createBucketIsFixed() {
    CreateBucketDialog dialog(nullptr);
    verifyFixed(&dialog, QSize(272, 107));
}

void StorageDialogsTest::delimiterAsTyped_data() {
    QTest::addColumn<QString>("typed");
    // An empty text is a valid answer here, so OK must take it.
    QTest::newRow("empty: no delimiter") << QString();
    QTest::newRow("one character") << "-";
    QTest::newRow("longer, with blanks") << " :: ";
    QTest::newRow("outside ASCII") << "→";
}

void StorageDialogsTest::delimiterAsTyped() {
    QFETCH(QString, typed);
    DelimiterDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Set Delimiter"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, korvan::test::kWaitBound));
    auto* ok = child<QPushButton>(&dialog, "okPushButton");
    // Checked while the line edit is still untouched: unlike the bucket and user dialogs, OK does
    // not wait for text.
    QVERIFY(ok->isEnabled());
    child<QLineEdit>(&dialog, "delimiterLineEdit")->setText(typed);
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Read after the dialog was accepted. Blanks must survive, so " :: " comes back with both of
    // its spaces.
    QCOMPARE(dialog.delimiter(), typed);
}

void StorageDialogsTest::delimiterLeaving_data() {
    addLeaveRows();
}

void StorageDialogsTest::delimiterLeaving() {
    QFETCH(int, how);
    DelimiterDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, korvan::test::kWaitBound));
    leave(&dialog, child<QPushButton>(&dialog, "cancelPushButton"), Leave(how));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// The counterpart of the fixed dialogs. The dialog is not shown, so no window manager takes part
// in the sizes compared.
void StorageDialogsTest::delimiterCanBeResized() {
    DelimiterDialog dialog(nullptr);
    QCOMPARE(dialog.size(), QSize(265, 71));
    QVERIFY(dialog.minimumSize() != dialog.maximumSize());
    // resize() is held within the minimum and maximum size, so 400 by 120 coming back unchanged
    // proves that the limits leave room to grow.
    dialog.resize(400, 120);
    QCOMPARE(dialog.size(), QSize(400, 120));
}

void StorageDialogsTest::userOkFollowsTheText_data() {
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("userID");
    QTest::newRow("untouched") << QStringList() << false << QString();
    QTest::newRow("an ID") << QStringList{"79a59df900b949e5"} << true << "79a59df900b949e5";
    QTest::newRow("cleared again") << QStringList{"79a5", ""} << false << QString();
    // As with bucket names, three spaces count as text and are handed back untrimmed.
    QTest::newRow("blanks only, as typed") << QStringList{"   "} << true << "   ";
    QTest::newRow("not trimmed") << QStringList{" id "} << true << " id ";
}

// Follows the pattern of the bucket name test, then goes on to accept the dialog in the rows where
// OK ended up enabled.
void StorageDialogsTest::userOkFollowsTheText() {
    QFETCH(QStringList, edits);
    QFETCH(bool, enabled);
    QFETCH(QString, userID);
    AcpAddUserDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Add User"));
    auto* ok = child<QPushButton>(&dialog, "okButton");
    QVERIFY(!ok->isEnabled());
    for (const QString& text : edits)
        child<QLineEdit>(&dialog, "userLineEdit")->setText(text);
    QCOMPARE(ok->isEnabled(), enabled);
    QCOMPARE(dialog.userID(), userID);
    // A click on a disabled button does nothing, so the rows that end with OK disabled have no
    // accepting to check.
    if (!enabled)
        return;
    dialog.show();
    QTest::mouseClick(ok, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void StorageDialogsTest::userLeaving_data() {
    addLeaveRows();
}

void StorageDialogsTest::userLeaving() {
    QFETCH(int, how);
    AcpAddUserDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, korvan::test::kWaitBound));
    // Typing enables OK first, so leaving is tested with an ID that could have been accepted.
    QTest::keyClicks(child<QLineEdit>(&dialog, "userLineEdit"), "someone");
    leave(&dialog, child<QPushButton>(&dialog, "cancelButton"), Leave(how));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void StorageDialogsTest::groupByPosition_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::newRow("Authenticated Users") << 0 << "Authenticated Users"
                                         << int(KorvanGranteeAuthenticatedUsers);
    QTest::newRow("All Users") << 1 << "All Users" << int(KorvanGranteeAllUsers);
    QTest::newRow("Log Delivery") << 2 << "Log Delivery" << int(KorvanGranteeLogDelivery);
    // Index -1 clears the selection and with it the current text, yet group() must still answer,
    // with the same kind as position 0.
    QTest::newRow("no entry") << -1 << QString() << int(KorvanGranteeAuthenticatedUsers);
}

// The kind is expected to follow the position in the combo box, and comparing the text as well
// catches entries that were reordered without their kinds.
void StorageDialogsTest::groupByPosition() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(int, kind);
    AcpAddGroupDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QString("Add Group"));
    auto* combo = child<QComboBox>(&dialog, "groupComboBox");
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentIndex(), 0);
    // An entry is selected from the start, so OK needs no input before it is enabled.
    QVERIFY(child<QPushButton>(&dialog, "okButton")->isEnabled());
    // For row 0 this changes nothing and emits no signal, so group() has to be right without one.
    combo->setCurrentIndex(index);
    QCOMPARE(combo->currentText(), text);
    QCOMPARE(dialog.group(), kind);
}

void StorageDialogsTest::groupLeaving_data() {
    addLeaveRows();
}

void StorageDialogsTest::groupLeaving() {
    QFETCH(int, how);
    AcpAddGroupDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, korvan::test::kWaitBound));
    leave(&dialog, child<QPushButton>(&dialog, "cancelButton"), Leave(how));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void StorageDialogsTest::granteeDialogsAreFixed() {
    AcpAddUserDialog user(nullptr);
    verifyFixed(&user, QSize(326, 78));
    AcpAddGroupDialog group(nullptr);
    verifyFixed(&group, QSize(342, 79));
    // A font larger than the forms were drawn with grows the dialogs
    // instead of clipping their buttons.
    QFont large = QApplication::font();
    // A 10 point font becomes 25 points, enough that the drawn form sizes no longer hold the
    // contents.
    large.setPointSizeF(large.pointSizeF() * 2.5);
    // Still the unchanged application font, since large is a copy.
    const QFont old = QApplication::font();
    QApplication::setFont(large);
    AcpAddGroupDialog grown(nullptr);
    CreateBucketDialog bucket(nullptr);
    // The large font is needed just while the two dialogs are built. It is put back before the
    // checks below, because a failing one returns and would leave it set for later tests.
    QApplication::setFont(old);
    verifyFixed(&grown, QSize(342, 79));
    // verifyFixed() would also accept exactly 79, so growth needs this stricter check.
    QVERIFY(grown.height() > 79);
    verifyFixed(&bucket, QSize(272, 107));
    // Shown so that the layout has placed the button before its geometry is read.
    grown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grown, korvan::test::kWaitBound));
    auto* ok = child<QPushButton>(&grown, "okButton");
    // mapTo() turns the button's top left corner into dialog coordinates; the whole rectangle has
    // to lie inside, so a button cut off at an edge fails.
    QVERIFY(grown.rect().contains(QRect(ok->mapTo(&grown, QPoint(0, 0)), ok->size())));
}

// The cell carries the kind and the grantee as plain fields and leaves its text empty, even when a
// grantee is given. A user without a grantee is kept as it is.
void StorageDialogsTest::granteeCell() {
    struct Case {
        int kind;
        QString grantee;
    };
    const Case cases[] = {{KorvanGranteeUser, "79a59df900b949e5"},
                          {KorvanGranteeUser, QString()},
                          {KorvanGranteeAllUsers, QString()},
                          {KorvanGranteeLogDelivery, QString()}};
    for (const Case& c : cases) {
        AcpTableWidgetItem cell(c.kind, c.grantee);
        QCOMPARE(cell.type(), 1000);
        QCOMPARE(cell.granteeKind, c.kind);
        QCOMPARE(cell.grantee, c.grantee);
        QVERIFY(cell.text().isEmpty());
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(StorageDialogsTest)
#include "storage_dialogs_test.moc"
