/*
 * Edits the grants of a bucket or a set of objects as a table of check boxes. New targets empty
 * the table and start a reading under a token from requests_; answers come as MessageCenter
 * signals and count only while their token is awaited. A complete answer opens editing, and
 * saveAcp turns the rows back into items and closes editing until a new answer arrives. shown_ and
 * complete_ tie the table to the answer that filled it. Saves of objects are also polled by a
 * timer until their activities end.
 */
#include "acp_widget.h"

#include "acp_add_group_dialog.h"
#include "acp_add_user_dialog.h"
#include "acp_requests.h"
#include "acp_table_widget_item.h"
#include "message_center.h"
#include "message_presenter.h"
#include "row_removal.h"
#include "ui_AcpWidget.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QSettings>

#include <vector>

namespace {

const char* const kBucketAclGroup = "BucketACL";
constexpr int kPermissionColumnWidth = 80;
constexpr int kCannedPolicyCount = 4; // the entries of aclComboBox, as KorvanCannedACL
constexpr int kSaveWatchInterval = 100; // ms

// A cell without a check box, null included, counts as not granted.
int permissionState(const QWidget* cell) {
    const auto* box = qobject_cast<const QCheckBox*>(cell);
    if (!box)
        return KorvanPermissionNo;
    switch (box->checkState()) {
    case Qt::Checked:
        return KorvanPermissionYes;
    case Qt::PartiallyChecked:
        return KorvanPermissionMixed;
    default:
        return KorvanPermissionNo;
    }
}

} // namespace

// The two lambdas ask for AcpRequests::current() at each call, so calls replaced after the panel
// was built are used here too.
AcpWidget::AcpWidget(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui_AcpWidgetClass>()),
      requests_(
          nullptr, [](const void* userdata) { return AcpRequests::current().running(userdata); },
          [](const RequestTokens& tokens) { AcpRequests::current().cancel(tokens); }) {
    ui_->setupUi(this);
    userIcon_ = QIcon(QStringLiteral(":/resources/acpuser.png"));
    groupIcon_ = QIcon(QStringLiteral(":/resources/acpgroup.png"));

    QTableWidget* table = ui_->tableWidget;
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 4; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, kPermissionColumnWidth);
    }
    header->setHighlightSections(false);
    table->setEnabled(false);
    ui_->aclLabel->hide();
    ui_->aclComboBox->hide();
    // A wheel turned over the list while it has no focus would silently
    // change the policy of every later upload.
    ui_->aclComboBox->setFocusPolicy(Qt::StrongFocus);
    ui_->aclComboBox->installEventFilter(this);

    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::bucketACLList, this, &AcpWidget::bucketACLList);
    connect(center, &MessageCenter::objectsACLList, this, &AcpWidget::objectsACLList);
    connect(center, &MessageCenter::bucketACPOwner, this, &AcpWidget::bucketACPOwner);
    connect(ui_->removeToolButton, &QToolButton::clicked, this, &AcpWidget::removeSelectedItem);
    connect(ui_->addUserACPToolButton, &QToolButton::clicked, this, &AcpWidget::addUserAcp);
    connect(ui_->addGroupAcpToolButton, &QToolButton::clicked, this, &AcpWidget::addGroupAcp);
    connect(ui_->applyPushButton, &QToolButton::clicked, this, &AcpWidget::saveAcp);
    connect(table, &QTableWidget::itemSelectionChanged, this, &AcpWidget::selectionChanged);
    connect(ui_->aclComboBox, &QComboBox::currentIndexChanged, this, &AcpWidget::saveBucketACL);
    connect(&requests_, &PanelRequests::changeEnded, this, &AcpWidget::saveEnded);
    connect(center, &MessageCenter::errorOccured, this, &AcpWidget::saveFailed);
    saveWatch_.setInterval(kSaveWatchInterval);
    connect(&saveWatch_, &QTimer::timeout, this, &AcpWidget::watchSaves);
}

AcpWidget::~AcpWidget() {
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
    // The table's boxes must not report changes to a half-destroyed panel.
    disconnect(ui_->tableWidget, nullptr, this, nullptr);
    // Clearing the rows can change the selection, which is why the table was disconnected first.
    ui_->tableWidget->setRowCount(0);
}

// Only stores the mode. It must be set before setBucket or setTargets, which choose the reading
// call by it and show the policy list in bucket mode only.
void AcpWidget::setMode(int mode) {
    mode_ = mode;
}

// The name is stored first because setTargets looks up the bucket's policy under it.
void AcpWidget::setBucket(QVector<uint>* ids, const QString& bucketName) {
    bucketName_ = bucketName;
    setTargets(ids);
}

void AcpWidget::setScope(const AskedTargets& scope) {
    scope_ = scope;
}

// Without a scope there is nothing to test and the targets count as present. In bucket mode the
// bucket itself is added to a copy of the scope, so scope_ stays as it was given.
bool AcpWidget::targetsThere() const {
    if (!scope_)
        return true;
    AskedTargets asked = *scope_;
    if (mode_ == BucketMode && targets_ && !targets_->isEmpty())
        asked.addRecord(KorvanTableBuckets, targets_->first());
    return asked.stillThere();
}

// Decides after a dialog whether its row may still be added. A save or a change of targets in the
// meantime sets shown_ to null, and a newer answer sets it to another token, so the comparison
// fails.
bool AcpWidget::takesGrantee(const void* asked) const {
    return shown_ == asked && complete_ && targetsThere();
}

// Takes ownership of ids and clears all that came from the earlier targets before anything new is
// asked for. A null or empty list leaves the table empty and disabled.
void AcpWidget::setTargets(QVector<uint>* ids) {
    targets_.reset(ids);
    ui_->aclLabel->hide();
    ui_->aclComboBox->hide();
    ownerId_.reset();
    ownerName_.reset();
    shown_ = nullptr;
    complete_ = false;
    ui_->tableWidget->setRowCount(0);
    disableEditing();
    // Reads of earlier targets are cancelled; a save runs on.
    void* token = requests_.show(targets());
    // Tested only after show(), so that dropping the targets also ends the earlier reads.
    if (!targets_ || targets_->isEmpty())
        return;

    if (mode_ == BucketMode) {
        QSettings settings;
        settings.beginGroup(QLatin1String(kBucketAclGroup));
        // Entry 0 stands in when nothing is stored, when the value is no number and when it lies
        // outside 0 to 3.
        int index = 0;
        bool stored = false;
        if (settings.contains(bucketName_)) {
            bool ok = false;
            index = settings.value(bucketName_).toInt(&ok);
            stored = true;
            if (!ok || index < 0 || index >= kCannedPolicyCount)
                index = 0;
        }
        settings.endGroup();
        // A changed index makes the combo box signal, and saveBucketACL runs through the
        // connection. An unchanged one sends no signal: with the list on 0 and a stored 7, index
        // becomes 0, changed is false, and the explicit call below overwrites the 7.
        const bool changed = ui_->aclComboBox->currentIndex() != index;
        ui_->aclComboBox->setCurrentIndex(index);
        // A value the list cannot show is replaced by what it shows, so that
        // uploads use the policy on the screen.
        if (stored && !changed)
            saveBucketACL();
        ui_->aclLabel->show();
        ui_->aclComboBox->show();
    }
    // Null: a save of these targets runs, and the reading after it answers.
    if (token)
        read(token);
}

QVector<uint> AcpWidget::targets() const {
    return targets_ ? *targets_ : QVector<uint>();
}

// Needs at least one target, as first() is taken unchecked. A bucket reading uses that first id
// alone, an objects reading the whole list.
void AcpWidget::read(void* token) {
    if (mode_ == BucketMode)
        AcpRequests::current().getBucketAcp(targets_->first(), token);
    else
        AcpRequests::current().getObjectsAcp(targets_->constData(), targets_->size(), token);
}

// Tells whether an answer belongs to the reading now awaited. The state is taken before answered()
// is called, so recording the last part cannot change the result for that part. A complete answer
// is recorded even when it is not awaited.
bool AcpWidget::takes(const void* userdata, bool complete) {
    const bool awaited = requests_.isAwaited(userdata);
    if (complete)
        requests_.answered(userdata);
    return awaited;
}

// The owner is only part of the bucket's answer, hence false: the token is marked as answered by
// bucketACLList. Id and name are copied for a later save, and a missing one stays unset.
void AcpWidget::bucketACPOwner(KorvanACPOwner* acp, unsigned long, void* userdata) {
    if (!takes(userdata, false) || !acp)
        return;
    ownerId_.reset();
    ownerName_.reset();
    if (acp->id)
        ownerId_ = QByteArray(acp->id);
    if (acp->displayName)
        ownerName_ = QByteArray(acp->displayName);
}

void AcpWidget::bucketACLList(KorvanACLItem* acl, size_t size, unsigned long, void* userdata) {
    if (!takes(userdata, true))
        return;
    // Remembered as the identity of this table, which the add dialogs compare after they close.
    shown_ = userdata;
    fillTable(acl, size);
    complete_ = true;
    ui_->tableWidget->setEnabled(true);
    ui_->addGroupAcpToolButton->setEnabled(true);
    ui_->addUserACPToolButton->setEnabled(true);
}

// Can run several times for one reading. Each call rebuilds the whole table from the list it is
// given, and only the final one opens editing.
void AcpWidget::objectsACLList(KorvanACLItem* acl, size_t size, unsigned long, bool final,
                               void* userdata) {
    if (!takes(userdata, final))
        return;
    shown_ = userdata;
    fillTable(acl, size);
    // Until the merge is final the table shows only some of the objects:
    // applying it then would take grants from the objects not yet read.
    complete_ = final;
    ui_->tableWidget->setEnabled(final);
    ui_->addGroupAcpToolButton->setEnabled(final);
    ui_->addUserACPToolButton->setEnabled(final);
}

void AcpWidget::fillTable(const KorvanACLItem* acl, size_t size) {
    QTableWidget* table = ui_->tableWidget;
    // New rows throughout: no box or selection of the earlier list stays.
    table->setRowCount(0);
    // A null list gives an empty table whatever size says, so acl is not read in the loop below.
    table->setRowCount(acl ? int(size) : 0);
    for (int i = 0; i < table->rowCount(); ++i) {
        const KorvanACLItem& entry = acl[i];
        // The id goes into the cell, where saveAcp finds it again; the display name is only shown.
        auto* cell = new AcpTableWidgetItem(entry.granteeType, QString::fromUtf8(entry.id));
        setGranteeLook(cell, entry.granteeType, QString::fromUtf8(entry.displayName));
        table->setItem(i, 0, cell);
        addPermissionCheckBox(i, 1, entry.read);
        addPermissionCheckBox(i, 2, entry.write);
        addPermissionCheckBox(i, 3, entry.readAcp);
        addPermissionCheckBox(i, 4, entry.writeAcp);
    }
    table->resizeRowsToContents();
    // A fresh list has neither changes to apply nor a row selected for removal.
    ui_->applyPushButton->setEnabled(false);
    ui_->removeToolButton->setEnabled(false);
}

// Uses userText for users only, as groups have fixed names. An unknown kind gets neither text nor
// icon. The flags leave out editing, so a grantee cannot be typed over in its cell.
void AcpWidget::setGranteeLook(QTableWidgetItem* cell, int granteeKind, const QString& userText) {
    switch (granteeKind) {
    case KorvanGranteeUser:
        cell->setText(userText);
        cell->setIcon(userIcon_);
        break;
    case KorvanGranteeAuthenticatedUsers:
        cell->setText(tr("Authenticated Users"));
        cell->setIcon(groupIcon_);
        break;
    case KorvanGranteeAllUsers:
        cell->setText(tr("All Users"));
        cell->setIcon(groupIcon_);
        break;
    case KorvanGranteeLogDelivery:
        cell->setText(tr("Log Delivery"));
        cell->setIcon(groupIcon_);
        break;
    default:
        break;
    }
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

void AcpWidget::addPermissionCheckBox(int row, int column, int state) {
    auto* box = new QCheckBox(ui_->tableWidget);
    // Only a mixed permission makes a box tristate, so the user can click back to the partial
    // state; other boxes just switch on and off. A partial box left alone is read back as mixed by
    // permissionState.
    if (state == KorvanPermissionMixed) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        box->setCheckState(state == KorvanPermissionYes ? Qt::Checked : Qt::Unchecked);
    }
    // The table owns the box from here on and deletes it with its row.
    ui_->tableWidget->setCellWidget(row, column, box);
    // Connected after the state is set, so that filling enables no Apply.
    connect(box, &QCheckBox::stateChanged, this, &AcpWidget::itemChanged);
}

void AcpWidget::itemChanged() {
    ui_->applyPushButton->setEnabled(true);
}

void AcpWidget::selectionChanged() {
    ui_->removeToolButton->setEnabled(!ui_->tableWidget->selectedItems().isEmpty());
}

void AcpWidget::removeSelectedItem() {
    const QList<QTableWidgetItem*> selected = ui_->tableWidget->selectedItems();
    if (selected.isEmpty())
        return;
    RowRemoval::removeRow(ui_->tableWidget, selected.first()->row());
    // Enabled by hand, because removing a row changes no box and so does not reach itemChanged.
    ui_->applyPushButton->setEnabled(true);
}

// Adds the grantee with all four permissions off. The boxes are connected after their state is set
// and report nothing, so Apply is enabled here.
void AcpWidget::appendRow(int granteeKind, const QString& grantee, const QString& text) {
    QTableWidget* table = ui_->tableWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    auto* cell = new AcpTableWidgetItem(granteeKind, grantee);
    setGranteeLook(cell, granteeKind, text);
    table->setItem(row, 0, cell);
    for (int column = 1; column <= 4; ++column)
        addPermissionCheckBox(row, column, KorvanPermissionNo);
    table->resizeRowsToContents();
    ui_->applyPushButton->setEnabled(true);
}

void AcpWidget::addUserAcp() {
    // The targets may change or go while the dialog is open: the row
    // belongs to the table it was asked for.
    const void* asked = shown_;
    AcpAddUserDialog dialog(this);
    // exec() runs its own event loop, in which answers and new targets are still handled;
    // takesGrantee is therefore asked after it returns.
    if (dialog.exec() != QDialog::Accepted || !takesGrantee(asked))
        return;
    // The typed id also serves as the row's text, since no display name is known for it.
    appendRow(KorvanGranteeUser, dialog.userID(), dialog.userID());
}

void AcpWidget::addGroupAcp() {
    const void* asked = shown_;
    AcpAddGroupDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted || !takesGrantee(asked))
        return;
    // A group is identified by its kind alone and setGranteeLook supplies its name, so both texts
    // stay empty.
    appendRow(dialog.group(), QString(), QString());
}

void AcpWidget::saveAcp() {
    // Only a complete policy of targets that are still there is written.
    if (!targets_ || targets_->isEmpty() || !complete_)
        return;
    disableEditing();

    QTableWidget* table = ui_->tableWidget;
    const int count = table->rowCount();
    std::vector<KorvanACLItem> items(size_t(count), KorvanACLItem{});
    // Holds the UTF-8 ids that the items point into, so it must live until the library call below
    // has returned.
    std::vector<QByteArray> ids(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        KorvanACLItem& item = items[size_t(row)];
        const auto* cell = dynamic_cast<const AcpTableWidgetItem*>(table->item(row, 0));
        item.granteeType = cell ? cell->granteeKind : KorvanGranteeUser;
        // Only a user carries an id; for a group the pointer stays null from the initialisation.
        if (cell && cell->granteeKind == KorvanGranteeUser) {
            ids[size_t(row)] = cell->grantee.toUtf8();
            item.id = ids[size_t(row)].data();
        }
        item.read = permissionState(table->cellWidget(row, 1));
        item.write = permissionState(table->cellWidget(row, 2));
        item.readAcp = permissionState(table->cellWidget(row, 3));
        item.writeAcp = permissionState(table->cellWidget(row, 4));
    }

    // The save and the reading that follows it answer to a token of their
    // own; it outlives a change of targets.
    void* token = requests_.change();
    // With complete_ false another saveAcp returns at once until an answer has filled the table
    // again.
    shown_ = nullptr;
    complete_ = false;
    if (mode_ == BucketMode) {
        // The owner that came with the reading is sent back with the grants; a part that was not
        // delivered goes out as null.
        KorvanACPOwner owner{ownerId_ ? ownerId_->data() : nullptr,
                             ownerName_ ? ownerName_->data() : nullptr};
        AcpRequests::current().setBucketAcp(&owner, items.data(), items.size(), targets_->first(),
                                            token);
    } else {
        // Entered before the call, so that an error reported while it runs already finds its save
        // in saveFailed.
        saves_.insert(token, RunningSave{});
        AcpRequests::current().setObjectsAcp(items.data(), items.size(), targets_->constData(),
                                             targets_->size(), token);
        // Looks once right away and then every 100 ms. Should the save be over by now, the first
        // tick finds saves_ empty and stops the timer.
        watchSaves();
        saveWatch_.start();
    }
}

void AcpWidget::saveEnded(void* token, const PanelRequests::Target& target) {
    // No reading after the save answered (it failed to start, or the reading
    // failed): what the targets hold now is read anew.
    if (!requests_.isAwaited(token) || target != targets())
        return;
    // Gone with their account or bucket: nothing is read, which would only
    // report that the records are missing.
    if (!targetsThere()) {
        requests_.stopWaiting();
        return;
    }
    // The new token replaces the save's as the awaited one. As in setTargets, null means that no
    // reading is started here.
    if (void* read = requests_.show(target))
        this->read(read);
}

// Keeps the latest progress of each save while its activity can be found. Once the activity is
// gone, that copy is all that tells how the save ended, and it goes to reportEarlyEnd. A save that
// was never seen stays while its token is running and is then dropped without a report.
void AcpWidget::watchSaves() {
    for (auto it = saves_.begin(); it != saves_.end();) {
        const AcpRequests::SaveProgress progress =
            AcpRequests::current().objectsSaveProgress(it.key());
        // Not seen yet: the save is still starting, unless it ended before.
        if (progress.found ||
            (!it.value().last.found && AcpRequests::current().running(it.key()))) {
            if (progress.found)
                it.value().last = progress;
            ++it;
            continue;
        }
        // Copied before the entry is erased. erase() already returns the next entry, so the
        // iterator is advanced only in the branch above.
        const RunningSave ended = it.value();
        it = saves_.erase(it);
        if (ended.last.found) {
            QSet<unsigned long> failed = ended.failed;
            // An error under the save's own activity number concerns the batch and not one object.
            // With the batch numbered 10 and errors under 10, 12 and 13, two failures are passed
            // on.
            failed.remove(ended.last.activity);
            reportEarlyEnd(ended.last, failed.size());
        }
    }
    if (saves_.isEmpty())
        saveWatch_.stop();
}

// Receives the errors of all requests; those whose userdata is no running save are ignored. The
// set counts a number reported twice only once.
void AcpWidget::saveFailed(const QString&, unsigned long number, void* userdata) {
    auto it = saves_.find(userdata);
    if (it != saves_.end())
        it.value().failed.insert(number);
}

// Warns when a save was stopped or some objects failed, but not while the total is 0, as there is
// no count to show. Of 100 objects, a save cancelled at 40 with 3 failures reports 37 written; one
// that ran through with 3 failures reports 97.
void AcpWidget::reportEarlyEnd(const AcpRequests::SaveProgress& last, int failures) {
    const bool stopped =
        last.state == KorvanActivityCancelled || last.state == KorvanActivityFailed;
    if ((!stopped && failures == 0) || last.total == 0)
        return;
    // A save that ran through finished every object; one that stopped,
    // those its activity counted last.
    const unsigned long finished = stopped ? last.done : last.total;
    // The comparison keeps the unsigned subtraction from wrapping: 2 finished and 3 failures give
    // 0.
    const unsigned long written =
        finished > static_cast<unsigned long>(failures) ? finished - failures : 0;
    const Prompt prompt{this, QMessageBox::Warning, QStringLiteral("Korvan"),
                        tr("Setting the access control policy ended early: %1 of %2 objects "
                           "got it.")
                            .arg(written)
                            .arg(last.total)};
    MessagePresenter::current().warning(prompt);
}

// Stores the policy under the bucket's name, both when the user picks an entry and when setTargets
// changes it. Without a name there is no key to store it under.
void AcpWidget::saveBucketACL() {
    if (bucketName_.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(QLatin1String(kBucketAclGroup));
    settings.setValue(bucketName_, ui_->aclComboBox->currentIndex());
    settings.endGroup();
}

// Remove and Apply are not reopened by an answer as the other controls are: they wait for a
// selection and for a change.
void AcpWidget::disableEditing() {
    ui_->tableWidget->setEnabled(false);
    ui_->addGroupAcpToolButton->setEnabled(false);
    ui_->addUserACPToolButton->setEnabled(false);
    ui_->removeToolButton->setEnabled(false);
    ui_->applyPushButton->setEnabled(false);
}

bool AcpWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->aclComboBox && event->type() == QEvent::Wheel &&
        !ui_->aclComboBox->hasFocus()) {
        // Returning true keeps the wheel from the list, while the ignored event can still travel
        // on to the parent widget and scroll there.
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
