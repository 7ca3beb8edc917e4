// What a command looks at again once its question or dialog returned: the
// account, the account's records, the page's rows and state, read parents
// first; real modal boxes, choosers and dialogs answered from a timer while
// the targets go.
#include "asked_targets.h"

#include "korvan_tree_widget_item.h"
#include "message_presenter.h"

#include "korvan.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Drives AskedTargets against an in-memory store and a real tree widget, to pin when a command may
// still act after its question has returned. Each test starts with an empty store and tree;
// volumeAsked fills both and registers one record and one row, so a test can take one thing away
// and look at the answer. stillThere is asked directly at first, then through confirm, accepted
// and chooseFile, which block until their box or dialog closes. The reply therefore has to be
// arranged with whenModal before the blocking call is made.
constexpr uint kAccount = 3;
constexpr uint kVolume = 11;
constexpr uint kBucket = 12;

// A store as the test decides: (table, parent, id) triples, and every look
// the helper took.
struct FakeStore {
    QSet<QString> held;
    QStringList looks;

    // Joins the triple as text, so volume 11 of account 3 ends in "/3/11". The slashes keep parent
    // 1, id 12 apart from parent 11, id 2.
    static QString key(int table, uint parent, uint id) {
        return QStringLiteral("%1/%2/%3").arg(table).arg(parent).arg(id);
    }
    void put(int table, uint parent, uint id) { held.insert(key(table, parent, id)); }
    void take(int table, uint parent, uint id) { held.remove(key(table, parent, id)); }
    // Notes the look before answering, misses included, so a test can compare both which records
    // were asked about and in which order.
    bool holds(int table, uint parent, uint id) {
        looks << key(table, parent, id);
        return held.contains(key(table, parent, id));
    }
};

// Runs answer on the modal widget once one is shown.
void whenModal(std::function<void(QWidget*)> answer) {
    // Has no parent, because it must outlive this function; it polls until a visible modal widget
    // turns up and then disposes of itself.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before the answer runs: if the answer spins the event loop, another tick would
        // call it a second time. It uses deleteLater because the timer is still emitting its
        // signal here.
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start(10);
}

} // namespace

class AskedTargetsTest : public QObject {
    Q_OBJECT

  private:
    FakeStore store_;
    std::unique_ptr<QTreeWidget> tree_;

    // The look reads store_ through this at call time, so a record taken away after the targets
    // were built is missed by the next stillThere.
    AskedTargets asked() {
        return AskedTargets(kAccount, [this](int table, uint parent, uint id) {
            return store_.holds(table, parent, id);
        });
    }
    // The tree owns the row. Only recordId ties it to a record, and the store is left alone, so a
    // test can take away either one without the other.
    KorvanTreeWidgetItem* addRow(uint id) {
        auto* row = new KorvanTreeWidgetItem(KorvanItemVolume);
        row->recordId = id;
        tree_->addTopLevelItem(row);
        return row;
    }
    // The volume, its row and its account, all there.
    AskedTargets volumeAsked() {
        store_.put(KorvanTableAccounts, 0, kAccount);
        store_.put(KorvanTableVolumes, kAccount, kVolume);
        addRow(kVolume);
        AskedTargets targets = asked();
        // No parent is passed: the record is looked up under the account given to the constructor,
        // as the keys expected in theAccountIsLookedAtFirst show.
        targets.addRecord(KorvanTableVolumes, kVolume);
        targets.addRow(tree_.get(), kVolume);
        return targets;
    }

  private slots:
    void init() {
        store_ = FakeStore{};
        tree_ = std::make_unique<QTreeWidget>();
    }
    // A test may already have reset the tree to play its loss; a second reset does nothing.
    void cleanup() { tree_.reset(); }

    void whatWentEndsTheCommand_data() {
        QTest::addColumn<QString>("gone");
        QTest::newRow("nothing") << QString();
        QTest::newRow("the account") << "account";
        QTest::newRow("the record") << "record";
        QTest::newRow("the row") << "row";
        QTest::newRow("the page's state") << "state";
    }
    void whatWentEndsTheCommand() {
        QFETCH(QString, gone);
        bool stateHolds = true;
        AskedTargets targets = volumeAsked();
        // Captured by reference, so a flip made after the condition was registered is what
        // stillThere sees.
        targets.require([&stateHolds] { return stateHolds; });
        if (gone == "account")
            store_.take(KorvanTableAccounts, 0, kAccount);
        else if (gone == "record")
            store_.take(KorvanTableVolumes, kAccount, kVolume);
        else if (gone == "row")
            delete tree_->topLevelItem(0);
        else if (gone == "state")
            stateHolds = false;
        // Just the row with an empty gone expects true; losing a single one of the four is enough
        // for false.
        QCOMPARE(targets.stillThere(), gone.isEmpty());
    }

    // A table under an account that is gone is never read: the library
    // would start its listing, or report the missing parent in a box.
    void theAccountIsLookedAtFirst() {
        store_.put(KorvanTableAccounts, 0, kAccount);
        store_.put(KorvanTableBuckets, kAccount, kBucket);
        AskedTargets targets = asked();
        targets.addRecord(KorvanTableBuckets, kBucket);
        QVERIFY(targets.stillThere());
        QCOMPARE(store_.looks,
                 QStringList({FakeStore::key(KorvanTableAccounts, 0, kAccount),
                              FakeStore::key(KorvanTableBuckets, kAccount, kBucket)}));
        store_.looks.clear();
        store_.take(KorvanTableAccounts, 0, kAccount);
        QVERIFY(!targets.stillThere());
        // The bucket is still in the store, yet its key must be missing from the looks: the
        // missing account ends the check first.
        QCOMPARE(store_.looks, QStringList({FakeStore::key(KorvanTableAccounts, 0, kAccount)}));
        // Nor when the page's own state or rows already tell.
        store_.looks.clear();
        // The account is still missing, so a false answer alone would show nothing new. The empty
        // list of looks is the proof that the condition is asked before the store.
        targets.require([] { return false; });
        QVERIFY(!targets.stillThere());
        QVERIFY(store_.looks.isEmpty());
    }

    void noAccountIsNeverThere() {
        // A record with id 0 is put into the store on purpose, so the false answer comes from the
        // id itself and not from a failed look.
        store_.put(KorvanTableAccounts, 0, 0);
        AskedTargets targets(
            0, [this](int table, uint parent, uint id) { return store_.holds(table, parent, id); });
        QVERIFY(!targets.stillThere());
    }

    void aRowOfTheSameIdElsewhereIsNotTheRow() {
        AskedTargets targets = volumeAsked();
        QTreeWidget other;
        auto* row = new KorvanTreeWidgetItem(KorvanItemVolume);
        row->recordId = kVolume;
        other.addTopLevelItem(row);
        // The volume's record stays in the store, so the answer hangs on the row alone, and the
        // equal id in the other tree must not stand in for it.
        delete tree_->topLevelItem(0);
        QVERIFY(!targets.stillThere());
        // A tree that is gone holds no row either.
        addRow(kVolume);
        // A new row with the same id satisfies the old targets: they find the row by tree and id,
        // not by the pointer of the deleted item.
        QVERIFY(targets.stillThere());
        tree_.reset();
        QVERIFY(!targets.stillThere());
    }

    // The real box: Yes counts only while the volume is still there when it
    // closes; No never does.
    void aQuestionAnsweredAfterTheTargetsWent_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("takeAway");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("Yes") << true << false << true;
        QTest::newRow("No") << false << false << false;
        QTest::newRow("Yes, the volume gone") << true << true << false;
    }
    void aQuestionAnsweredAfterTheTargetsWent() {
        QFETCH(bool, yes);
        QFETCH(bool, takeAway);
        QFETCH(bool, confirmed);
        MessagePresenter::setCurrent(nullptr);
        AskedTargets targets = volumeAsked();
        QWidget page;
        page.show();
        bool answered = false;
        // Capturing by reference works because confirm returns only after the box has closed,
        // while these locals are still alive.
        whenModal([&](QWidget* modal) {
            if (takeAway)
                store_.take(KorvanTableVolumes, kAccount, kVolume);
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            // Set last, so the check after confirm shows that the button was really clicked and
            // the result is not that of a box nobody answered.
            answered = true;
        });
        QCOMPARE(targets.confirm(Prompt{&page, QMessageBox::NoIcon, QString(), "Sure?"}),
                 confirmed);
        QVERIFY(answered);
    }

    void aDialogAcceptedAfterTheRowWent() {
        AskedTargets targets = volumeAsked();
        QDialog dialog;
        whenModal([this](QWidget* modal) {
            // The row goes while the dialog is open and before accept, so the targets held when
            // the question was asked but no longer when it returned.
            delete tree_->topLevelItem(0);
            static_cast<QDialog*>(modal)->accept();
        });
        QVERIFY(!targets.accepted(dialog));
        // Accepted with everything there.
        addRow(kVolume);
        whenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
        QVERIFY(targets.accepted(dialog));
        // Everything is still there this time, so the false result comes from the rejection alone.
        whenModal([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
        QVERIFY(!targets.accepted(dialog));
    }

    void aDirectoryChosenAfterTheAccountWent() {
        MessagePresenter::setCurrent(nullptr);
        AskedTargets targets = volumeAsked();
        QTemporaryDir into;
        QWidget page;
        page.show();
        const FileChoice choice{&page, FileChoice::Directory, QString(), into.path(), QString()};
        // removeAccount and store are copied into the answer, as choose has returned by the time
        // the timer fires; into belongs to the test function and can be held by reference.
        const auto choose = [&into](bool removeAccount, FakeStore* store) {
            whenModal([&into, removeAccount, store](QWidget* modal) {
                if (removeAccount)
                    store->take(KorvanTableAccounts, 0, kAccount);
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                QVERIFY(dialog);
                dialog->selectFile(into.path());
                // Called through QDialog, where accept is public; QFileDialog declares its own
                // accept as protected.
                static_cast<QDialog*>(dialog)->accept();
            });
        };
        choose(false, &store_);
        // Compared as QDir, so two spellings of the same directory, such as one with a trailing
        // slash, count as equal.
        QCOMPARE(QDir(targets.chooseFile(choice)), QDir(into.path()));
        choose(true, &store_);
        // The same directory was chosen and accepted, but with the account gone the caller gets an
        // empty path, which it can treat like a cancelled chooser.
        QCOMPARE(targets.chooseFile(choice), QString());
    }
};

QTEST_MAIN(AskedTargetsTest)
#include "asked_targets_test.moc"
