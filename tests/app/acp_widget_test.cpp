// The access-control editor: what it shows of a policy, what Apply sends,
// the canned upload policy it stores per bucket, and that answers to an
// earlier request never reach the table or a save. The order of answers is
// forced with a fake of the library's calls; what reaches the service is
// checked against the local storage peer.
#include "support/program_session.h"
#include "support/test_process.h"
#include "support/recording_presenter.h"
#include "support/storage_pages.h"

#include "peers/moto_peer.h"

#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "message_center.h"
#include "startup.h"
#include "storage/acp_requests.h"
#include "storage/acp_widget.h"
#include "request_tokens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>
#include <vector>

using namespace storage_pages;
using korvan::test::kTestAccessKeyId;
using korvan::test::kTestSecretAccessKey;
using korvan::test::MotoPeer;

namespace {

constexpr int kBound = 20000; // ms

// One grant entry as the tests write it: states as digits ("1000").
struct Grant {
    int kind;
    // A null id or name reaches the editor as a null pointer, which is different from an empty
    // string. Groups are written with both null.
    QByteArray id;
    QByteArray name;
    // Four digits in the order read, write, read ACP, write ACP. 0 is off, 1 is on and 2 is mixed,
    // meaning that the objects of a selection differ.
    QString states;
};

// KorvanACLItems over Grants, for handing to the editor as the library would.
class GrantList {
  public:
    // The items point into the byte arrays of grants_, the list's own copy, so they are valid as
    // long as this GrantList lives. The loop runs over that copy and not over the argument for
    // this reason. Each states string needs all four digits, since they are read by index.
    explicit GrantList(const std::vector<Grant>& grants) : grants_(grants) {
        for (Grant& g : grants_) {
            KorvanACLItem item{};
            item.granteeType = g.kind;
            item.id = g.id.isNull() ? nullptr : g.id.data();
            item.displayName = g.name.isNull() ? nullptr : g.name.data();
            item.read = g.states[0].digitValue();
            item.write = g.states[1].digitValue();
            item.readAcp = g.states[2].digitValue();
            item.writeAcp = g.states[3].digitValue();
            items_.push_back(item);
        }
    }
    // An empty policy is handed over as a null pointer with size 0, so the editor has to rely on
    // the count.
    KorvanACLItem* data() { return items_.empty() ? nullptr : items_.data(); }
    size_t size() const { return items_.size(); }

  private:
    std::vector<Grant> grants_;
    std::vector<KorvanACLItem> items_;
};

// One recorded library call. Fields that a call does not have stay empty: the readings carry no
// items, and saves of objects carry no owner.
struct Call {
    QString what; // "getBucket", "setBucket", "getObjects", "setObjects"
    QVector<uint> ids;
    // The token the editor passed along. A test answers a request by emitting the library's signal
    // with this same pointer.
    void* userdata;
    QStringList items; // "kind:id|states", id null shown as "-"
    QByteArray ownerId;
    QByteArray ownerName;
};

// Turns the items into text while the call is running, because the pointers belong to the editor.
// A user with Read alone becomes "0:owner-id|1000". A display name adds "+name", so comparing with
// a text without it also proves that no name was sent.
QStringList itemTexts(const KorvanACLItem* items, size_t count) {
    QStringList texts;
    for (size_t i = 0; i < count; ++i) {
        texts << QString("%1:%2|%3%4%5%6%7")
                     .arg(items[i].granteeType)
                     .arg(items[i].id ? QString::fromUtf8(items[i].id) : QString("-"))
                     .arg(items[i].read)
                     .arg(items[i].write)
                     .arg(items[i].readAcp)
                     .arg(items[i].writeAcp)
                     .arg(items[i].displayName ? "+name" : "");
    }
    return texts;
}

// Records the editor's calls; answers are emitted by the test.
class FakeRequests : public AcpRequests {
  public:
    // Returning 0 tells the editor that the request was accepted. No answer follows by itself,
    // which lets a test choose the order of answers.
    int getBucketAcp(uint32_t bucketId, void* userdata) override {
        calls.append({"getBucket", {bucketId}, userdata, {}, {}, {}});
        return 0;
    }
    int setBucketAcp(const KorvanACPOwner* owner, const KorvanACLItem* items, size_t count,
                     uint32_t bucketId, void* userdata) override {
        // Owner id and name are copied into byte arrays here, so the test can compare them after
        // the editor's own strings are gone.
        calls.append({"setBucket", {bucketId}, userdata, itemTexts(items, count),
                      QByteArray(owner->id), QByteArray(owner->displayName)});
        return 0;
    }
    int getObjectsAcp(const uint32_t* ids, size_t count, void* userdata) override {
        calls.append({"getObjects", QVector<uint>(ids, ids + count), userdata, {}, {}, {}});
        return 0;
    }
    int setObjectsAcp(const KorvanACLItem* items, size_t itemCount, const uint32_t* ids,
                      size_t idCount, void* userdata) override {
        calls.append({"setObjects", QVector<uint>(ids, ids + idCount), userdata,
                      itemTexts(items, itemCount), {}, {}});
        return 0;
    }
    // Every request made so far that the editor cancelled.
    void cancel(const RequestTokens& tokens) override {
        // The editor passes the set of tokens it wants dropped, and owns() picks the matching
        // calls. Requests already cancelled or ended are skipped, so a token is listed in
        // cancelled once at most. An answered request still counts as running until the test puts
        // it in ended.
        for (const Call& call : calls) {
            if (tokens.owns(call.userdata) && !cancelled.contains(call.userdata) &&
                !ended.contains(call.userdata)) {
                cancelled.append(call.userdata);
                ended.insert(call.userdata);
            }
        }
    }
    // A request runs from its call until the test ends it or it is cancelled.
    bool running(const void* userdata) override {
        // A token that was never seen is not running.
        for (const Call& call : calls) {
            if (call.userdata == userdata)
                return !ended.contains(userdata);
        }
        return false;
    }
    SaveProgress objectsSaveProgress(const void* userdata) override {
        // A save without an entry gets a default SaveProgress, as when its activity is no longer
        // listed.
        return progress.value(userdata);
    }

    // Calls in the order they were made. A reference into this vector is good until the next
    // request is recorded, as appending may move the entries.
    QVector<Call> calls;
    QVector<const void*> cancelled;
    // Holds both the requests a test declared finished and the cancelled ones, and running() reads
    // it. Inserting a token here without sending an answer plays a save whose reading failed.
    QSet<const void*> ended;
    // What the activity of an objects save shows now.
    QHash<const void*, SaveProgress> progress;
};

// A look at a running or ended save. 900 stands for the activity of the save itself, while the
// failure cases use 901 and up for single objects.
AcpRequests::SaveProgress progressOf(int state, unsigned long done, unsigned long total) {
    AcpRequests::SaveProgress progress;
    progress.found = true;
    progress.activity = 900;
    progress.state = state;
    progress.done = done;
    progress.total = total;
    return progress;
}

void answerOwner(void* userdata, const char* id, const char* name) {
    // The struct takes non-const pointers, hence the casts. It lives on the stack, so receivers
    // have to copy what they keep while the signal is being delivered.
    KorvanACPOwner owner{const_cast<char*>(id), const_cast<char*>(name)};
    emit MessageCenter::instance()->bucketACPOwner(&owner, 1, userdata);
}

void answerBucket(void* userdata, const std::vector<Grant>& grants) {
    // The list has to outlive the emit, since the items handed out point into it.
    GrantList list(grants);
    emit MessageCenter::instance()->bucketACLList(list.data(), list.size(), 1, userdata);
}

// final false stands for a partial list, with more to come under the same token. final true closes
// the reading.
void answerObjects(void* userdata, const std::vector<Grant>& grants, bool final) {
    GrantList list(grants);
    emit MessageCenter::instance()->objectsACLList(list.data(), list.size(), 1, final, userdata);
}

// The editor takes its targets as a pointer to a vector, where nullptr means no targets at all.
// The tests keep no pointer to the vector they pass in.
QVector<uint>* ids(std::initializer_list<uint> values) {
    return new QVector<uint>(values);
}

void apply(AcpWidget* editor) {
    editor->findChild<QAbstractButton*>("applyPushButton")->click();
}

QComboBox* policyList(AcpWidget* editor) {
    return editor->findChild<QComboBox*>("aclComboBox");
}

// Gives -1 when nothing is stored for the bucket. A stored text that is not a number reads as 0,
// because toInt falls back to that.
int storedPolicy(const QString& bucket) {
    QSettings settings;
    return settings.value("BucketACL/" + bucket, -1).toInt();
}

// The editor is idle with nothing to edit.
bool allDisabled(AcpWidget* editor) {
    // The upload policy list is not among these: it is stored per bucket on its own and does not
    // wait for a reading or for Apply.
    for (const char* name : {"tableWidget", "addUserACPToolButton", "addGroupAcpToolButton",
                             "removeToolButton", "applyPushButton"}) {
        if (enabled(editor, name))
            return false;
    }
    return true;
}

// The usual first grant in the faked tests: a user holding all four permissions, shown by
// tableRows as "owner|0:owner-id|1111".
const Grant kOwner{KorvanGranteeUser, "owner-id", "owner", "1111"};

} // namespace

// Two kinds of tests share this class. The faked ones use the FakeRequests that init() installs
// and emit the answers themselves. The others call startProgram(), which removes the fake, and
// then wait for real answers from the local peer.
class AcpWidgetTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    // With the library's calls faked.
    void showsWhatTheLibraryReads();
    void savesTheTableAsItIs();
    void aRemovedGrantArmsNoOther();
    void anAnswerForEarlierTargetsIsIgnored();
    void aSaveAnswersOnlyToItsOwnToken();
    void aSaveOutlivesNewTargets();
    void aSaveThatEndsEarlySaysHowFarItCame();
    void noTargetsNoRequestNoApply();
    void objectsModeAppliesOnlyTheFinalList();
    void mixedBoxCyclesThroughItsThreeStates();
    void aDialogAnswerForEarlierTargetsAddsNoRow();
    void cannedUploadPolicyPerBucket();
    void wheelChangesThePolicyOnlyWithFocus();

    // Against the local storage peer.
    void bucketGrantsReachTheService();
    void granteesAddedAndRemovedThroughTheDialogs();
    void objectsKeepTheirOwnMixedGrants();

  private:
    // Its checks return from this method alone, so a caller has to look at currentTestFailed()
    // before going on.
    void startProgram();
    uint bucketNamed(const QString& name);

    std::unique_ptr<QTemporaryDir> dir_;
    // Not owned: setCurrent() received the object. It is null once startProgram() or cleanup() has
    // taken the fake out.
    FakeRequests* fake_ = nullptr;
    std::unique_ptr<MotoPeer> s3_;
    // The compute listings every account starts need a peer that answers.
    std::unique_ptr<MotoPeer> ec2_;
    std::unique_ptr<ProgramSession> session_;
    // Record id of the "Production" account, set by startProgram() and needed by bucketNamed().
    uint account_ = 0;
};

void AcpWidgetTest::initTestCase() {
    prepareTestProcess();
}

void AcpWidgetTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    // Policies chosen in the editor are stored through QSettings, so every test gets a directory
    // of its own and starts with no stored policy.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_->path());
    auto fake = std::make_unique<FakeRequests>();
    // The plain pointer is taken before the move, since the unique_ptr is empty afterwards.
    fake_ = fake.get();
    AcpRequests::setCurrent(std::move(fake));
}

void AcpWidgetTest::cleanup() {
    // Every request against the peer succeeded: no error reached a box.
    if (session_ && !session_->presenter()->boxes.isEmpty())
        QFAIL(qPrintable(session_->presenter()->boxes.first().text));
    AcpRequests::setCurrent(nullptr);
    fake_ = nullptr;
    // The session ends before the peers it talks to, so the program still has its endpoints while
    // it shuts down.
    session_.reset();
    s3_.reset();
    ec2_.reset();
}

void AcpWidgetTest::showsWhatTheLibraryReads() {
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::BucketMode);
    QVERIFY(allDisabled(&editor));
    editor.setBucket(ids({7}), "photos");
    // Choosing a bucket sends exactly one reading and leaves the controls off until it is
    // answered.
    QCOMPARE(fake_->calls.size(), 1);
    QCOMPARE(fake_->calls[0].what, QString("getBucket"));
    QCOMPARE(fake_->calls[0].ids, QVector<uint>{7});
    void* token = fake_->calls[0].userdata;
    // The token is not the editor's own address. With one token per request, an answer can be
    // matched to the request it belongs to and not merely to the page.
    QVERIFY(token && token != &editor);
    QVERIFY(allDisabled(&editor));

    answerOwner(token, "owner-id", "owner");
    // The owner arrives separately and is not enough to start editing. The grants enable the
    // table.
    QVERIFY(!enabled(&editor, "tableWidget"));
    // One row for each kind of grantee, a user without a display name, names outside ASCII, and
    // kind 7, which matches none of the known kinds and must still appear as a row.
    answerBucket(token, {kOwner,
                         {KorvanGranteeUser, "ünï-id", QByteArray(), "1000"},
                         {KorvanGranteeAllUsers, QByteArray(), QByteArray(), "1000"},
                         {KorvanGranteeAuthenticatedUsers, QByteArray(), QByteArray(), "0100"},
                         {KorvanGranteeLogDelivery, QByteArray(), QByteArray(), "0110"},
                         {KorvanGranteeUser, "u2", "Jürgen Ñ", "0001"},
                         {7, QByteArray(), QByteArray(), "0000"}});
    // Row texts read "label|kind:id|states". The user without a name has an empty label but keeps
    // the id, and groups have a label and no id.
    QCOMPARE(tableRows(&editor),
             QStringList({"owner|0:owner-id|1111", "|0:ünï-id|1000", "All Users|2:|1000",
                          "Authenticated Users|1:|0100", "Log Delivery|3:|0110",
                          "Jürgen Ñ|0:u2|0001", "|7:|0000"}));
    QTableWidget* grants = table(&editor);
    QVERIFY(!grants->item(1, 0)->icon().isNull());              // a user without a name
    QVERIFY(grants->item(6, 0)->icon().isNull());               // a kind nobody knows
    QVERIFY(!(grants->item(0, 0)->flags() & Qt::ItemIsEditable)); // not edited in place
    // A box gets its third state only when the value read was mixed, and here it was a plain 1.
    QVERIFY(!permissionBox(&editor, 0, 1)->isTristate());
    QVERIFY(enabled(&editor, "tableWidget"));
    QVERIFY(enabled(&editor, "addUserACPToolButton"));
    QVERIFY(enabled(&editor, "addGroupAcpToolButton"));
    QVERIFY(!enabled(&editor, "applyPushButton")); // filling is no change
    QVERIFY(!enabled(&editor, "removeToolButton"));
    // Remove follows the selection: on with a row chosen, off again when the selection is cleared.
    grants->selectRow(2);
    QVERIFY(enabled(&editor, "removeToolButton"));
    grants->clearSelection();
    QVERIFY(!enabled(&editor, "removeToolButton"));

    // An empty policy: an empty table that can be edited, nothing to apply.
    editor.setBucket(ids({8}), "empty");
    answerBucket(fake_->calls.last().userdata, {});
    QCOMPARE(grants->rowCount(), 0);
    QVERIFY(enabled(&editor, "tableWidget"));
    QVERIFY(!enabled(&editor, "applyPushButton"));
}

void AcpWidgetTest::savesTheTableAsItIs() {
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::BucketMode);
    editor.setBucket(ids({7}), "photos");
    void* token = fake_->calls[0].userdata;
    answerOwner(token, "owner-id", "Ówner");
    answerBucket(token, {kOwner, {KorvanGranteeUser, "ünï-id", "Ünï", "1000"},
                         {KorvanGranteeAllUsers, QByteArray(), QByteArray(), "1000"}});
    // Column 2 is Write, so All Users in row 2 goes from 1000 to 1100.
    permissionBox(&editor, 2, 2)->click();
    QVERIFY(enabled(&editor, "applyPushButton"));
    apply(&editor);
    // From Apply until the reading after the save, nothing can be edited, so no change can get
    // lost under the refilled table.
    QVERIFY(allDisabled(&editor));
    QCOMPARE(fake_->calls.size(), 2);
    const Call& save = fake_->calls[1];
    QCOMPARE(save.what, QString("setBucket"));
    QCOMPARE(save.ids, QVector<uint>{7});
    // Only ids go back (no display names), as UTF-8; groups go without id.
    QCOMPARE(save.items,
             QStringList({"0:owner-id|1111", "0:ünï-id|1000", "2:-|1100"}));
    // The owner sent with the save is the one answerOwner delivered earlier. It does not come from
    // the table, where the owner's row could have been removed.
    QCOMPARE(save.ownerId, QByteArray("owner-id"));
    QCOMPARE(QString::fromUtf8(save.ownerName), QString("Ówner"));
    // A save gets a new token, and the reading that follows it is answered under that token too.
    QVERIFY(save.userdata != token);

    // The reading after the save refills the table.
    answerOwner(save.userdata, "owner-id", "Ówner");
    answerBucket(save.userdata, {kOwner});
    QCOMPARE(tableRows(&editor), QStringList({"owner|0:owner-id|1111"}));
    QVERIFY(enabled(&editor, "tableWidget"));

    // Removing the only row sends an empty list.
    table(&editor)->selectRow(0);
    // Removing a row counts as a change, so Apply is on even though no box was touched.
    editor.findChild<QAbstractButton*>("removeToolButton")->click();
    QCOMPARE(table(&editor)->rowCount(), 0);
    QVERIFY(enabled(&editor, "applyPushButton"));
    apply(&editor);
    // With no rows left the save is still sent, as a policy without grants.
    QCOMPARE(fake_->calls.last().what, QString("setBucket"));
    QCOMPARE(fake_->calls.last().items, QStringList());
}

void AcpWidgetTest::aRemovedGrantArmsNoOther() {
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::BucketMode);
    editor.resize(600, 300);
    // The editor is shown so that rows have a real place on screen and the test can select and
    // remove with the mouse as a user would.
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setBucket(ids({7}), "photos");
    void* token = fake_->calls[0].userdata;
    answerOwner(token, "owner-id", "owner");
    answerBucket(token, {kOwner,
                         {KorvanGranteeAllUsers, QByteArray(), QByteArray(), "1000"},
                         {KorvanGranteeAuthenticatedUsers, QByteArray(), QByteArray(), "0100"}});
    QTableWidget* grants = table(&editor);
    clickRow(grants, grants->visualItemRect(grants->item(1, 0)));
    QVERIFY(enabled(&editor, "removeToolButton"));
    auto* remove = editor.findChild<QAbstractButton*>("removeToolButton");
    QTest::mouseClick(remove, Qt::LeftButton);
    // Nothing else is chosen in its stead: a second press removes nothing.
    QVERIFY(grants->selectedItems().isEmpty());
    QVERIFY(!enabled(&editor, "removeToolButton"));
    // The button is disabled by now, so this press must have no effect. If a neighbouring row had
    // become selected, it would vanish here.
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(tableRows(&editor),
             QStringList({"owner|0:owner-id|1111", "Authenticated Users|1:|0100"}));
    apply(&editor);
    QCOMPARE(fake_->calls.last().what, QString("setBucket"));
    // The save confirms it: the owner and Authenticated Users are sent, and only the All Users
    // grant is missing.
    QCOMPARE(fake_->calls.last().items, QStringList({"0:owner-id|1111", "1:-|0100"}));
}

void AcpWidgetTest::anAnswerForEarlierTargetsIsIgnored() {
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::BucketMode);
    editor.setBucket(ids({1}), "bucket-a");
    void* tokenA = fake_->calls[0].userdata;
    editor.setBucket(ids({2}), "bucket-b");
    void* tokenB = fake_->calls[1].userdata;
    QVERIFY(tokenA != tokenB);
    // Changing the bucket cancels the reading that is still running for the old one.
    QCOMPARE(fake_->cancelled, QVector<const void*>{tokenA});

    // A's reading was already complete when it was cancelled.
    answerOwner(tokenA, "a-owner", "A");
    answerBucket(tokenA, {{KorvanGranteeUser, "a-owner", "A", "1111"},
                          {KorvanGranteeAllUsers, QByteArray(), QByteArray(), "1111"}});
    // Neither the owner nor the grants of bucket-a may show up, and its answer must not enable
    // anything either.
    QCOMPARE(table(&editor)->rowCount(), 0);
    QVERIFY(allDisabled(&editor));

    answerOwner(tokenB, "b-owner", "B");
    answerOwner(tokenA, "a-owner", "A"); // late, between B's owner and B's grants
    // Only B's grants may fill the table, although A's owner came in just before them.
    answerBucket(tokenB, {{KorvanGranteeUser, "b-owner", "B", "1111"}});
    answerBucket(tokenA, {{KorvanGranteeAllUsers, QByteArray(), QByteArray(), "1111"}});
    QCOMPARE(tableRows(&editor), QStringList({"B|0:b-owner|1111"}));

    // Column 4 is Write ACP, so the row goes from 1111 to 1110. The save must name bucket 2 and
    // B's owner, which shows that A's late owner was not kept.
    permissionBox(&editor, 0, 4)->click();
    apply(&editor);
    const Call& save = fake_->calls.last();
    QCOMPARE(save.what, QString("setBucket"));
    QCOMPARE(save.ids, QVector<uint>{2});
    QCOMPARE(save.ownerId, QByteArray("b-owner"));
    QCOMPARE(save.items, QStringList({"0:b-owner|1110"}));

    // Other pages' answers, and answers without userdata, are not ours.
    int other = 0;
    answerBucket(&other, {kOwner});
    answerBucket(nullptr, {kOwner});
    answerBucket(&editor, {kOwner});
    QCOMPARE(table(&editor)->rowCount(), 1);
}

void AcpWidgetTest::aSaveAnswersOnlyToItsOwnToken() {
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::ObjectsMode);
    editor.setTargets(ids({11, 12}));
    void* read = fake_->calls[0].userdata;
    answerObjects(read, {kOwner}, true);
    permissionBox(&editor, 0, 1)->click();
    apply(&editor);
    // Call 0 was the reading and call 1 is the save, which covers both chosen objects in one
    // request.
    void* save = fake_->calls[1].userdata;
    QCOMPARE(fake_->calls[1].what, QString("setObjects"));
    QCOMPARE(fake_->calls[1].ids, (QVector<uint>{11, 12}));

    // The user moves on while the save runs; the reading the library starts
    // after it answers for the old objects.
    editor.setTargets(ids({13}));
    // A save is not cancelled when the targets change, because the user asked for that write. The
    // old reading is, since nobody needs its answer.
    QVERIFY(!fake_->cancelled.contains(save));
    QVERIFY(fake_->cancelled.contains(read));
    void* next = fake_->calls[2].userdata;
    // Partial and final answers for the save, and a late one for the first reading, must all leave
    // the table of object 13 empty.
    answerObjects(save, {{KorvanGranteeAllUsers, QByteArray(), QByteArray(), "1111"}}, false);
    answerObjects(save, {{KorvanGranteeAllUsers, QByteArray(), QByteArray(), "1111"}}, true);
    answerObjects(read, {{KorvanGranteeAllUsers, QByteArray(), QByteArray(), "1111"}}, true);
    QCOMPARE(table(&editor)->rowCount(), 0);
    QVERIFY(allDisabled(&editor));
    answerObjects(next, {kOwner}, true);
    QCOMPARE(tableRows(&editor), QStringList({"owner|0:owner-id|1111"}));
    permissionBox(&editor, 0, 2)->click();
    apply(&editor);
    // The next Apply writes to the new target and no longer to 11 and 12.
    QCOMPARE(fake_->calls.last().ids, QVector<uint>{13});
}

void AcpWidgetTest::aSaveOutlivesNewTargets() {
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::ObjectsMode);
    editor.setTargets(ids({11, 12}));
    answerObjects(fake_->calls[0].userdata, {kOwner}, true);
    permissionBox(&editor, 0, 1)->click();
    apply(&editor);
    void* save = fake_->calls[1].userdata;

    // Away and back while the save runs: no reading of the old state starts,
    // the panel waits for the one after the save.
    editor.setTargets(ids({13}));
    editor.setTargets(nullptr);
    editor.setTargets(ids({11, 12}));
    // Call 0 is the first reading, call 1 the save and call 2 the reading of 13. Clearing the
    // targets sends nothing, and coming back to 11 and 12 sends nothing while their save runs.
    QCOMPARE(fake_->calls.size(), 3); // the reading of 13 only
    QVERIFY(!fake_->cancelled.contains(save));
    QCOMPARE(editor.targets(), (QVector<uint>{11, 12}));
    QVERIFY(allDisabled(&editor));
    // The save's answer fills the table again, because the targets are once more the ones it was
    // made for.
    answerObjects(save, {{KorvanGranteeUser, "owner-id", "owner", "0111"}}, true);
    QCOMPARE(tableRows(&editor), QStringList({"owner|0:owner-id|0111"}));
    QVERIFY(enabled(&editor, "tableWidget"));

    // A save whose reading never answers (it failed): its end reads anew.
    permissionBox(&editor, 0, 1)->click();
    apply(&editor);
    void* failing = fake_->calls.last().userdata;
    const int before = fake_->calls.size();
    // Ends the save without an answer, so running() turns false. The editor has to notice this by
    // itself, hence the wait, and then sends one new reading for the same objects.
    fake_->ended.insert(failing);
    QTRY_COMPARE_WITH_TIMEOUT(fake_->calls.size(), before + 1, kBound);
    QCOMPARE(fake_->calls.last().what, QString("getObjects"));
    QCOMPARE(fake_->calls.last().ids, (QVector<uint>{11, 12}));
    answerObjects(fake_->calls.last().userdata, {kOwner}, true);
    QCOMPARE(tableRows(&editor), QStringList({"owner|0:owner-id|1111"}));
}

void AcpWidgetTest::aSaveThatEndsEarlySaysHowFarItCame() {
    // Replaces the message boxes by a recorder, so the texts can be compared and no dialog blocks
    // the test.
    RecordingPresenter* presenter = RecordingPresenter::install();
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::ObjectsMode);
    editor.setTargets(ids({11}));
    answerObjects(fake_->calls[0].userdata, {kOwner}, true);

    // One save per entry: what the watch sees at each look, which failures are reported, and the
    // message expected at the end.
    struct Case {
        const char* what;
        QVector<AcpRequests::SaveProgress> shown; // the activity, poll by poll
        QVector<unsigned long> failed;            // activities that reported a failure
        QString box;                              // empty: none
    };
    // Expected counts: a save last seen at 39 of 40 that then disappears counts as complete, so
    // the first case shows no box. With failures of 901 and 902 it becomes 40 - 2 = 38, and 900 is
    // left out as the save's own number. A failed save at 6 done with one failed object gives 6 -
    // 1 = 5, and a cancelled one at 14 gives 14.
    const Case cases[] = {
        {"ran through", {progressOf(KorvanActivityRunning, 39, 40)}, {}, QString()},
        {"cancelled",
         {progressOf(KorvanActivityRunning, 10, 40), progressOf(KorvanActivityCancelled, 14, 40)},
         {},
         "Setting the access control policy ended early: 14 of 40 objects got it."},
        {"two objects failed",
         {progressOf(KorvanActivityRunning, 39, 40)},
         {901, 902, 900},
         "Setting the access control policy ended early: 38 of 40 objects got it."},
        {"stopped by a failure",
         {progressOf(KorvanActivityFailed, 6, 40)},
         {905},
         "Setting the access control policy ended early: 5 of 40 objects got it."},
    };
    for (const Case& c : cases) {
        presenter->boxes.clear();
        // Changing a box is what enables Apply. The answer at the end of each round puts the
        // owner's row back, so every case starts from the same table.
        permissionBox(&editor, 0, 1)->click();
        apply(&editor);
        void* save = fake_->calls.last().userdata;
        // The watch runs as its timer would run it, once per look.
        for (const AcpRequests::SaveProgress& progress : c.shown) {
            fake_->progress.insert(save, progress);
            // Called by name, so watchSaves has to stay a slot or invokable. The editor is in this
            // thread, so the call runs at once.
            QVERIFY(QMetaObject::invokeMethod(&editor, "watchSaves"));
        }
        for (unsigned long number : c.failed)
            emit MessageCenter::instance()->errorOccured("failed", number, save);
        // The activity is gone and the request has ended, so the next look finds the save over and
        // must decide whether to report it.
        fake_->progress.remove(save);
        fake_->ended.insert(save);
        QVERIFY(QMetaObject::invokeMethod(&editor, "watchSaves"));
        answerObjects(save, {kOwner}, true);
        QStringList texts;
        for (const RecordedBox& box : presenter->boxes)
            texts << box.text;
        // Compares the whole list, so a second box for the same save would fail as well. The
        // case's name is printed on failure.
        QVERIFY2(texts == (c.box.isEmpty() ? QStringList() : QStringList({c.box})), c.what);
    }
    MessagePresenter::setCurrent(nullptr);
}

void AcpWidgetTest::noTargetsNoRequestNoApply() {
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::BucketMode);
    editor.setBucket(ids({1}), "bucket-a");
    void* token = fake_->calls[0].userdata;
    // The grants alone make the table editable, even without an owner.
    answerBucket(token, {kOwner});
    permissionBox(&editor, 0, 1)->click();
    QVERIFY(enabled(&editor, "applyPushButton"));

    editor.setTargets(nullptr);
    QVERIFY(allDisabled(&editor));
    QCOMPARE(table(&editor)->rowCount(), 0);
    // The editor is never shown in this test, so isVisible would be false in any case. isHidden
    // tells that the list itself was hidden.
    QVERIFY(!policyList(&editor)->isVisible() && policyList(&editor)->isHidden());
    answerBucket(token, {kOwner}); // the cancelled reading, already complete
    QCOMPARE(table(&editor)->rowCount(), 0);
    // Apply has no targets to write to, even when asked directly.
    QVERIFY(QMetaObject::invokeMethod(&editor, "saveAcp"));
    QCOMPARE(fake_->calls.size(), 1);

    // An empty list is no target either.
    editor.setTargets(new QVector<uint>);
    QCOMPARE(fake_->calls.size(), 1);
    QVERIFY(allDisabled(&editor));
    // The same rule holds in objects mode, where an empty list sends no reading either.
    editor.setMode(AcpWidget::ObjectsMode);
    editor.setTargets(new QVector<uint>);
    QCOMPARE(fake_->calls.size(), 1);
}

void AcpWidgetTest::objectsModeAppliesOnlyTheFinalList() {
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::ObjectsMode);
    editor.setTargets(ids({21, 22, 23}));
    QCOMPARE(fake_->calls[0].what, QString("getObjects"));
    QCOMPARE(fake_->calls[0].ids, (QVector<uint>{21, 22, 23}));
    QVERIFY(policyList(&editor)->isHidden()); // no upload policy for objects
    void* token = fake_->calls[0].userdata;

    // A partial list already shows its rows, but nothing can be edited until the last one.
    answerObjects(token, {kOwner}, false);
    QCOMPARE(tableRows(&editor), QStringList({"owner|0:owner-id|1111"}));
    QVERIFY(allDisabled(&editor));
    // A save asked for now would write an incomplete policy, so the slot must refuse although
    // targets are set.
    QVERIFY(QMetaObject::invokeMethod(&editor, "saveAcp"));
    QCOMPARE(fake_->calls.size(), 1);

    // The final list replaces the partial rows instead of adding to them: the owner still appears
    // once. All Users has a mixed Read, digit 2.
    answerObjects(token, {kOwner, {KorvanGranteeAllUsers, QByteArray(), QByteArray(), "2000"}},
                  true);
    QCOMPARE(tableRows(&editor), QStringList({"owner|0:owner-id|1111", "All Users|2:|2000"}));
    QVERIFY(enabled(&editor, "tableWidget"));
    QVERIFY(enabled(&editor, "addUserACPToolButton"));
    QVERIFY(!enabled(&editor, "applyPushButton"));
    permissionBox(&editor, 0, 4)->click();
    apply(&editor);
    // Only the owner's Write ACP was changed. The untouched mixed Read goes back as 2 and is not
    // turned into on or off.
    QCOMPARE(fake_->calls.last().items, QStringList({"0:owner-id|1110", "2:-|2000"}));

    // The reading after the save: a partial list disables Apply again, and
    // Add stays off until the final list.
    void* save = fake_->calls.last().userdata;
    answerObjects(save, {kOwner}, false);
    QVERIFY(allDisabled(&editor));
    answerObjects(save, {kOwner}, true);
    QVERIFY(enabled(&editor, "addGroupAcpToolButton"));
    QVERIFY(!enabled(&editor, "applyPushButton"));
}

void AcpWidgetTest::mixedBoxCyclesThroughItsThreeStates() {
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::ObjectsMode);
    editor.setTargets(ids({21, 22}));
    answerObjects(fake_->calls[0].userdata,
                  {{KorvanGranteeAllUsers, QByteArray(), QByteArray(), "2100"}}, true);
    // Read is mixed in "2100" and Write is a plain 1, so the first box has three states and its
    // neighbour two.
    QCheckBox* mixed = permissionBox(&editor, 0, 1);
    QVERIFY(mixed->isTristate());
    QCOMPARE(mixed->checkState(), Qt::PartiallyChecked);
    QVERIFY(!permissionBox(&editor, 0, 2)->isTristate());
    // A three-state check box steps from partially checked to checked, then unchecked, then
    // partially checked again. After three clicks the state is the one that was read.
    mixed->click();
    QCOMPARE(mixed->checkState(), Qt::Checked);
    mixed->click();
    QCOMPARE(mixed->checkState(), Qt::Unchecked);
    mixed->click();
    QCOMPARE(mixed->checkState(), Qt::PartiallyChecked);
    apply(&editor);
    // Back in the mixed state the box is sent as 2 again, so a user can undo a choice without
    // reading the policy anew.
    QCOMPARE(fake_->calls.last().items, QStringList({"2:-|2100"}));
}

void AcpWidgetTest::aDialogAnswerForEarlierTargetsAddsNoRow() {
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::BucketMode);
    editor.setBucket(ids({1}), "bucket-a");
    answerBucket(fake_->calls[0].userdata, {kOwner});
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // While the dialog is open the page moves to no bucket (a listing of
    // its bucket list, say); the answer then belongs to nothing.
    whenModal([&editor](QDialog* dialog) {
        dialog->findChild<QLineEdit*>("userLineEdit")->setText("someone");
        editor.setTargets(nullptr);
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    editor.findChild<QAbstractButton*>("addUserACPToolButton")->click();
    QCOMPARE(table(&editor)->rowCount(), 0);
    QVERIFY(allDisabled(&editor));
}

void AcpWidgetTest::cannedUploadPolicyPerBucket() {
    {
        // Stored before the editor exists, and in a block of its own, so this QSettings object is
        // gone before the editor uses the same keys.
        QSettings settings;
        settings.setValue("BucketACL/public", 1);
        settings.setValue("BucketACL/broken", 7);
        settings.setValue("BucketACL/garbage", "x");
    }
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::BucketMode);
    QComboBox* list = policyList(&editor);
    // Four choices, so valid stored values are 0 to 3 and the 7 of "broken" is out of range.
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->itemText(3), QString("authenticated-read"));
    QVERIFY(list->isHidden());

    struct Case {
        const char* bucket;
        int shown;
        int stored; // after the editor showed it; -1: nothing stored
    };
    // Showing a bucket's policy stores it whenever the list's index changes.
    const Case cases[] = {{"fresh", 0, -1},
                          {"public", 1, 1},
                          {"broken", 0, 0},
                          {"garbage", 0, 0},
                          {"public", 1, 1}};
    for (const Case& c : cases) {
        editor.setBucket(ids({1}), c.bucket);
        QVERIFY2(!list->isHidden(), c.bucket);
        QCOMPARE(list->currentIndex(), c.shown);
        QCOMPARE(storedPolicy(c.bucket), c.stored);
    }
    // A choice is stored at once, no Apply needed, under the bucket's name.
    list->setCurrentIndex(3);
    QCOMPARE(storedPolicy("public"), 3);
    QCOMPARE(storedPolicy("broken"), 0);
    // Here the list goes from 3 back to 0. That change must not be written under the name of the
    // bucket just left, so "public" keeps its 3.
    editor.setBucket(ids({2}), "fresh");
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(storedPolicy("public"), 3);
}

void AcpWidgetTest::wheelChangesThePolicyOnlyWithFocus() {
    QWidget window;
    auto* other = new QLineEdit(&window);
    auto* editor = new AcpWidget(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(other);
    layout->addWidget(editor);
    editor->setMode(AcpWidget::BucketMode);
    editor->setBucket(ids({1}), "photos");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The focus is put on another control first, because the list could otherwise have received it
    // when the window opened.
    other->setFocus();
    QComboBox* list = policyList(editor);
    QVERIFY(!list->hasFocus());
    // StrongFocus takes the focus by Tab and click but not by the wheel. With WheelFocus, turning
    // the wheel over the list would give it the focus and then change the policy.
    QCOMPARE(list->focusPolicy(), Qt::StrongFocus);

    auto turnWheel = [list] {
        // Sends one notch downwards, an angle of -120, straight to the middle of the list.
        // sendEvent returns after the event was handled, so the index can be checked at once.
        const QPointF at(list->width() / 2.0, list->height() / 2.0);
        QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
    };
    turnWheel();
    QCOMPARE(list->currentIndex(), 0);
    // Not even the default was stored: -1 means that no entry exists for this bucket.
    QCOMPARE(storedPolicy("photos"), -1);

    list->setFocus();
    QVERIFY(list->hasFocus());
    turnWheel();
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(storedPolicy("photos"), 1);
}

void AcpWidgetTest::startProgram() {
    // Takes out the fake from init(), so the editor's requests go to the library. fake_ is cleared
    // along with it.
    AcpRequests::setCurrent(nullptr);
    fake_ = nullptr;
    // The peers come first, because the session needs their endpoints when it is built.
    s3_ = std::make_unique<MotoPeer>("s3");
    ec2_ = std::make_unique<MotoPeer>("ec2");
    session_ = std::make_unique<ProgramSession>(s3_->endpoint(), ec2_->endpoint());
    QVERIFY(session_->valid());
    // The account is stored before the start, so that the program finds it and shows its node in
    // the window.
    session_->storeAccounts({{"Production", kTestAccessKeyId, kTestSecretAccessKey}});
    QVERIFY(session_->start());
    QList<KorvanWindow*> windows = ProgramSession::windows();
    QCOMPARE(windows.size(), 1);
    KorvanTreeWidgetItem* account = ProgramSession::accountNode(windows.first(), "Production");
    QVERIFY(account);
    account_ = account->recordId;
}

// Creates the bucket and waits until the library has a record of it. Returns 0 if the request was
// refused or no record appeared within kBound, which callers check with QVERIFY.
uint AcpWidgetTest::bucketNamed(const QString& name) {
    if (korvan_create_bucket(name.toUtf8().constData(), KorvanLocationUS, account_, nullptr) != 0)
        return 0;
    (void)QTest::qWaitFor([&] { return bucketId(account_, name) != 0; }, kBound);
    return bucketId(account_, name);
}

// What the last write of a policy sent to the service.
static QByteArray lastAclWrite(MotoPeer& s3) {
    // Goes through all requests and keeps the latest successful one, so earlier writes are passed
    // over. The result is empty if no policy was written.
    QByteArray body;
    for (const auto& request : s3.requests()) {
        if (request.method == "PUT" && request.path.find("acl") != std::string::npos &&
            request.status == 200)
            body = QByteArray::fromStdString(request.body);
    }
    return body;
}

void AcpWidgetTest::bucketGrantsReachTheService() {
    startProgram();
    // startProgram() may have stopped at a failed check, with no session or account to go on with.
    if (QTest::currentTestFailed())
        return;
    const uint bucket = bucketNamed("grants");
    QVERIFY(bucket);
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::BucketMode);
    editor.setBucket(ids({bucket}), "grants");
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&editor, "tableWidget"), kBound);
    // A new bucket has one grant, the owner's with all permissions. Its label and id come from the
    // peer, so the row is kept as read and used in the comparisons below.
    QCOMPARE(table(&editor)->rowCount(), 1);
    const QString ownerRow = tableRows(&editor).first();
    QVERIFY2(ownerRow.endsWith("|1111") && ownerRow.contains("|0:"), qPrintable(ownerRow));

    // All Users may read: the owner's four boxes go as one FULL_CONTROL.
    whenModal([](QDialog* dialog) {
        dialog->findChild<QComboBox*>("groupComboBox")->setCurrentIndex(1);
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    editor.findChild<QAbstractButton*>("addGroupAcpToolButton")->click();
    const int allUsers = rowOf(&editor, "All Users");
    QVERIFY(allUsers >= 0);
    permissionBox(&editor, allUsers, 1)->click();
    apply(&editor);
    // Checked before the wait: the table has to be off first, or the wait would end on the state
    // before the save.
    QVERIFY(allDisabled(&editor));
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&editor, "tableWidget"), kBound);
    QCOMPARE(tableRows(&editor), QStringList({ownerRow, "All Users|2:|1000"}));
    const QByteArray first = lastAclWrite(*s3_);
    // One FULL_CONTROL for the owner and one Read for All Users make two permissions in total.
    // Four separate owner entries would give five.
    QCOMPARE(first.count("<Permission>FULL_CONTROL</Permission>"), 1);
    QCOMPARE(first.count("<Permission>"), 2);
    QVERIFY(first.contains("AllUsers"));

    // Ticking Write for All Users reaches the service.
    permissionBox(&editor, rowOf(&editor, "All Users"), 2)->click();
    apply(&editor);
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&editor, "tableWidget"), kBound);
    QCOMPARE(tableRows(&editor), QStringList({ownerRow, "All Users|2:|1100"}));
    const QByteArray second = lastAclWrite(*s3_);
    QCOMPARE(second.count("<Permission>WRITE</Permission>"), 1);
    QCOMPARE(second.count("<Permission>FULL_CONTROL</Permission>"), 1);
    // Read and Write of All Users are sent as two grants, which together with the owner's
    // FULL_CONTROL makes three.
    QCOMPARE(second.count("<Permission>"), 3);
}

void AcpWidgetTest::granteesAddedAndRemovedThroughTheDialogs() {
    startProgram();
    if (QTest::currentTestFailed())
        return;
    const uint bucket = bucketNamed("shared");
    QVERIFY(bucket);
    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::BucketMode);
    editor.setBucket(ids({bucket}), "shared");
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&editor, "tableWidget"), kBound);

    const QString userId = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
    // The id is captured by value, so the handler does not depend on a local variable when it runs
    // later.
    whenModal([userId](QDialog* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("userLineEdit"), userId);
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    editor.findChild<QAbstractButton*>("addUserACPToolButton")->click();
    // A cancelled dialog adds nothing.
    whenModal([](QDialog* dialog) { dialog->reject(); });
    editor.findChild<QAbstractButton*>("addGroupAcpToolButton")->click();
    whenModal([](QDialog* dialog) {
        dialog->findChild<QComboBox*>("groupComboBox")->setCurrentIndex(2);
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    editor.findChild<QAbstractButton*>("addGroupAcpToolButton")->click();
    QCOMPARE(table(&editor)->rowCount(), 3);
    // New rows go to the end with no permission set. The user's label is the typed id, as no
    // display name is known yet. mid(1) leaves out the owner's row.
    QCOMPARE(tableRows(&editor).mid(1),
             QStringList({userId + "|0:" + userId + "|0000", "Log Delivery|3:|0000"}));
    permissionBox(&editor, 1, 1)->click();
    permissionBox(&editor, 2, 2)->click();
    permissionBox(&editor, 2, 3)->click();
    apply(&editor);
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&editor, "tableWidget"), kBound);
    const QStringList rows = tableRows(&editor);
    QCOMPARE(rows.size(), 3);
    // Only the end of the row is compared, since the service may answer with a display name in
    // place of the id as the label.
    QVERIFY2(rows[1].endsWith("|0:" + userId + "|1000"), qPrintable(rows.join('\n')));
    QCOMPARE(rows[2], QString("Log Delivery|3:|0110"));

    // Every row removed: the bucket keeps no grant the editor can show.
    while (table(&editor)->rowCount() > 0) {
        // Removing a row leaves nothing selected, so each round has to select a row again before
        // it can press Remove.
        table(&editor)->selectRow(0);
        editor.findChild<QAbstractButton*>("removeToolButton")->click();
    }
    apply(&editor);
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&editor, "tableWidget"), kBound);
    QCOMPARE(table(&editor)->rowCount(), 0);
    // The last write must contain no grant at all, not even the owner's, and the editor then reads
    // back an empty table.
    QCOMPARE(lastAclWrite(*s3_).count("<Grant>"), 0);
}

void AcpWidgetTest::objectsKeepTheirOwnMixedGrants() {
    startProgram();
    if (QTest::currentTestFailed())
        return;
    const uint bucket = bucketNamed("objects");
    QVERIFY(bucket);
    const uint root = rootFolderId(bucket);
    QVERIFY(root);
    QTemporaryDir files;
    // Each file contains its own name, which is enough for an upload.
    for (const char* name : {"public.txt", "private.txt"}) {
        QFile file(files.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    // These byte arrays own the text that the pointer arrays below refer to, so they must stay
    // alive through the upload calls.
    const QByteArray publicPath = files.filePath("public.txt").toUtf8();
    const QByteArray privatePath = files.filePath("private.txt").toUtf8();
    const char* publicPaths[] = {publicPath.constData()};
    const char* privatePaths[] = {privatePath.constData()};
    QCOMPARE(korvan_upload_files(publicPaths, 1, nullptr, 0, KorvanCannedACLPublicRead, root,
                                 nullptr),
             0);
    QCOMPARE(korvan_upload_files(privatePaths, 1, nullptr, 0, KorvanCannedACLPrivate, root,
                                 nullptr),
             0);
    // The uploads run in the background. The listing is refreshed after they are done, so that it
    // contains both objects.
    QTRY_COMPARE_WITH_TIMEOUT(topLevelActivities(), size_t(0), kBound);
    QCOMPARE(korvan_refresh_records(KorvanTableObjects, root, nullptr), 0);
    QTRY_COMPARE_WITH_TIMEOUT(objectIds(root).size(), 2, kBound);
    const uint publicId = objectIds(root).value("public.txt");
    const uint privateId = objectIds(root).value("private.txt");
    // Grants are looked up as "kind:id", and a group has no id, so the key ends with the colon.
    const QString allUsers = QString("%1:").arg(KorvanGranteeAllUsers);
    // The starting point: the public object lets all users read, and the private one has no such
    // grant.
    QCOMPARE(objectGrants(publicId).value(allUsers), QString("1000"));
    QVERIFY(!objectGrants(privateId).contains(allUsers));

    AcpWidget editor(nullptr);
    editor.setMode(AcpWidget::ObjectsMode);
    editor.setTargets(ids({publicId, privateId}));
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&editor, "tableWidget"), kBound);
    int row = rowOf(&editor, "All Users");
    QVERIFY(row >= 0);
    // One object grants Read and the other does not, which gives the mixed digit 2 and a partially
    // checked box.
    QCOMPARE(tableRows(&editor)[row], QString("All Users|2:|2000"));
    QCOMPARE(permissionBox(&editor, row, 1)->checkState(), Qt::PartiallyChecked);

    // Untouched (the owner's Read off and on again only enables Apply): each
    // object keeps its own grant.
    const int owner = row == 0 ? 1 : 0;
    // Two clicks bring Read back to where it was, and Apply stays on all the same.
    permissionBox(&editor, owner, 1)->click();
    permissionBox(&editor, owner, 1)->click();
    apply(&editor);
    QVERIFY(allDisabled(&editor));
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&editor, "tableWidget"), kBound);
    row = rowOf(&editor, "All Users");
    QVERIFY2(row >= 0, qPrintable(tableRows(&editor).join('\n')));
    QCOMPARE(tableRows(&editor)[row], QString("All Users|2:|2000"));
    // Asks the library for each object separately, because the mixed digit alone does not tell
    // which of the two holds the grant.
    QCOMPARE(objectGrants(publicId).value(allUsers), QString("1000"));
    QVERIFY(!objectGrants(privateId).contains(allUsers));

    // Checked: both objects grant it.
    permissionBox(&editor, row, 1)->click();
    // The first click on a mixed box turns it fully on.
    QCOMPARE(permissionBox(&editor, row, 1)->checkState(), Qt::Checked);
    apply(&editor);
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&editor, "tableWidget"), kBound);
    QVERIFY2(tableRows(&editor).contains("All Users|2:|1000"),
             qPrintable(tableRows(&editor).join('\n')));
    QCOMPARE(objectGrants(publicId).value(allUsers), QString("1000"));
    // The private object has gained the grant, so both now agree and the table shows 1 instead of
    // 2.
    QCOMPARE(objectGrants(privateId).value(allUsers), QString("1000"));
}

QTEST_MAIN(AcpWidgetTest)
#include "acp_widget_test.moc"
