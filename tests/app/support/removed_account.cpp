/*
 * Lets a test remove an account while the program sits in a modal loop. Opening a dialog or menu
 * can block the caller, so whileModal() and chooseFromMenu() do their work from a repeating timer
 * that the nested event loop drives; whileModal() therefore has to be called before the action
 * that opens the dialog. warningsShown() comes last: it sends markers of its own through the
 * message queues to learn when everything queued before them has come out.
 */
#include "removed_account.h"

#include "program_session.h"
#include "recording_presenter.h"

#include "peers/moto_peer.h"

#include "account_manager.h"
#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "message_center.h"

#include "korvan.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace removed_account {

namespace {

constexpr int kBound = 20000; // ms
constexpr int kPoll = 10;     // ms

// Looks through all main windows, so an account counts as gone only when none of them has a
// top-level node with its id.
bool nodeShown(unsigned int account) {
    for (QWidget* window : ProgramSession::windows()) {
        QTreeWidget* tree = ProgramSession::tree(window);
        for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) {
            auto* node = static_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
            if (node->recordId == account)
                return true;
        }
    }
    return false;
}

// Runs step on a timer until it returns true.
void poll(std::function<bool()> step) {
    // The timer has no parent: it lives until step returns true. deleteLater is used because it is
    // freed from within its own signal.
    auto* timer = new QTimer;
    timer->setInterval(kPoll);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        if (!step())
            return;
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

} // namespace

unsigned int addAccount(const QString& name) {
    AccountManager* accounts = AccountManager::instance();
    const unsigned int account = accounts->createDefaultAccount();
    accounts->updateAccount(account, name, QString::fromLatin1(korvan::test::kTestAccessKeyId),
                            QString::fromLatin1(korvan::test::kTestSecretAccessKey), 1);
    return account;
}

std::shared_ptr<bool> whileModal(unsigned int account, std::function<void(QDialog*)> answer) {
    auto answered = std::make_shared<bool>(false);
    // Captured by value and changed in the mutable lambda. The copy that the timer keeps carries
    // it from tick to tick, so the account is removed once although the lambda runs many times.
    bool removed = false;
    poll([account, answer, removed, answered]() mutable {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return false;
        if (!removed) {
            AccountManager::instance()->removeAccount(account);
            removed = true;
        }
        // The nodes go when the removal's notification is dispatched, which may take further
        // ticks; the dialog stays open and unanswered until then.
        if (nodeShown(account))
            return false;
        *answered = true;
        answer(dialog);
        return true;
    });
    return answered;
}

void answerBox(QDialog* box, bool yes) {
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    if (!messageBox)
        qFatal("not a message box: %s", box->metaObject()->className());
    // The box must have the standard button asked for, since button() returns null for one it
    // lacks.
    messageBox->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
}

void chooseFromMenu(QTreeWidget* tree, const QPoint& pos, const QString& entry) {
    // Set up before the event is sent below, because a menu run in its own loop keeps sendEvent
    // from returning until it has closed.
    poll([entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return false;
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return true;
            }
        }
        // Ends the test process: with the menu left open, the caller would stay blocked. The
        // return only completes the lambda.
        qFatal("no entry %s", qPrintable(entry));
        return true;
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(tree->viewport(), &event);
}

QStringList warningsShown(RecordingPresenter* presenter) {
    MessageCenter* center = MessageCenter::instance();
    // Notifications go out in the order they were queued, a few per tick:
    // one of the test's own (a zone list of no account, which no view
    // reads) comes after those queued before it.
    static int marker = 0;
    bool notified = false;
    // The marker's address identifies the test's own notification, whatever other zone list
    // changes pass by in the meantime.
    const QMetaObject::Connection seen = QObject::connect(
        center, &MessageCenter::zoneListChanged,
        [&notified](unsigned int, void* userdata) { notified = notified || userdata == &marker; });
    center->postEvent(KorvanNotifyZoneListChanged, 0, &marker);
    const bool drained = QTest::qWaitFor([&notified] { return notified; }, kBound);
    // The slot refers to a local variable, so it must be disconnected on both the good and the
    // failed path.
    QObject::disconnect(seen);
    // The reason is returned as if it were a warning, so a test comparing the list with the
    // expected texts fails and prints it.
    if (!drained)
        return {QStringLiteral("the test's own notification never came")};
    // Boxes are shown in the order they were queued: one of the test's own
    // comes after every failure queued before it.
    const QString last = QStringLiteral("(every box queued before this one was shown)");
    center->postError(last.toUtf8().constData(), 0, nullptr);
    const auto shown = [presenter, &last] {
        for (const RecordedBox& box : presenter->boxes) {
            // Compared by its beginning, so a box that adds more after the posted text still
            // matches.
            if (box.text.startsWith(last))
                return true;
        }
        return false;
    };
    if (!QTest::qWaitFor(shown, kBound))
        return {QStringLiteral("the test's own box was never shown")};
    QStringList warnings;
    // Starts at the first recorded box, so warnings shown before this call are included.
    for (const RecordedBox& box : presenter->boxes) {
        if (box.text.startsWith(last))
            break;
        if (!box.question)
            warnings << box.text;
    }
    return warnings;
}

} // namespace removed_account
