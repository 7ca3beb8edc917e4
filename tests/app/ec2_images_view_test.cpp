// The images page against moto EC2: its rows, the filter line and boxes,
// favourites kept in the settings, registering through its dialog and
// deregistering, the launch permissions of an image of the account's own
// edited and applied, and (with replaced requests that let the test order
// the answers) that a late list never lands under another image.
#include "support/compute_pages.h"
#include "support/dialogs.h"
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/removed_account.h"
#include "support/sorted_rows.h"
#include "support/storage_pages.h"
#include "support/waits.h"

#include "compute/ec2_images_view.h"
#include "compute/permission_requests.h"
#include "compute/register_image_dialog.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_center.h"
#include "record_copy.h"
#include "request_tokens.h"

#include "store/record.h"
#include "store/store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <set>

using namespace compute_pages;
using storage_pages::awaitNoActivities;
using storage_pages::topLevelActivities;
using storage_pages::whenModal;

namespace {

constexpr int kBound = korvan::test::kWaitBound;
// The account's own id at moto, which owns its registered images and groups.
const char* const kOwner = "123456789012";
const char* const kUserA = "111122223333";
const char* const kUserB = "444455556666";
const char* const kUserC = "777788889999";

using dialogs::child;

QTreeWidget* imageTree(QWidget* page) {
    return child<QTreeWidget>(page, "treeWidget");
}

QTreeWidget* permissionTree(QWidget* page) {
    return child<QTreeWidget>(page, "permissionsTreeWidget");
}

// Searches by the image id in column 0 and gives null when there is no such row, which the tests
// use to wait for rows to come and go. The pointer dies with its row, so it is looked up again
// after a refresh that may remove it.
KorvanTreeWidgetItem* imageRow(QWidget* page, const QString& imageId) {
    QTreeWidget* tree = imageTree(page);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == imageId)
            return static_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
    }
    return nullptr;
}

// The filter hides rows and does not remove them, so hidden ones are left out here. As a set, the
// result does not depend on the sorting of the tree.
std::set<QString> shownIds(QWidget* page) {
    std::set<QString> ids;
    QTreeWidget* tree = imageTree(page);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (!tree->topLevelItem(i)->isHidden())
            ids.insert(tree->topLevelItem(i)->text(0));
    }
    return ids;
}

QStringList users(QWidget* page) {
    QStringList ids;
    QTreeWidget* tree = permissionTree(page);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        ids << tree->topLevelItem(i)->text(0);
    return ids;
}

// A widget inside a disabled parent counts as disabled too, so this also sees a whole tab switched
// off.
bool enabled(QWidget* page, const char* name) {
    return child<QWidget>(page, name)->isEnabled();
}

// The permission tab as "users|public|add remove public apply enabled".
QString tab(QWidget* page) {
    // For example "111122223333|-|1010" is a list that has arrived with one user and is not
    // public: add and the public box are on, remove is off as no user is selected, and apply is
    // off as nothing was edited. "|-|0000" is the tab switched off.
    QString buttons;
    for (const char* name : {"addUsertoolButton", "removeToolButton", "publicImageCheckBox",
                             "applyPermissionToolButton"})
        buttons += enabled(page, name) ? "1" : "0";
    return QString("%1|%2|%3")
        .arg(users(page).join(","))
        .arg(child<QCheckBox>(page, "publicImageCheckBox")->isChecked() ? "public" : "-")
        .arg(buttons);
}

// Works on a page that is not shown, and does nothing when the button is disabled. Tests that need
// the real mouse path use QTest::mouseClick.
void click(QWidget* page, const char* name) {
    child<QAbstractButton>(page, name)->click();
}

void addUser(QWidget* page, const QString& userId) {
    // The answer to the dialog is set up before the click that opens it, because the click does
    // not return until the dialog has closed. The id is captured by value as the function runs
    // later.
    whenModal([userId](QDialog* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("userLineEdit"), userId);
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    click(page, "addUsertoolButton");
}

// An image record put into the store directly, as a listing leaves it.
uint32_t insertImage(uint32_t account, const QString& imageId) {
    // Returns the new record's id, or 0 when the record could not be made or stored. Tests use
    // such images to fill the table without asking the peer.
    KorvanRecord* image = record_new(KorvanTableImages);
    if (!image)
        return 0;
    // Read now, because after store_insert the record is in the store's hands.
    const uint32_t id = image->id;
    record_set_ref(image, KorvanAttrAccount, account);
    record_set_string(image, KorvanAttrServiceId, imageId.toUtf8().constData());
    record_set_string(image, KorvanAttrOwnerId, "801119661308");
    record_set_string(image, KorvanAttrImageLocation,
                      ("catalogue/" + imageId + ".manifest.xml").toUtf8().constData());
    record_set_int(image, KorvanAttrState, 0);
    record_set_int(image, KorvanAttrIsPublic, 1);
    record_set_int(image, KorvanAttrArchitecture, 0);
    record_set_int(image, KorvanAttrKind, 0);
    // A refused record still belongs to this function and is freed here; an accepted one must not
    // be.
    if (store_insert(image, nullptr) != 0) {
        record_free(image);
        return 0;
    }
    return id;
}

// The record ids of the rows, and of the images in the store.
std::multiset<uint> rowIds(QWidget* page) {
    // A multiset keeps doubles: an image that got two rows appears twice here and makes the
    // comparison with storedIds fail.
    std::multiset<uint> ids;
    QTreeWidget* tree = imageTree(page);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        ids.insert(static_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i))->recordId);
    return ids;
}

std::multiset<uint> storedIds(uint account) {
    std::multiset<uint> ids;
    RecordCopy images;
    // A failed read leaves the result empty, which cannot equal the rows of a filled page, so it
    // is noticed.
    if (images.read(KorvanTableImages, account)) {
        for (const KorvanRecord& image : images)
            ids.insert(image.id);
    }
    return ids;
}

bool favoriteStored(const QString& imageId, int* value) {
    QSettings settings;
    // Tells a missing mark from an unchecked one: both give 0 as a number, but only a stored value
    // is valid.
    const QVariant stored = settings.value(imageId + "-favorite");
    *value = stored.toInt();
    return stored.isValid();
}

// Requests that the test answers itself, in the order it chooses.
struct Asked {
    // True for a change of the permissions, false for a read.
    bool set = false;
    // The record id of the image in the store, not its "ami-" id.
    uint32_t image = 0;
    // Names the request. The page gets its answer back under the same pointer, and cancelling and
    // running are asked by it as well.
    void* token = nullptr;
    QStringList entries; // user ids, and "all" for the group of all users
};

// Put in place of the real permission requests, it sends nothing and writes down what the page
// asks, in order, so that asked[n] is request n. The test then delivers lists with answer whenever
// it likes, also late ones, cancelled ones and the same one twice.
class OrderedRequests : public PermissionRequests {
  public:
    int getLaunchPermissions(uint32_t imageId, void* userdata) override {
        // Nothing answers by itself: the page waits until the test calls answer for this entry.
        asked.push_back({false, imageId, userdata, {}});
        return 0;
    }
    int setLaunchPermissions(const KorvanLaunchPermission* permissions, size_t count,
                             uint32_t imageId, void* userdata) override {
        // Keeps the whole list the page hands over. Users are copied as text because the page's
        // array need not outlive the call.
        Asked entry{true, imageId, userdata, {}};
        for (size_t i = 0; i < count; ++i)
            entry.entries << (permissions[i].type == KorvanLaunchPermissionAll
                                  ? QString("all")
                                  : QString::fromUtf8(permissions[i].userId));
        asked.push_back(entry);
        // Changes alone count as running, and they do so until finish, whether or not they were
        // answered.
        running_.insert(userdata);
        return 0;
    }
    void cancel(const RequestTokens& tokens) override {
        // Cancelling just marks the tokens that belong to the given set. The entry stays in asked,
        // so a test can still deliver its answer, as one already on its way would come.
        for (const Asked& entry : asked) {
            if (tokens.owns(entry.token))
                cancelled.insert(entry.token);
        }
    }
    bool running(const void* userdata) override { return running_.count(userdata) > 0; }

    // The answer of the request, as the library hands it over.
    static void answer(const Asked& request, const QStringList& entries) {
        std::vector<QByteArray> texts;
        std::vector<KorvanLaunchPermission> list;
        // The permission list holds plain pointers into these texts. The space is reserved first
        // so that the texts stay where they are while the list is built, and they live until the
        // signal has been handled.
        texts.reserve(size_t(entries.size()));
        for (const QString& entry : entries) {
            texts.push_back(entry.toUtf8());
            list.push_back(entry == "all"
                               ? KorvanLaunchPermission{KorvanLaunchPermissionAll, nullptr}
                               : KorvanLaunchPermission{KorvanLaunchPermissionUser,
                                                        texts.back().data()});
        }
        // The signal goes to every page listening, with the token as the one hint whose list it
        // is. Nothing here looks whether the request was cancelled; dropping such a list is the
        // page's task.
        emit MessageCenter::instance()->imageLaunchPermissionList(list.data(), list.size(), 1,
                                                                  request.token);
    }
    // Ends a change apart from its answer, so that a test can deliver the change's list while the
    // change still counts as running.
    void finish(const void* userdata) { running_.erase(userdata); }

    std::vector<Asked> asked;
    // Tokens, not entries, so that a test can ask whether one given request was cancelled.
    std::set<const void*> cancelled;

  private:
    std::set<const void*> running_;
};

} // namespace

// One session and four known images serve all tests. Qt Test runs the slots in the order they are
// declared, and that matters here: the first test expects an account without key pairs, which
// later ones create. A test that changes a shared image puts it back before it ends.
class EC2ImagesViewTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rowsShowTheImages();
    void filtersNarrowTheRows_data();
    void filtersNarrowTheRows();
    void favouritesAreKeptForTheNextPage();
    void registerDialog();
    void registerAndDeregister();
    void anImageRemovedTwiceAtOnceIsDeregisteredOnce();
    void launchPermissionsApplied();
    void aRemovedUserArmsNoOther();
    void aDeregisteredImageIsReadNoMore();
    void failedReadLeavesTheTabOff();
    void foreignImagesAskNothing();
    void aRowTheFilterHidesOffersNothing();
    void lateListsStayWithTheirImage();
    void theFilterFollowsChangedRows();
    void aRefreshDuringTheBuildEndsWithItsRows();
    void aDialogAnsweredAfterItsAccountWentDoesNothing_data();
    void aDialogAnsweredAfterItsAccountWentDoesNothing();
    void headerClicksSortByTheRowsRules();

  private:
    uint account() const { return session_->account(); }
    QString registerDirect(const QString& name, const QString& location);
    // Gives or takes the launch permission of all users at the peer.
    void setPublicDirect(const QString& image, bool everyone);

    std::unique_ptr<ComputeSession> session_;
    // The known images hold service ids, as shown in column 0. Record ids are looked up where they
    // are needed.
    QString webImage_;     // the account's own, public
    QString dbImage_;      // the account's own, private
    QString catalogue_;    // a public image of another owner
    QString runImage_;     // an image an instance of the account runs
};

void EC2ImagesViewTest::initTestCase() {
    session_ = std::make_unique<ComputeSession>();
    QVERIFY(session_->started());
    // Both are registered at the peer behind the program's back; the waits below make sure that
    // its store has caught up before a test opens a page.
    webImage_ = registerDirect("web", "korvan-images/web.manifest.xml");
    dbImage_ = registerDirect("db", "korvan-images/db.manifest.xml");
    setPublicDirect(webImage_, true);
    runImage_ = QString::fromStdString(session_->firstImage());
    const QString instance = QString::fromStdString(session_->runDirect());
    // The filter for running images needs the instance's record, not just the instance at the
    // peer.
    QVERIFY(session_->awaitRecord(KorvanTableInstances, KorvanAttrServiceId, instance));
    QVERIFY(session_->awaitRecord(KorvanTableImages, KorvanAttrServiceId, dbImage_));
    // A listing the program began at its start can have asked between the
    // registration and the permission: the listing the wait asked for then
    // comes after it.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The record may exist with its old value. The wait ends when the public flag itself
            // is 1, without which the rows for public images would depend on timing.
            const uint web = recordId(KorvanTableImages, account(), KorvanAttrServiceId, webImage_);
            return web != 0 && recordInt(KorvanTableImages, account(), web, KorvanAttrIsPublic) == 1;
        },
        kBound));
    QVERIFY(session_->awaitRecord(KorvanTableGroups, KorvanAttrName, "default"));
    // Another public image of the catalogue than the one running.
    RecordCopy images;
    QVERIFY(images.read(KorvanTableImages, account()));
    for (const KorvanRecord& image : images) {
        const QString id = KorvanUtils::stringValue(&image, KorvanAttrServiceId);
        // Takes the first image that fits: once catalogue_ is set the last condition fails for the
        // rest. The running image and the account's own are left out, so that the four known
        // images differ and each filter can tell them apart.
        if (id != runImage_ && KorvanUtils::stringValue(&image, KorvanAttrOwnerId) != kOwner &&
            catalogue_.isEmpty())
            catalogue_ = id;
    }
    QVERIFY(!catalogue_.isEmpty());
}

void EC2ImagesViewTest::cleanupTestCase() {
    session_.reset();
}

void EC2ImagesViewTest::init() {
    // Boxes from the setup or the test before must not be counted against this test.
    session_->program().presenter()->boxes.clear();
}

void EC2ImagesViewTest::cleanup() {
    PermissionRequests::setCurrent(nullptr);
    EC2ImagesView::setRowsPerTurn(EC2ImagesView::kRowsPerTurn);
    // An unexpected message box fails the test that caused it. Tests that expect one clear the
    // list themselves.
    QVERIFY(session_->program().presenter()->boxes.isEmpty());
}

QString EC2ImagesViewTest::registerDirect(const QString& name, const QString& location) {
    // Gives the new image's id from the peer's answer. The program does not know the image yet, so
    // callers wait for its record before they look for a row.
    return QString::fromStdString(korvan::test::xmlValue(
        session_->call("RegisterImage", {{"Name", name.toStdString()},
                                         {"ImageLocation", location.toStdString()}}),
        "imageId"));
}

void EC2ImagesViewTest::setPublicDirect(const QString& image, bool everyone) {
    // Group "all" stands for everyone. The program sees the change with its next listing of the
    // images.
    session_->call("ModifyImageAttribute", {{"ImageId", image.toStdString()},
                                            {"Attribute", "launchPermission"},
                                            {"OperationType", everyone ? "add" : "remove"},
                                            {"UserGroup.1", "all"}});
}

void EC2ImagesViewTest::rowsShowTheImages() {
    EC2ImagesView page(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, dbImage_) && !page.addingRows(), kBound);
    // The owner of the catalogue image is left empty because it is not fixed here; the row's owner
    // is then compared with the stored record alone.
    const struct {
        QString id;
        QString owner;
        QString isPublic;
    } rows[] = {{webImage_, kOwner, "YES"}, {dbImage_, kOwner, "NO"}, {catalogue_, "", "YES"}};
    for (const auto& expected : rows) {
        KorvanTreeWidgetItem* row = imageRow(&page, expected.id);
        QVERIFY(row);
        QCOMPARE(row->type(), int(KorvanItemImage));
        QCOMPARE(row->recordId,
                 recordId(KorvanTableImages, account(), KorvanAttrServiceId, expected.id));
        QCOMPARE(row->imageKind, int(KorvanImageMachine));
        if (!expected.owner.isEmpty())
            QCOMPARE(row->text(1), expected.owner);
        QCOMPARE(row->text(1),
                 recordText(KorvanTableImages, account(), row->recordId, KorvanAttrOwnerId));
        QCOMPARE(row->text(2), recordText(KorvanTableImages, account(), row->recordId,
                                          KorvanAttrImageLocation));
        QCOMPARE(row->text(3), QString("Available"));
        QCOMPARE(row->text(5), QString("Machine Image"));
        QCOMPARE(row->text(6), expected.isPublic);
        // Architecture 0 is shown as i386 and another value as x86 64bit.
        QCOMPARE(row->text(4),
                 recordInt(KorvanTableImages, account(), row->recordId, KorvanAttrArchitecture)
                     ? QString("x86 64bit")
                     : QString("i386"));
    }
    // As many rows as stored images, so none is missing or doubled. A failed read counts as 0 and
    // fails against the rows found above.
    QCOMPARE(imageTree(&page)->topLevelItemCount(),
             int([this] {
                 RecordCopy images;
                 return images.read(KorvanTableImages, account()) ? images.size() : 0;
             }()));

    // Nothing selected: nothing to remove or run, the permission tab off.
    QVERIFY(!enabled(&page, "removeImageToolButton"));
    QVERIFY(!enabled(&page, "runInstanceToolButton"));
    QVERIFY(enabled(&page, "registerImageToolButton"));
    QCOMPARE(tab(&page), QString("|-|0000"));

    // A machine image runs only once the account has a key pair.
    imageTree(&page)->setCurrentItem(imageRow(&page, catalogue_));
    QVERIFY(enabled(&page, "removeImageToolButton"));
    // Holds while the account has no key pair, so this test has to run before the ones that create
    // some.
    QVERIFY(!enabled(&page, "runInstanceToolButton"));
    session_->call("CreateKeyPair", {{"KeyName", "images-page"}});
    QVERIFY(session_->awaitRecord(KorvanTableKeyPairs, KorvanAttrName, "images-page"));
    // The button comes on when the key pair's record arrives, though the selection has not
    // changed: the page follows that table too.
    QTRY_VERIFY_WITH_TIMEOUT(enabled(&page, "runInstanceToolButton"), kBound);
    QString title;
    // The title is captured by reference, which is sound because the click below returns after the
    // dialog has closed.
    whenModal([&title](QDialog* dialog) {
        title = dialog->windowTitle();
        dialog->reject();
    });
    click(&page, "runInstanceToolButton");
    QCOMPARE(title, QString("Run Instance"));

    // A kernel image cannot be run.
    imageRow(&page, catalogue_)->imageKind = KorvanImageKernel;
    // Changing the kind of a row sends no signal. Taking the selection away and setting it again
    // makes the page look at the buttons anew.
    imageTree(&page)->clearSelection();
    imageTree(&page)->setCurrentItem(imageRow(&page, catalogue_));
    QVERIFY(enabled(&page, "removeImageToolButton"));
    QVERIFY(!enabled(&page, "runInstanceToolButton"));
}

void EC2ImagesViewTest::filtersNarrowTheRows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("column"); // the entry of filterComboBox
    QTest::addColumn<QString>("boxes"); // m(ine) f(avorite) r(unning) p(ublic)
    // Which of the four known images are shown; with exact, no other row is.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("exact");

    // In the fixed order in which the test collects the known images; the lists of the rows below
    // keep to it, as they are compared in order.
    const QStringList all{"web", "db", "catalogue", "run"};
    // Not exact, since the catalogue holds further images that are shown as well.
    QTest::newRow("nothing narrows") << "" << 0 << "" << all << false;
    QTest::newRow("by owner") << kOwner << 1 << "" << QStringList{"web", "db"} << true;
    // The same text that finds two images by owner finds none by id: just the chosen column is
    // searched.
    QTest::newRow("owner text by id") << kOwner << 2 << "" << QStringList{} << true;
    QTest::newRow("by id") << "@web" << 2 << "" << QStringList{"web"} << true;
    // Upper case finds nothing, so the search for text tells capitals from small letters.
    QTest::newRow("by id, other case") << "@WEB" << 2 << "" << QStringList{} << true;
    QTest::newRow("id text by location") << "@web" << 0 << "" << QStringList{} << true;
    QTest::newRow("my images") << "" << 0 << "m" << QStringList{"web", "db"} << true;
    QTest::newRow("favorites") << "" << 0 << "f" << QStringList{"db", "catalogue"} << true;
    // Boxes narrow together. The favourites are db and catalogue, db is private, so catalogue
    // remains.
    QTest::newRow("public favorites") << "" << 0 << "fp" << QStringList{"catalogue"} << true;
    QTest::newRow("my public images") << "" << 0 << "mp" << QStringList{"web"} << true;
    QTest::newRow("public") << "" << 0 << "p" << QStringList{"web", "catalogue", "run"} << false;
    // Exact, because the account runs a single instance and so one image.
    QTest::newRow("running") << "" << 0 << "r" << QStringList{"run"} << true;
    // The text leaves db and the box leaves run. No image passes both, which shows that text and
    // boxes are combined as well.
    QTest::newRow("running, text elsewhere") << "@db" << 2 << "r" << QStringList{} << true;
}

void EC2ImagesViewTest::filtersNarrowTheRows() {
    QFETCH(QString, text);
    QFETCH(int, column);
    QFETCH(QString, boxes);
    QFETCH(QStringList, shown);
    QFETCH(bool, exact);
    const QMap<QString, QString> known{
        {"web", webImage_}, {"db", dbImage_}, {"catalogue", catalogue_}, {"run", runImage_}};
    // "@name" is the id of a known image, in capitals when the name is.
    if (text.startsWith('@')) {
        // "@WEB" gives the name "WEB", which is looked up as "web" and whose id is then put in
        // capitals; "@web" keeps the id as it is.
        const QString name = text.mid(1);
        text = known.value(name.toLower());
        if (name != name.toLower())
            text = text.toUpper();
    }

    EC2ImagesView page(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(
        imageRow(&page, dbImage_) && imageRow(&page, runImage_) && !page.addingRows(), kBound);
    // The favourites of this case, as if clicked on an earlier page.
    for (const QString& id : {webImage_, dbImage_, catalogue_, runImage_}) {
        const bool favorite = id == dbImage_ || id == catalogue_;
        // Set on all four known images, since marks are kept in the settings and those of an
        // earlier case would otherwise still hold.
        imageRow(&page, id)->setCheckState(7, favorite ? Qt::Checked : Qt::Unchecked);
    }
    child<QComboBox>(&page, "filterComboBox")->setCurrentIndex(column);
    child<QLineEdit>(&page, "filterLineEdit")->setText(text);
    const struct {
        char letter;
        const char* box;
    } narrowing[] = {{'m', "myImagesCheckBox"},
                     {'f', "favoriteCheckBox"},
                     {'r', "runningCheckBox"},
                     {'p', "publicCheckBox"}};
    // The boxes of a new page start unchecked, so one click for each letter sets exactly those of
    // this case.
    for (const auto& entry : narrowing) {
        if (boxes.contains(QLatin1Char(entry.letter)))
            click(&page, entry.box);
    }

    const std::set<QString> visible = shownIds(&page);
    QStringList knownShown;
    // Goes through the names in the order of the data rows, so the two lists can be compared
    // directly.
    for (const char* name : {"web", "db", "catalogue", "run"}) {
        if (visible.count(known.value(name)))
            knownShown << name;
    }
    QCOMPARE(knownShown, shown);
    // An exact case allows no image beyond the known ones. The case without text and boxes must
    // show each row of the tree.
    if (exact)
        QCOMPARE(int(visible.size()), int(shown.size()));
    else if (boxes.isEmpty())
        QCOMPARE(int(visible.size()), imageTree(&page)->topLevelItemCount());
}

void EC2ImagesViewTest::favouritesAreKeptForTheNextPage() {
    int stored = -1;
    {
        // The page lives in its own block so that it is gone before the next one opens; the marks
        // can then come from the settings alone.
        EC2ImagesView page(nullptr, account());
        QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, catalogue_) && imageRow(&page, dbImage_),
                                 kBound);
        imageRow(&page, catalogue_)->setCheckState(7, Qt::Checked);
        imageRow(&page, dbImage_)->setCheckState(7, Qt::Unchecked);
        // The mark is written at the click, not when the page closes. The stored number is Qt's
        // check state: 2 for checked, 0 for unchecked.
        QVERIFY(favoriteStored(catalogue_, &stored));
        QCOMPARE(stored, 2);
        QVERIFY(favoriteStored(dbImage_, &stored));
        QCOMPARE(stored, 0);

        // A click does not filter again: the row stays until the next pass.
        click(&page, "favoriteCheckBox");
        QCOMPARE(shownIds(&page), std::set<QString>({catalogue_}));
        imageRow(&page, catalogue_)->setCheckState(7, Qt::Unchecked);
        QCOMPARE(shownIds(&page), std::set<QString>({catalogue_}));
        // The next pass (the box off and on again) hides it.
        click(&page, "favoriteCheckBox");
        click(&page, "favoriteCheckBox");
        QVERIFY(shownIds(&page).empty());
        // Marked again so that the new page below has a favourite to read back.
        imageRow(&page, catalogue_)->setCheckState(7, Qt::Checked);
    }
    QVERIFY(QFileInfo(session_->program().settingsFile()).exists());
    QVERIFY(session_->program().settingsText().contains(
        QString("%1-favorite=2").arg(catalogue_).toUtf8()));

    // A new page reads the marks back.
    EC2ImagesView page(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, catalogue_), kBound);
    QCOMPARE(imageRow(&page, catalogue_)->checkState(7), Qt::Checked);
    QCOMPARE(imageRow(&page, dbImage_)->checkState(7), Qt::Unchecked);
    click(&page, "favoriteCheckBox");
    QCOMPARE(shownIds(&page), std::set<QString>({catalogue_}));

    // A refresh that changes another column of a row writes no mark: the
    // page that still shows it unchecked keeps what another page stored.
    imageRow(&page, webImage_)->setCheckState(7, Qt::Unchecked);
    // Two pages of one account: the first shows the image unchecked, the second stores 2 for it.
    // The listing after the permission change then updates column 6 on both. If the first page
    // wrote its mark along with it, the stored value would fall back to 0.
    EC2ImagesView other(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&other, webImage_), kBound);
    imageRow(&other, webImage_)->setCheckState(7, Qt::Checked);
    setPublicDirect(webImage_, false);
    korvan_refresh_records(KorvanTableImages, account(), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(imageRow(&page, webImage_)->text(6), QString("NO"), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(imageRow(&other, webImage_)->text(6), QString("NO"), kBound);
    QVERIFY(favoriteStored(webImage_, &stored));
    QCOMPARE(stored, 2);
    // Mark and permission go back to what the other tests expect of this image: no favourite, and
    // public.
    imageRow(&other, webImage_)->setCheckState(7, Qt::Unchecked);
    setPublicDirect(webImage_, true);
    korvan_refresh_records(KorvanTableImages, account(), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(imageRow(&page, webImage_)->text(6), QString("YES"), kBound);
}

void EC2ImagesViewTest::registerDialog() {
    for (const char* name : {"manifests", "other-manifests"})
        QCOMPARE(korvan_create_bucket(name, KorvanLocationUS, account(), nullptr), 0);
    // The dialog's bucket list is looked at right after it is built, so both buckets must be in
    // the store by then.
    QTRY_VERIFY_WITH_TIMEOUT(storage_pages::bucketId(account(), "manifests") &&
                                 storage_pages::bucketId(account(), "other-manifests"),
                             kBound);

    RegisterImageDialog dialog(nullptr, account());
    QCOMPARE(dialog.windowTitle(), QString("Register Image"));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    auto* buckets = child<QComboBox>(&dialog, "bucketComboBox");
    auto* prefix = child<QLineEdit>(&dialog, "prefixLineEdit");
    auto* ok = child<QPushButton>(&dialog, "okPushButton");
    QStringList names;
    for (int i = 0; i < buckets->count(); ++i)
        names << buckets->itemText(i);
    // Sorted, as the order of the offered buckets is not part of the check. The list must hold
    // these two and no other, so no earlier test may leave a bucket in the account.
    names.sort();
    QCOMPARE(names, QStringList({"manifests", "other-manifests"}));
    QCOMPARE(buckets->currentIndex(), 0);
    QVERIFY(!buckets->currentText().isEmpty());
    // Off on opening although a bucket shows, and while a field is empty.
    QVERIFY(!ok->isEnabled());
    // Three spaces are enough for OK: the dialog asks whether the field is empty, not whether it
    // makes sense, and hands the text on untrimmed.
    QTest::keyClicks(prefix, "   ");
    QVERIFY(ok->isEnabled());
    QCOMPARE(dialog.prefix(), QString("   "));
    buckets->setEditText(QString());
    QVERIFY(!ok->isEnabled());
    // The box can be typed into, so a bucket that is not in the list is accepted, with its
    // trailing space kept.
    QTest::keyClicks(buckets->lineEdit(), "Typed Bucket ");
    QVERIFY(ok->isEnabled());
    QCOMPARE(dialog.bucket(), QString("Typed Bucket "));
    prefix->clear();
    QVERIFY(!ok->isEnabled());
}

void EC2ImagesViewTest::registerAndDeregister() {
    EC2ImagesView page(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, dbImage_), kBound);
    // Earlier tests have registered images in the same session, so what counts is the difference
    // from this number.
    const size_t registered = session_->requestsOf("RegisterImage").size();

    // Cancelled: nothing is sent (the listing asked next is logged first).
    whenModal([](QDialog* dialog) { dialog->findChild<QPushButton*>("cancelPushButton")->click(); });
    click(&page, "registerImageToolButton");
    const size_t listings = session_->requestsOf("DescribeImages").size();
    korvan_refresh_records(KorvanTableImages, account(), nullptr);
    QVERIFY(session_->awaitRequests("DescribeImages", listings + 1));
    QCOMPARE(session_->requestsOf("RegisterImage").size(), registered);

    // The peer chooses the new image's id, so the new row is recognised as the one whose id was
    // not there before.
    std::set<QString> before;
    for (int i = 0; i < imageTree(&page)->topLevelItemCount(); ++i)
        before.insert(imageTree(&page)->topLevelItem(i)->text(0));
    whenModal([](QDialog* dialog) {
        auto* buckets = dialog->findChild<QComboBox*>("bucketComboBox");
        // The bucket need not exist in the account. Bucket and prefix are joined with a slash into
        // the location checked below.
        buckets->setEditText("korvan-images");
        QTest::keyClicks(dialog->findChild<QLineEdit*>("prefixLineEdit"),
                         "new/image.manifest.xml");
        dialog->findChild<QPushButton*>("okPushButton")->click();
    });
    click(&page, "registerImageToolButton");
    QVERIFY(session_->awaitRequests("RegisterImage", registered + 1));
    QCOMPARE(QString::fromStdString(
                 session_->requestsOf("RegisterImage").back()["ImageLocation"]),
             QString("korvan-images/new/image.manifest.xml"));
    // The library lists the images again: the new one gets a row.
    KorvanTreeWidgetItem* added = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (int i = 0; i < imageTree(&page)->topLevelItemCount(); ++i) {
                auto* row = static_cast<KorvanTreeWidgetItem*>(imageTree(&page)->topLevelItem(i));
                if (!before.count(row->text(0)))
                    added = row;
            }
            return added != nullptr;
        }(),
        kBound);
    // Kept as a copy, because the row that added points to is deleted once the image is gone.
    const QString newImage = added->text(0);
    QCOMPARE(added->text(1), QString(kOwner));

    // Remove deregisters at once, without a question.
    imageTree(&page)->setCurrentItem(added);
    const size_t deregistered = session_->requestsOf("DeregisterImage").size();
    click(&page, "removeImageToolButton");
    QVERIFY(session_->awaitRequests("DeregisterImage", deregistered + 1));
    QCOMPARE(QString::fromStdString(session_->requestsOf("DeregisterImage").back()["ImageId"]),
             newImage);
    QTRY_VERIFY_WITH_TIMEOUT(!imageRow(&page, newImage), kBound);
    // The selection goes with the row, not to a neighbour a second click
    // would deregister.
    QVERIFY(imageTree(&page)->selectedItems().isEmpty());
    QVERIFY(!enabled(&page, "removeImageToolButton"));
}

// Remove pressed twice at once: it stays off while the deregistration and
// the listing after it run, and the service is asked once.
void EC2ImagesViewTest::anImageRemovedTwiceAtOnceIsDeregisteredOnce() {
    const QString image = registerDirect("twice", "korvan-images/twice.manifest.xml");
    QVERIFY(session_->awaitRecord(KorvanTableImages, KorvanAttrServiceId, image));
    EC2ImagesView page(nullptr, account());
    page.resize(1000, 700);
    // Real mouse clicks are used here, so the page has to be on screen and the row scrolled into
    // view.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, image), kBound);
    imageTree(&page)->scrollToItem(imageRow(&page, image));
    storage_pages::clickRow(imageTree(&page), imageRow(&page, image));
    QVERIFY(enabled(&page, "removeImageToolButton"));
    // With nothing running, the count taken next holds no request that is still on its way, and
    // the button is not held off by other work.
    QVERIFY(storage_pages::awaitNoActivities());
    const size_t deregistered = session_->requestsOf("DeregisterImage").size();

    auto* remove = child<QAbstractButton>(&page, "removeImageToolButton");
    // No wait between the two clicks: the second must meet a button that the first has already
    // switched off, as an answer cannot have come yet.
    QTest::mouseClick(remove, Qt::LeftButton);
    QTest::mouseClick(remove, Qt::LeftButton);
    // The count is compared after the row is gone and all activity has ended, so a second request
    // sent late would still be found.
    QTRY_VERIFY_WITH_TIMEOUT(!imageRow(&page, image), kBound);
    QVERIFY(storage_pages::awaitNoActivities());
    RecordingPresenter* presenter = session_->program().presenter();
    const QStringList warnings = removed_account::warningsShown(presenter);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    presenter->boxes.clear(); // the test's own
    QCOMPARE(session_->requestsOf("DeregisterImage").size(), deregistered + 1);
}

void EC2ImagesViewTest::launchPermissionsApplied() {
    EC2ImagesView page(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, dbImage_), kBound);
    imageTree(&page)->setCurrentItem(imageRow(&page, dbImage_));
    QCOMPARE(tab(&page), QString("|-|0000"));
    // The list of a private image with no users: it can be edited, but there is no user to remove
    // and nothing to apply.
    QTRY_COMPARE_WITH_TIMEOUT(tab(&page), QString("|-|1010"), kBound);

    addUser(&page, kUserA);
    addUser(&page, kUserB);
    click(&page, "publicImageCheckBox");
    QCOMPARE(tab(&page), QString("%1,%2|public|1011").arg(kUserA, kUserB));
    const size_t changes = session_->requestsOf("ModifyImageAttribute").size();
    click(&page, "applyPermissionToolButton");
    // Empty until the list read after the change comes.
    QCOMPARE(tab(&page), QString("|-|0000"));
    QTRY_COMPARE_WITH_TIMEOUT(tab(&page), QString("%1,%2|public|1010").arg(kUserA, kUserB),
                              kBound);
    std::vector<Params> sent = session_->requestsOf("ModifyImageAttribute");
    // Two users and the public flag were added in three steps, yet they go out as one request.
    QCOMPARE(sent.size(), changes + 1);
    QCOMPARE(sent.back()["OperationType"], std::string("add"));
    QCOMPARE(sent.back()["ImageId"], dbImage_.toStdString());
    QCOMPARE(sent.back()["UserId.1"], std::string(kUserA));
    QCOMPARE(sent.back()["UserId.2"], std::string(kUserB));
    QCOMPARE(sent.back()["UserGroup.1"], std::string("all"));
    // Made public: the row says so without waiting for a later listing.
    QTRY_COMPARE_WITH_TIMEOUT(imageRow(&page, dbImage_)->text(6), QString("YES"), kBound);

    // Only the difference goes: one user and the public flag removed.
    permissionTree(&page)->setCurrentItem(permissionTree(&page)->topLevelItem(0));
    QVERIFY(enabled(&page, "removeToolButton"));
    click(&page, "removeToolButton");
    click(&page, "publicImageCheckBox");
    QCOMPARE(users(&page), QStringList({kUserB}));
    QVERIFY(enabled(&page, "applyPermissionToolButton"));
    click(&page, "applyPermissionToolButton");
    QTRY_COMPARE_WITH_TIMEOUT(tab(&page), QString("%1|-|1010").arg(kUserB), kBound);
    sent = session_->requestsOf("ModifyImageAttribute");
    // From users A and B and public down to B alone: a single request that removes A and the
    // group, with no word about B, which stays.
    QCOMPARE(sent.size(), changes + 2);
    QCOMPARE(sent.back()["OperationType"], std::string("remove"));
    QCOMPARE(sent.back()["UserId.1"], std::string(kUserA));
    QCOMPARE(sent.back().count("UserId.2"), size_t(0));
    QCOMPARE(sent.back()["UserGroup.1"], std::string("all"));
    // Asked of the peer directly, so the result does not rest on what the page shows.
    const std::string read =
        session_->call("DescribeImageAttribute",
                       {{"ImageId", dbImage_.toStdString()}, {"Attribute", "launchPermission"}});
    QCOMPARE(korvan::test::xmlValues(read, "userId"), std::vector<std::string>{kUserB});
    QVERIFY(korvan::test::xmlValues(read, "group").empty());

    // Private again, as the other tests expect this image; the wait makes sure that the store
    // knows it too.
    QTRY_COMPARE_WITH_TIMEOUT(imageRow(&page, dbImage_)->text(6), QString("NO"), kBound);
}

// Remove pressed while the image's launch permissions are still being read:
// the read goes with the image, so that its failure at the service (the
// image is gone) shows no box after the image was deregistered.
void EC2ImagesViewTest::aDeregisteredImageIsReadNoMore() {
    const QString image = registerDirect("going", "korvan-images/going.manifest.xml");
    QVERIFY(session_->awaitRecord(KorvanTableImages, KorvanAttrServiceId, image));
    auto* requests = new OrderedRequests;
    // The ownership passes on here and the plain pointer is kept for looking inside. It may be
    // used until cleanup puts the real requests back.
    PermissionRequests::setCurrent(std::unique_ptr<PermissionRequests>(requests));
    EC2ImagesView page(nullptr, account());
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, image), kBound);
    QTreeWidget* tree = imageTree(&page);
    tree->scrollToItem(imageRow(&page, image));
    // The click goes to the middle of the row's rectangle, which lies inside the viewport only
    // after the scrolling above.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(imageRow(&page, image)).center());
    QCOMPARE(requests->asked.size(), size_t(1));
    // A copy, because asked may move its entries when another request is added.
    const Asked read = requests->asked[0];
    QVERIFY(!read.set);

    const size_t deregistered = session_->requestsOf("DeregisterImage").size();
    QTest::mouseClick(child<QAbstractButton>(&page, "removeImageToolButton"), Qt::LeftButton);
    // Cancelled within the click, before the service has answered the deregistration.
    QVERIFY(requests->cancelled.count(read.token));
    QVERIFY(session_->awaitRequests("DeregisterImage", deregistered + 1));
    QTRY_VERIFY_WITH_TIMEOUT(!imageRow(&page, image), kBound);
    // Still one read: neither the removal nor the row's going away started another.
    QCOMPARE(requests->asked.size(), size_t(1));
}

void EC2ImagesViewTest::aRemovedUserArmsNoOther() {
    const QString image = registerDirect("shared", "korvan-images/shared.manifest.xml");
    // Three users are needed: after one is removed, two neighbours remain that a wrongly moved
    // selection could fall on.
    session_->call("ModifyImageAttribute", {{"ImageId", image.toStdString()},
                                            {"Attribute", "launchPermission"},
                                            {"OperationType", "add"},
                                            {"UserId.1", kUserA},
                                            {"UserId.2", kUserB},
                                            {"UserId.3", kUserC}});
    QVERIFY(session_->awaitRecord(KorvanTableImages, KorvanAttrServiceId, image));
    EC2ImagesView page(nullptr, account());
    page.resize(1000, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, image), kBound);
    imageTree(&page)->scrollToItem(imageRow(&page, image));
    storage_pages::clickRow(imageTree(&page), imageRow(&page, image));
    QTRY_COMPARE_WITH_TIMEOUT(tab(&page), QString("%1,%2,%3|-|1010").arg(kUserA, kUserB, kUserC),
                              kBound);
    // The tab must be in front, as the clicks below are sent to places in its tree.
    child<QTabWidget>(&page, "tabWidget")->setCurrentWidget(child<QWidget>(&page, "tab_2"));

    QTreeWidget* users = permissionTree(&page);
    storage_pages::clickRow(users, users->topLevelItem(0));
    QVERIFY(enabled(&page, "removeToolButton"));
    auto* remove = child<QAbstractButton>(&page, "removeToolButton");
    QTest::mouseClick(remove, Qt::LeftButton);
    // Nothing else is chosen in its stead: a second press removes nothing.
    QVERIFY(users->selectedItems().isEmpty());
    // Remove is off again and Apply is on. The second press below therefore changes nothing, and
    // the text stays the same.
    QCOMPARE(tab(&page), QString("%1,%2|-|1011").arg(kUserB, kUserC));
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(tab(&page), QString("%1,%2|-|1011").arg(kUserB, kUserC));

    QTest::mouseClick(child<QAbstractButton>(&page, "applyPermissionToolButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(tab(&page), QString("%1,%2|-|1010").arg(kUserB, kUserC), kBound);
    std::vector<Params> sent = session_->requestsOf("ModifyImageAttribute");
    QCOMPARE(sent.back()["ImageId"], image.toStdString());
    QCOMPARE(sent.back()["OperationType"], std::string("remove"));
    // User A alone goes out: B and C were neither removed by the second press nor sent along.
    QCOMPARE(sent.back()["UserId.1"], std::string(kUserA));
    QCOMPARE(sent.back().count("UserId.2"), size_t(0));
    QVERIFY(awaitNoActivities());
}

void EC2ImagesViewTest::failedReadLeavesTheTabOff() {
    // An image of its own, since deregistering it at the peer would spoil a shared one for later
    // tests.
    const QString gone = registerDirect("gone", "korvan-images/gone.manifest.xml");
    QVERIFY(session_->awaitRecord(KorvanTableImages, KorvanAttrServiceId, gone));
    EC2ImagesView page(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, gone), kBound);
    // Still in the store, no longer at the peer: the read is refused (moto
    // answers 500 and logs its trace).
    session_->call("DeregisterImage", {{"ImageId", gone.toStdString()}});
    imageTree(&page)->setCurrentItem(imageRow(&page, gone));
    RecordingPresenter* presenter = session_->program().presenter();
    // The box is the sign that the read has failed; looking at the tab earlier would just find it
    // waiting for the list.
    QTRY_VERIFY_WITH_TIMEOUT(!presenter->boxes.isEmpty(), kBound);
    QCOMPARE(presenter->boxes.first().title, QString("Korvan"));
    QCoreApplication::processEvents();
    // No list: nothing to edit or apply.
    QCOMPARE(tab(&page), QString("|-|0000"));
    // Expected here, and cleanup fails on any box that is left.
    presenter->boxes.clear();
}

void EC2ImagesViewTest::foreignImagesAskNothing() {
    auto* requests = new OrderedRequests;
    PermissionRequests::setCurrent(std::unique_ptr<PermissionRequests>(requests));
    EC2ImagesView page(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, catalogue_), kBound);
    imageTree(&page)->setCurrentItem(imageRow(&page, catalogue_));
    // The service gives the launch permissions to the owner of an image, so for one of another
    // owner the page does not even ask.
    QVERIFY(requests->asked.empty());
    QCOMPARE(tab(&page), QString("|-|0000"));
    imageTree(&page)->setCurrentItem(imageRow(&page, webImage_));
    // The own image makes exactly one read, which shows that the silence before came from the
    // owner and not from the replaced requests.
    QCOMPARE(requests->asked.size(), size_t(1));
    QCOMPARE(requests->asked[0].image,
             recordId(KorvanTableImages, account(), KorvanAttrServiceId, webImage_));
}

void EC2ImagesViewTest::aRowTheFilterHidesOffersNothing() {
    // Without a key pair the run button would be off anyway, and its going off with the filter
    // would show nothing.
    session_->call("CreateKeyPair", {{"KeyName", "filtered"}});
    QVERIFY(session_->awaitRecord(KorvanTableKeyPairs, KorvanAttrName, "filtered"));
    EC2ImagesView page(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, dbImage_), kBound);
    imageTree(&page)->setCurrentItem(imageRow(&page, dbImage_));
    QTRY_COMPARE_WITH_TIMEOUT(tab(&page).right(4), QString("1010"), kBound);
    QVERIFY(enabled(&page, "removeImageToolButton"));
    QVERIFY(enabled(&page, "runInstanceToolButton"));

    // Hidden, the row stays selected in the tree, but nothing acts on it.
    child<QComboBox>(&page, "filterComboBox")->setCurrentIndex(2);
    // Entry 2 searches by id, and the id of web hides db, which stays the tree's current row.
    child<QLineEdit>(&page, "filterLineEdit")->setText(webImage_);
    QVERIFY(imageRow(&page, dbImage_)->isHidden());
    QVERIFY(!enabled(&page, "removeImageToolButton"));
    QVERIFY(!enabled(&page, "runInstanceToolButton"));
    QCOMPARE(tab(&page), QString("|-|0000"));
    const size_t deregistered = session_->requestsOf("DeregisterImage").size();
    // The slot is called directly because a disabled button would swallow a click; the command
    // itself must refuse a hidden row.
    QVERIFY(QMetaObject::invokeMethod(&page, "removeImage"));
    QCOMPARE(topLevelActivities(), size_t(0));
    QCOMPARE(session_->requestsOf("DeregisterImage").size(), deregistered);

    // Shown again, it is the selection again.
    child<QLineEdit>(&page, "filterLineEdit")->clear();
    QVERIFY(enabled(&page, "removeImageToolButton"));
    // The buttons for the image come back at once, while the tab has to read its list again and is
    // waited for.
    QTRY_COMPARE_WITH_TIMEOUT(tab(&page).right(4), QString("1010"), kBound);
    QVERIFY(awaitNoActivities());
}

void EC2ImagesViewTest::lateListsStayWithTheirImage() {
    auto* requests = new OrderedRequests;
    PermissionRequests::setCurrent(std::unique_ptr<PermissionRequests>(requests));
    EC2ImagesView page(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, webImage_) && imageRow(&page, dbImage_), kBound);
    KorvanTreeWidgetItem* web = imageRow(&page, webImage_);
    KorvanTreeWidgetItem* db = imageRow(&page, dbImage_);
    QTreeWidget* tree = imageTree(&page);
    // A reference to the list itself, so its size grows as the page asks. The indexes below follow
    // one long story: web is read as 0, 2, 3, 6 and 10 and changed as 4 and 7, while db is read as
    // 1, 5, 8, 9 and 11.
    const std::vector<Asked>& asked = requests->asked;

    // A read of the image selected before answers after the next one began.
    tree->setCurrentItem(web);
    tree->setCurrentItem(db);
    QCOMPARE(asked.size(), size_t(2));
    QVERIFY(asked[0].token != asked[1].token);
    // Moving to db cancels the read of web, but its list is delivered all the same, as an answer
    // already on its way would be.
    QVERIFY(requests->cancelled.count(asked[0].token));
    OrderedRequests::answer(asked[0], {kUserA});
    QCOMPARE(tab(&page), QString("|-|0000"));
    OrderedRequests::answer(asked[1], {kUserB});
    QCOMPARE(tab(&page), QString("%1|-|1010").arg(kUserB));

    // Edits of one image never reach another: after the selection moved,
    // its list arriving again is not taken and Apply sends nothing.
    addUser(&page, kUserA);
    QCOMPARE(tab(&page), QString("%1,%2|-|1011").arg(kUserB, kUserA));
    tree->setCurrentItem(web);
    QCOMPARE(asked.size(), size_t(3));
    // This token was good a moment ago for db. With web selected its second arrival must fill
    // nothing.
    OrderedRequests::answer(asked[1], {kUserB});
    QCOMPARE(tab(&page), QString("|-|0000"));
    // Called directly, as the button is off: with no list loaded there is nothing to send, so the
    // number of requests stays 3.
    QVERIFY(QMetaObject::invokeMethod(&page, "saveImagePermission"));
    QCOMPARE(asked.size(), size_t(3));
    // The list that arrived now does not count as an edit; the tab waits no
    // more after the empty Apply either.
    OrderedRequests::answer(asked[2], {"all"});
    QCOMPARE(tab(&page), QString("|-|0000"));
    // Selecting the same row again does nothing in a tree, so the selection is taken away first.
    // That starts a fresh read, number 3.
    tree->clearSelection();
    tree->setCurrentItem(web);
    OrderedRequests::answer(asked[3], {"all"});
    QCOMPARE(tab(&page), QString("|public|1010"));

    // The same user twice gives two rows, and both go.
    addUser(&page, kUserA);
    addUser(&page, kUserA);
    click(&page, "applyPermissionToolButton");
    QCOMPARE(asked.size(), size_t(5));
    QVERIFY(asked[4].set);
    QCOMPARE(asked[4].image, web->recordId);
    // The page hands over the full list it wants, doubles included: twice user A, and "all" from
    // the list just read.
    QCOMPARE(asked[4].entries, QStringList({kUserA, kUserA, "all"}));
    QCOMPARE(tab(&page), QString("|-|0000"));

    // Moving on cancels reads, never the change: and its list, read after
    // the change, shows under no other image.
    tree->setCurrentItem(db);
    QCOMPARE(asked.size(), size_t(6));
    QVERIFY(!requests->cancelled.count(asked[4].token));
    // The list of web's change arrives while db is selected and its read, number 5, is still open,
    // so the tab must stay empty.
    OrderedRequests::answer(asked[4], {kUserA, "all"});
    QCOMPARE(tab(&page), QString("|-|0000"));
    OrderedRequests::answer(asked[5], {});
    QCOMPARE(tab(&page), QString("|-|1010"));

    // Back on the image while its change runs: no read that could overtake
    // the change; the change's own list fills the tab.
    requests->finish(asked[4].token);
    // The change was ended just above, so web is read again. An empty list gives an unedited tab
    // to start the next step from.
    tree->setCurrentItem(web);
    QCOMPARE(asked.size(), size_t(7));
    OrderedRequests::answer(asked[6], {});
    click(&page, "publicImageCheckBox");
    click(&page, "applyPermissionToolButton");
    QCOMPARE(asked.size(), size_t(8));
    QCOMPARE(asked[7].entries, QStringList({"all"}));
    tree->setCurrentItem(db);
    tree->setCurrentItem(web);
    // Going to db and back would normally make two reads. Web's is left out while change 7 runs,
    // since it could bring the list from before the change.
    QCOMPARE(asked.size(), size_t(9)); // the read of db only
    QCOMPARE(asked[8].image, db->recordId);
    QCOMPARE(tab(&page), QString("|-|0000"));
    // The change's own list fills the tab in place of the read that was left out.
    OrderedRequests::answer(asked[7], {"all"});
    QCOMPARE(tab(&page), QString("|public|1010"));
    // Once it has ended, a selection reads again.
    requests->finish(asked[7].token);
    tree->setCurrentItem(db);
    tree->setCurrentItem(web);
    // Two more than the 9 before: db as number 9 and web as number 10, now that no change is
    // running.
    QCOMPARE(asked.size(), size_t(11));
    QVERIFY(!asked[10].set);

    // Without a selection a list on its way is not taken, and Apply sends
    // nothing but still empties the tab.
    tree->clearSelection();
    OrderedRequests::answer(asked[10], {kUserB});
    QCOMPARE(tab(&page), QString("|-|0000"));
    QVERIFY(QMetaObject::invokeMethod(&page, "saveImagePermission"));
    QCOMPARE(asked.size(), size_t(11));

    // A user typed while the selection moved belongs to no list.
    tree->setCurrentItem(db);
    OrderedRequests::answer(asked[11], {});
    QCOMPARE(tab(&page), QString("|-|1010"));
    // While the dialog is open the selection moves from db to web, and then the user is confirmed.
    // Adding it would put a name typed for db into web's list.
    whenModal([tree, web](QDialog* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("userLineEdit"), kUserA);
        tree->setCurrentItem(web);
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    click(&page, "addUsertoolButton");
    QCOMPARE(tab(&page), QString("|-|0000"));
    // The read of web that began inside the dialog. Its empty list shows that user A was dropped
    // and not kept for later.
    OrderedRequests::answer(asked.back(), {});
    QCOMPARE(tab(&page), QString("|-|1010"));
}

void EC2ImagesViewTest::theFilterFollowsChangedRows() {
    EC2ImagesView page(nullptr, account());
    QTRY_VERIFY_WITH_TIMEOUT(
        imageRow(&page, dbImage_) && imageRow(&page, webImage_) && !page.addingRows(), kBound);
    // Mine and public together leave web: db is the account's own but private, and the rest belong
    // to others.
    click(&page, "myImagesCheckBox");
    click(&page, "publicCheckBox");
    const std::set<QString> ownPublic{webImage_};
    QCOMPARE(shownIds(&page), ownPublic);
    // The same catalogue again: the same rows shown.
    QMetaObject::invokeMethod(&page, "refreshImagesList", Q_ARG(uint, account()));
    QCOMPARE(shownIds(&page), ownPublic);

    // Only the public column of a row changes: the filter still sees it.
    setPublicDirect(dbImage_, true);
    korvan_refresh_records(KorvanTableImages, account(), nullptr);
    const std::set<QString> both{webImage_, dbImage_};
    // The listing changes column 6 of db from NO to YES without adding a row. The filter has to
    // run again for that, or db would stay hidden.
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(&page), both, kBound);
    // Private again for the tests that follow, and the filter must hide the row once more.
    setPublicDirect(dbImage_, false);
    korvan_refresh_records(KorvanTableImages, account(), nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(shownIds(&page), ownPublic, kBound);
}

void EC2ImagesViewTest::aRefreshDuringTheBuildEndsWithItsRows() {
    // Two rows a turn: the catalogue takes many turns.
    EC2ImagesView::setRowsPerTurn(2);
    // What the filter should show at the end. It is kept up to date below as images go and come.
    QMap<uint32_t, QString> extra; // record id, image id
    for (int i = 0; i < 6; ++i) {
        const QString imageId = QString("ami-build%1").arg(i);
        const uint32_t id = insertImage(account(), imageId);
        QVERIFY(id);
        extra.insert(id, imageId);
    }
    // A list of its own, so that the iterators into it stay good while entries are removed from
    // the map.
    const QList<uint32_t> extraIds = extra.keys();
    EC2ImagesView page(nullptr, account());
    auto hasRow = [&page](uint32_t id) { return rowIds(&page).count(id) > 0; };
    // Turn by turn up to the first turn that gives one of the extra images
    // a row: a turn adds two, so others are still to come.
    for (int turn = 0; turn < 10000 && page.addingRows() &&
                       std::none_of(extraIds.begin(), extraIds.end(), hasRow);
         ++turn)
        QCoreApplication::processEvents();
    // If the build had already ended, the refresh below would not fall into the middle of it and
    // the test would prove nothing.
    QVERIFY(page.addingRows());
    // With two rows a turn at most two of the six images have a row when the loop stops, so there
    // is one of each kind.
    const auto withRow = std::find_if(extraIds.begin(), extraIds.end(), hasRow);
    const auto withoutRow = std::find_if_not(extraIds.begin(), extraIds.end(), hasRow);
    QVERIFY(withRow != extraIds.end() && withoutRow != extraIds.end());
    // The filter changes, one image of each kind goes and a new one comes.
    child<QLineEdit>(&page, "filterLineEdit")->setText("catalogue/ami-build");
    const uint32_t goneRow = *withRow, goneRecord = *withoutRow;
    // Two different cases: the first image has a row that must be taken away, while the second is
    // still waiting for a row that must not be made.
    QCOMPARE(store_delete(KorvanTableImages, goneRow, nullptr), 0);
    QCOMPARE(store_delete(KorvanTableImages, goneRecord, nullptr), 0);
    extra.remove(goneRow);
    extra.remove(goneRecord);
    const uint32_t added = insertImage(account(), "ami-build-added");
    QVERIFY(added);
    extra.insert(added, "ami-build-added");
    // The records were changed straight in the store, so the slot for a finished listing is called
    // by hand.
    QVERIFY(QMetaObject::invokeMethod(&page, "refreshImagesList", Q_ARG(uint, account())));
    QVERIFY(page.addingRows());

    QTRY_VERIFY_WITH_TIMEOUT(!page.addingRows(), kBound);
    const std::multiset<uint> rows = rowIds(&page);
    // Equal multisets: no stored image lacks a row, none has two, and no row is left of a deleted
    // one.
    QCOMPARE(rows, storedIds(account()));
    QCOMPARE(rows.count(goneRow) + rows.count(goneRecord), size_t(0));
    QCOMPARE(rows.count(added), size_t(1));
    // Sorted by id as ever, and the rows of later turns filtered too.
    QTreeWidget* tree = imageTree(&page);
    // Compares each row with the one above it, so rows added in later turns must have been put in
    // their sorted place and not at the end.
    for (int i = 1; i < tree->topLevelItemCount(); ++i)
        QVERIFY(!(tree->topLevelItem(i)->text(0) < tree->topLevelItem(i - 1)->text(0)));
    const QStringList shown = extra.values();
    // Six images less two, plus the added one, make five. The text typed during the build matches
    // their locations, which begin with "catalogue/ami-build".
    QCOMPARE(shownIds(&page), std::set<QString>(shown.begin(), shown.end()));

    // Taken out again, as the peer does not know these images and later tests use the same store.
    for (uint32_t id : extra.keys())
        store_delete(KorvanTableImages, id, nullptr);
}

// The page of a second account ("Spare", with the same keys), whose account
// is removed while a command's real dialog is open; the dialog answered
// afterwards.
void EC2ImagesViewTest::aDialogAnsweredAfterItsAccountWentDoesNothing_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("Register, a manifest, OK") << "registerImageToolButton";
    QTest::newRow("Run Instance, OK") << "runInstanceToolButton";
}

void EC2ImagesViewTest::aDialogAnsweredAfterItsAccountWentDoesNothing() {
    QFETCH(QString, command);
    // The key pair is needed for Run Instance to come on at all; registering does not ask for one.
    if (command == "runInstanceToolButton")
        session_->call("CreateKeyPair", {{"KeyName", "spare"}});
    const uint spare = removed_account::addAccount("Spare");
    EC2ImagesView page(nullptr, spare);
    page.resize(900, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    QTreeWidget* tree = imageTree(&page);
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, runImage_) && !page.addingRows(), kBound);
    KorvanTreeWidgetItem* row = imageRow(&page, runImage_);
    tree->scrollToItem(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(row).center());
    QVERIFY(row->isSelected());
    // Run Instance needs the account's key pairs, zones and groups listed.
    QElapsedTimer waited;
    waited.start();
    // Waits for the command's button. While it is off the tables are asked for again, but just
    // when nothing is running, so that requests do not pile up. With Register the button is on
    // from the start and the loop is skipped.
    while (!child<QAbstractButton>(&page, qPrintable(command))->isEnabled() &&
           waited.elapsed() < kBound) {
        if (topLevelActivities() == 0) {
            for (int table : {KorvanTableKeyPairs, KorvanTableZones, KorvanTableGroups})
                korvan_refresh_records(table, spare, nullptr);
        }
        QTest::qWait(50);
    }
    QVERIFY(child<QAbstractButton>(&page, qPrintable(command))->isEnabled());
    QVERIFY(storage_pages::awaitNoActivities());
    RecordingPresenter* presenter = session_->program().presenter();
    // Both counts are taken after all activity has ended, so what is sent later can only come from
    // the answered dialog.
    const size_t registered = session_->requestsOf("RegisterImage").size();
    const size_t run = session_->requestsOf("RunInstances").size();
    bool stayedOpen = false;
    std::shared_ptr<bool> answered =
        removed_account::whileModal(spare, [&stayedOpen](QDialog* dialog) {
            // Of the two dialogs just the register one has this box, so its presence tells which
            // fields to fill in before OK is pressed.
            if (auto* buckets = dialog->findChild<QComboBox*>("bucketComboBox")) {
                buckets->setEditText("korvan-images");
                QTest::keyClicks(dialog->findChild<QLineEdit*>("prefixLineEdit"),
                                 "late/image.manifest.xml");
            }
            QTest::mouseClick(dialog->findChild<QPushButton*>("okPushButton"), Qt::LeftButton);
            // A launch refused at once keeps its dialog open for another try.
            stayedOpen = dialog->isVisible();
            // A dialog left open would keep the click below from returning, so it is closed here
            // and reported through stayedOpen.
            if (stayedOpen)
                dialog->reject();
        });
    QTest::mouseClick(child<QAbstractButton>(&page, qPrintable(command)), Qt::LeftButton);
    // Shows that the dialog really opened and was answered. Without it the checks below would also
    // pass if the command had done nothing.
    QVERIFY(*answered);
    QVERIFY(!stayedOpen);
    QVERIFY(storage_pages::awaitNoActivities());
    const QStringList warnings = removed_account::warningsShown(presenter);
    presenter->boxes.clear(); // the test's own
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(" | ")));
    // The account is gone, so neither command may send a request, and the warnings checked above
    // show that none was tried and complained about.
    QCOMPARE(session_->requestsOf("RegisterImage").size(), registered);
    QCOMPARE(session_->requestsOf("RunInstances").size(), run);
}

// Clicks on the headers as the user makes them, over images that share
// owners, states and kinds: the rows end in the order the rows' rules
// give, and the selected image stays selected and current, its tab as it was.
void EC2ImagesViewTest::headerClicksSortByTheRowsRules() {
    EC2ImagesView page(nullptr, account());
    page.resize(1000, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY_WITH_TIMEOUT(imageRow(&page, catalogue_) && !page.addingRows(), kBound);
    QTreeWidget* tree = imageTree(&page);
    // Enough rows for several to share a value in a column, where the order among equals is what
    // can go wrong.
    QVERIFY(tree->topLevelItemCount() > 10);
    KorvanTreeWidgetItem* chosen = imageRow(&page, catalogue_);
    tree->setCurrentItem(chosen);
    const QString tabBefore = tab(&page);
    // Counts selection changes from here on. A sort that dropped and restored the selection would
    // be counted even if it ended on the same row.
    QSignalSpy selection(tree, &QTreeWidget::itemSelectionChanged);

    // The doubled 1 and 0 click the same header twice, which turns the order around, so both
    // directions are checked for these columns.
    for (int section : {1, 1, 2, 3, 5, 6, 7, 0, 0}) {
        // The order before the click goes into the expected result. The lists hold the items
        // themselves, so even rows with equal texts are told apart.
        const QList<QTreeWidgetItem*> before = sorted_rows::rowsOf(tree);
        sorted_rows::clickHeader(tree, section);
        QCOMPARE(tree->sortColumn(), section);
        const Qt::SortOrder order = tree->header()->sortIndicatorOrder();
        QVERIFY2(sorted_rows::rowsOf(tree) == sorted_rows::sortedByRules(before, section, order),
                 qPrintable(QString("column %1, order %2").arg(section).arg(int(order))));
        QCOMPARE(tree->currentItem(), chosen);
        QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>({chosen}));
    }
    // No change of selection means that the page had no cause to read permissions again or to
    // empty the tab.
    QCOMPARE(selection.count(), 0);
    QCOMPARE(tab(&page), tabBefore);
}

QTEST_MAIN(EC2ImagesViewTest)
#include "ec2_images_view_test.moc"
