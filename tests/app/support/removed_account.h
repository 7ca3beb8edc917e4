// An account removed while one of its pages has a modal dialog or box open,
// as a user removes it (through AccountManager, as the account page does),
// the second account that stays, and what the program showed afterwards.
#ifndef KORVAN_TESTS_REMOVED_ACCOUNT_H
#define KORVAN_TESTS_REMOVED_ACCOUNT_H

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDialog;
class QTreeWidget;
class RecordingPresenter;

namespace removed_account {

// Adds an account of that name with the test peers' keys (it sees what the
// other accounts with those keys see); its record id.
unsigned int addAccount(const QString& name);

// Once the next modal dialog or box is shown: removes the account, waits
// until the main windows have dropped its node (the removal's notification
// was dispatched), then answers the dialog with answer. The flag turns true
// once it was answered.
std::shared_ptr<bool> whileModal(unsigned int account, std::function<void(QDialog*)> answer);
// Clicks the Yes (or No) button of a message box.
void answerBox(QDialog* box, bool yes);

// Opens the tree's context menu at pos (viewport coordinates) as a right
// click does and clicks the entry with that text once the menu shows;
// returns once the menu and what its entry opened have closed.
void chooseFromMenu(QTreeWidget* tree, const QPoint& pos, const QString& entry);

// Waits (bounded) until every box queued so far has been shown, and
// returns the texts of the warnings among them (questions left out).
QStringList warningsShown(RecordingPresenter* presenter);

} // namespace removed_account

#endif
