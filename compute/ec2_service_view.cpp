/*
 * Shows an account's security groups, key pairs, zones, addresses, volumes and snapshots as lists,
 * and sends the user's commands on them to the service. A list-changed signal of the MessageCenter
 * leads to a refresh method; for addresses, keys, zones, volumes and snapshots this passes a row
 * filler to mergeList, which updates the rows in place by record id. A removal takes the selected
 * row, asks the user, and registers the id with the list's PanelRequests, whose token travels with
 * the request. validateUI then derives the buttons from the selection, the status kept in the rows
 * and the changes still running, so it has to run after any of these changes.
 */
#include "ec2_service_view.h"

#include "create_volume_dialog.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_center.h"
#include "message_presenter.h"
#include "permission_requests.h"
#include "record_copy.h"
#include "row_removal.h"
#include "row_values.h"
#include "ui_EC2ServiceView.h"

#include <QHeaderView>

namespace {

// Text of a volume's status code; a code outside 1 to 3, such as 0, shows as "--". Codes 1 and 3
// are the same numbers as kVolumeAvailable and kVolumeDeleting below, so the text and the buttons
// must be changed together. The tr calls name EC2ServiceView because a free function has no
// translation context of its own.
QString volumeState(int status) {
    switch (status) {
    case 1:
        return EC2ServiceView::tr("Available");
    case 2:
        return EC2ServiceView::tr("In Use");
    case 3:
        return EC2ServiceView::tr("Deleting");
    default:
        return QStringLiteral("--");
    }
}

// Snapshot codes are a separate series from the volume codes: 1 is Available for a volume but
// Pending for a snapshot. Code 2 must stay equal to kSnapshotCompleted, or Restore would not match
// the text in the row.
QString snapshotState(int status) {
    switch (status) {
    case 1:
        return EC2ServiceView::tr("Pending");
    case 2:
        return EC2ServiceView::tr("Completed");
    default:
        return QStringLiteral("--");
    }
}

// Volume and snapshot status codes that the buttons follow.
constexpr int kVolumeAvailable = 1;
constexpr int kVolumeDeleting = 3;
constexpr int kSnapshotCompleted = 2;

// For the lists of two columns: the first takes the free width, the second stays at 120 pixels.
void setUpFlatList(QTreeWidget* tree) {
    QHeaderView* header = tree->header();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->resizeSection(1, 120);
    // A header that stretches its last section ignores the resize mode set for it, so the fixed
    // width of column 1 needs this off.
    header->setStretchLastSection(false);
    tree->sortByColumn(0, Qt::AscendingOrder);
}

// Service ids and dates are read whole; the last column takes the rest.
void fitColumnsToContents(QTreeWidget* tree) {
    QHeaderView* header = tree->header();
    // The bound column + 1 leaves the last column out: of six columns, 0 to 4 are fitted and 5 is
    // not.
    for (int column = 0; column + 1 < tree->columnCount(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

} // namespace

// The two functions given to rules_ let it ask whether a permission request still runs and cancel
// those it no longer needs. In the body the order counts: the widgets must exist before they are
// connected, and the icons must be loaded before the first refresh of the keys puts them into
// rows.
EC2ServiceView::EC2ServiceView(QWidget* parent, uint accountNumber)
    : QWidget(parent), ui(std::make_unique<Ui_EC2ServiceViewClass>()),
      accountNumber(accountNumber),
      rules_(
          nullptr, [](const void* userdata) { return PermissionRequests::current().running(userdata); },
          [](const RequestTokens& tokens) { PermissionRequests::current().cancel(tokens); }) {
    ui->setupUi(this);
    brokenKeyIcon = QIcon(QStringLiteral(":/resources/brokenkey.png"));
    keyIcon = QIcon(QStringLiteral(":/resources/key.png"));
    groupIcon = QIcon(QStringLiteral(":/resources/groups.png"));
    addressIcon = QIcon(QStringLiteral(":/resources/address_small.png"));

    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::groupListChanged, this, &EC2ServiceView::refreshGroupList);
    connect(center, &MessageCenter::keyListChanged, this, &EC2ServiceView::refreshKeyList);
    connect(center, &MessageCenter::zoneListChanged, this, &EC2ServiceView::refreshZoneList);
    connect(center, &MessageCenter::addressListChanged, this, &EC2ServiceView::refreshAddressList);
    connect(center, &MessageCenter::volumeListChanged, this, &EC2ServiceView::refreshVolumeList);
    connect(center, &MessageCenter::snapshotListChanged, this,
            &EC2ServiceView::refreshSnapshotList);
    connect(center, &MessageCenter::ipPermissionList, this, &EC2ServiceView::refreshIPPermission);
    // The end of a rule change goes to its own slot, since it concerns the permissions of a group
    // and not the Remove buttons.
    connect(&rules_, &PanelRequests::changeEnded, this, &EC2ServiceView::ruleChangeEnded);
    // When a removal ends without its row going away, the selection has not changed and no
    // selection signal comes. Without this connection the Remove button would stay off.
    for (PanelRequests* changes :
         {&groupChanges_, &keyChanges_, &addressChanges_, &volumeChanges_, &snapshotChanges_})
        connect(changes, &PanelRequests::changeEnded, this, &EC2ServiceView::validateUI);

    ui->keysTreeWidget->sortByColumn(0, Qt::AscendingOrder);
    setUpFlatList(ui->addressesTreeWidget);
    setUpFlatList(ui->zonesTreeWidget);
    ui->groupsTreeWidget->sortByColumn(0, Qt::AscendingOrder);
    fitColumnsToContents(ui->volumesTreeWidget);
    fitColumnsToContents(ui->snapshotsTreeWidget);

    connect(ui->createVolumeToolButton, &QToolButton::clicked, this,
            &EC2ServiceView::createVolume);
    connect(ui->restoreSnapshotToolButton, &QToolButton::clicked, this,
            &EC2ServiceView::restoreSnapshot);
    connect(ui->removeGroupToolButton, &QToolButton::clicked, this, &EC2ServiceView::removeGroup);
    connect(ui->createGroupToolButton, &QToolButton::clicked, this, &EC2ServiceView::createGroup);
    connect(ui->removeAddressToolButton, &QToolButton::clicked, this,
            &EC2ServiceView::removeAddress);
    connect(ui->allocateAddressToolButton, &QToolButton::clicked, this,
            &EC2ServiceView::allocateAddress);
    connect(ui->generateKeyToolButton, &QToolButton::clicked, this, &EC2ServiceView::generateKey);
    connect(ui->removeKeyToolButton, &QToolButton::clicked, this, &EC2ServiceView::removeKey);
    connect(ui->exportKeyToolButton, &QToolButton::clicked, this, &EC2ServiceView::exportKey);
    connect(ui->importKeyToolButton, &QToolButton::clicked, this, &EC2ServiceView::importKey);
    connect(ui->createSnapshotToolbutton, &QToolButton::clicked, this,
            &EC2ServiceView::createSnapshot);
    connect(ui->removeSnapshotToolButton, &QToolButton::clicked, this,
            &EC2ServiceView::removeSnapshot);
    connect(ui->removeVolumeToolButton, &QToolButton::clicked, this,
            &EC2ServiceView::removeVolume);
    connect(ui->addressesTreeWidget, &QTreeWidget::itemSelectionChanged, this,
            &EC2ServiceView::validateUI);
    connect(ui->volumesTreeWidget, &QTreeWidget::itemSelectionChanged, this,
            &EC2ServiceView::validateUI);
    connect(ui->snapshotsTreeWidget, &QTreeWidget::itemSelectionChanged, this,
            &EC2ServiceView::validateUI);
    connect(ui->groupsTreeWidget, &QTreeWidget::itemSelectionChanged, this,
            &EC2ServiceView::validateUI);
    // A second slot on the same signal. Qt calls slots in the order they were connected, so the
    // buttons are updated before the group's selection is handled.
    connect(ui->groupsTreeWidget, &QTreeWidget::itemSelectionChanged, this,
            &EC2ServiceView::groupSelectionChanged);
    connect(ui->keysTreeWidget, &QTreeWidget::itemSelectionChanged, this,
            &EC2ServiceView::validateUI);
    connect(ui->addIPPermissionToolButton, &QToolButton::clicked, this,
            &EC2ServiceView::addIPPermission);
    connect(ui->addGroupPermissionToolButton, &QToolButton::clicked, this,
            &EC2ServiceView::addGroupPermission);
    connect(ui->permissionTreeWidget, &QTreeWidget::itemSelectionChanged, this,
            &EC2ServiceView::groupPermissionSelectionChanged);
    connect(ui->removePermissionToolButton, &QToolButton::clicked, this,
            &EC2ServiceView::removeGroupPermission);
    connect(ui->applyPermissionToolButton, &QToolButton::clicked, this,
            &EC2ServiceView::saveIPPermission);

    // The first fill, by the same methods that later answer the signals. The snapshot and volume
    // refreshes call validateUI after a successful merge, which also sets the buttons of the other
    // lists.
    refreshGroupList(accountNumber);
    refreshZoneList(accountNumber);
    refreshKeyList(accountNumber);
    refreshAddressList(accountNumber);
    refreshSnapshotList(accountNumber);
    refreshVolumeList(accountNumber);
}

// QObject drops its connections by itself, but too late here: the members, ui among them, are
// destroyed before the base class deletes the child widgets, and a slot called in between would
// use them.
EC2ServiceView::~EC2ServiceView() {
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
    // Qt emits selection changes while the trees delete their rows, after
    // this page is gone.
    for (QTreeWidget* tree : findChildren<QTreeWidget*>())
        disconnect(tree, nullptr, this, nullptr);
}

// Null when nothing is selected or the row is of another class. The pointer is good only until the
// next merge, which may delete the row, so callers copy the record id before they open a dialog.
KorvanTreeWidgetItem* EC2ServiceView::selectedRow(QTreeWidget* tree) {
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    return selected.isEmpty() ? nullptr : dynamic_cast<KorvanTreeWidgetItem*>(selected.first());
}

// Matches rows to records by id: known rows are refilled, new records get rows, and rows without a
// record are swept. With rows 1, 2, 3 and records 2, 3, 4, rows 2 and 3 stay, 4 is added and 1 is
// removed. Rows that stay keep their identity, and with it their selection. Returns false, with
// the list untouched, for another account's signal or a failed read.
bool EC2ServiceView::mergeList(uint number, QTreeWidget* tree, int table, int rowKind,
                               const RowFiller& fill) {
    if (number != accountNumber)
        return false;
    RecordCopy records;
    // A failed read must not reach the sweep, which would take it for an empty table and remove
    // every row. A read that succeeds with no records does empty the list.
    if (!records.read(table, accountNumber))
        return false;
    // Taken once, before rows are added: the lookup needs no search of the tree for each record.
    const QHash<uint, KorvanTreeWidgetItem*> rows = KorvanUtils::itemsById(tree);
    for (const KorvanRecord& record : records) {
        KorvanTreeWidgetItem* row = rows.value(record.id);
        const bool created = row == nullptr;
        if (created) {
            row = new KorvanTreeWidgetItem(rowKind);
            row->recordId = record.id;
        }
        // created tells the filler to set the texts that stay the same for the record's lifetime
        // as well; on later merges it sets only what can change.
        fill(row, record, created);
        row->seen = true;
        // Added only once it is filled: texts set on a row outside the tree notify no view.
        if (created)
            tree->addTopLevelItem(row);
    }
    // The marks set above decide what stays. They have to be clear again before the next merge, or
    // the row of a record that has gone would pass as seen.
    RowRemoval::removeUnmarked(tree);
    return true;
}

Prompt EC2ServiceView::question(const QString& text) {
    return Prompt{this, QMessageBox::NoIcon, QString(), text};
}

// Ties a question to the record and to its row, both by id and not by pointer, since a refresh can
// delete the row while the question is open.
AskedTargets EC2ServiceView::askedAbout(QTreeWidget* tree, int table, uint id) const {
    AskedTargets asked(accountNumber);
    asked.addRecord(table, id);
    asked.addRow(tree, id);
    return asked;
}

void EC2ServiceView::warn(const QString& text) {
    MessagePresenter::current().warning(Prompt{this, QMessageBox::Warning, QString(), text});
}

// Works out the buttons from scratch and keeps nothing between calls, so any signal may trigger
// it. For a selected volume, status 1 allows both Remove and Create Snapshot, 2 (in use) only the
// snapshot, and 3 (deleting) neither.
void EC2ServiceView::validateUI() {
    // A row whose release or removal runs offers it no second time.
    const auto idle = [](const PanelRequests& changes, const KorvanTreeWidgetItem* row) {
        // False for a null row too, so callers can pass a selection without testing it.
        return row && !changes.changeRuns({row->recordId});
    };
    ui->removeAddressToolButton->setEnabled(
        idle(addressChanges_, selectedRow(ui->addressesTreeWidget)));
    ui->removeGroupToolButton->setEnabled(idle(groupChanges_, selectedRow(ui->groupsTreeWidget)));
    KorvanTreeWidgetItem* key = selectedRow(ui->keysTreeWidget);
    ui->removeKeyToolButton->setEnabled(idle(keyChanges_, key));
    // Import needs just a selected key pair, while Export also needs a private key stored under
    // its name and fingerprint, the two texts of the row.
    ui->importKeyToolButton->setEnabled(key != nullptr);
    ui->exportKeyToolButton->setEnabled(
        key && !KorvanUtils::privateKey(key->text(0), key->text(1)).isEmpty());
    KorvanTreeWidgetItem* snapshot = selectedRow(ui->snapshotsTreeWidget);
    ui->restoreSnapshotToolButton->setEnabled(snapshot &&
                                              snapshot->snapshotStatus == kSnapshotCompleted);
    ui->removeSnapshotToolButton->setEnabled(idle(snapshotChanges_, snapshot));
    KorvanTreeWidgetItem* volume = selectedRow(ui->volumesTreeWidget);
    // The order matters: idle is false when no volume is selected, which keeps the status from
    // being read through a null pointer.
    ui->removeVolumeToolButton->setEnabled(idle(volumeChanges_, volume) &&
                                           volume->volumeStatus == kVolumeAvailable);
    ui->createSnapshotToolbutton->setEnabled(volume && volume->volumeStatus != kVolumeDeleting);
}

// ---- Addresses, key pairs, zones ------------------------------------------------------

void EC2ServiceView::refreshAddressList(uint number) {
    mergeList(number, ui->addressesTreeWidget, KorvanTableAddresses, KorvanItemAddress,
              [](KorvanTreeWidgetItem* row, const KorvanRecord& record, bool created) {
                  if (created) {
                      // The address is written only when the row is created. If it cannot be read
                      // then, the cell stays empty for as long as the row lives.
                      unsigned char address[KORVAN_ADDRESS_SIZE] = {};
                      if (korvan_record_get_address(address, &record, KorvanAttrPublicIp) ==
                          KorvanErrorNone)
                          row->setText(0, QStringLiteral("%1.%2.%3.%4")
                                              .arg(address[0])
                                              .arg(address[1])
                                              .arg(address[2])
                                              .arg(address[3]));
                  }
                  // Set on each merge, because the same address can move to another instance or
                  // lose the one it had.
                  row->setText(1, KorvanUtils::stringValue(&record, KorvanAttrInstanceId));
              });
}

void EC2ServiceView::refreshKeyList(uint number) {
    mergeList(number, ui->keysTreeWidget, KorvanTableKeyPairs, KorvanItemKeyPair,
              [this](KorvanTreeWidgetItem* row, const KorvanRecord& record, bool created) {
                  if (created) {
                      row->setText(0, KorvanUtils::stringValue(&record, KorvanAttrName));
                      row->setText(1, KorvanUtils::stringValue(&record, KorvanAttrFingerprint));
                  }
                  // Tested for old rows as well, since whether a private key is stored does not
                  // come from the record. The test reads columns 0 and 1, so a new row must have
                  // both texts by now. Export in validateUI uses the same test, which keeps icon
                  // and button in agreement.
                  const bool stored =
                      !KorvanUtils::privateKey(row->text(0), row->text(1)).isEmpty();
                  row->setIcon(0, stored ? keyIcon : brokenKeyIcon);
              });
}

void EC2ServiceView::refreshZoneList(uint number) {
    mergeList(number, ui->zonesTreeWidget, KorvanTableZones, KorvanItemZone,
              [](KorvanTreeWidgetItem* row, const KorvanRecord& record, bool created) {
                  if (created)
                      row->setText(0, KorvanUtils::stringValue(&record, KorvanAttrName));
                  // Here 0 is the good state and any other value means unavailable, unlike the
                  // volume codes, where 0 shows as "--".
                  row->setText(1, KorvanUtils::intValue(&record, KorvanAttrState) == 0
                                      ? tr("Available")
                                      : tr("Unavailable"));
              });
}

void EC2ServiceView::allocateAddress() {
    // Sent without a question and without a token: nothing is tracked, and the new address gets
    // its row when a refresh finds its record.
    korvan_allocate_address(accountNumber, nullptr);
}

void EC2ServiceView::removeAddress() {
    KorvanTreeWidgetItem* row = selectedRow(ui->addressesTreeWidget);
    // The same test as in validateUI, repeated so that a release already running is not requested
    // again.
    if (!row || addressChanges_.changeRuns({row->recordId}))
        return;
    // A refresh may delete the row while the box is open.
    const uint address = row->recordId;
    // The text is built before the box opens because it reads the row; after that only the copied
    // id is used.
    const QString text =
        tr("Are you sure you want to release the address %1? Once released, it cannot be had "
           "back.")
            .arg(row->text(0));
    if (!askedAbout(ui->addressesTreeWidget, KorvanTableAddresses, address).confirm(question(text)))
        return;
    // startChange runs before the request goes out, as its token is an argument. From then on
    // changeRuns is true for this address, so the validateUI call below turns Remove off.
    korvan_release_address(address, addressChanges_.startChange({address}));
    validateUI();
}

// ---- Volumes and snapshots ------------------------------------------------------------

void EC2ServiceView::refreshVolumeList(uint number) {
    // A status can change while the selection stays the same, and then no selection signal comes.
    // When the selected volume goes from 2 (in use) to 1 (available), it is the validateUI call
    // after the merge that turns Remove on.
    const bool merged = mergeList(
        number, ui->volumesTreeWidget, KorvanTableVolumes, KorvanItemVolume,
        [](KorvanTreeWidgetItem* row, const KorvanRecord& record, bool created) {
            if (created) {
                row->setText(0, KorvanUtils::stringValue(&record, KorvanAttrServiceId));
                row->setText(1, KorvanUtils::stringValue(&record, KorvanAttrZone));
                RowValues::setDateTime(row, 2, record, KorvanAttrCreateTime);
                RowValues::setGigabytes(row, 3, record);
                const QString snapshot = KorvanUtils::stringValue(&record, KorvanAttrSnapshotId);
                // A volume that came from no snapshot shows "--" instead of an empty cell.
                row->setText(4, snapshot.isEmpty() ? QStringLiteral("--") : snapshot);
            }
            // The number is kept in the row so that validateUI compares codes and not translated
            // texts.
            row->volumeStatus = KorvanUtils::intValue(&record, KorvanAttrStatus);
            row->setText(5, volumeState(row->volumeStatus));
        });
    if (merged)
        validateUI();
}

void EC2ServiceView::refreshSnapshotList(uint number) {
    const bool merged = mergeList(
        number, ui->snapshotsTreeWidget, KorvanTableSnapshots, KorvanItemSnapshot,
        [](KorvanTreeWidgetItem* row, const KorvanRecord& record, bool created) {
            if (created) {
                row->setText(0, KorvanUtils::stringValue(&record, KorvanAttrServiceId));
                row->setText(1, KorvanUtils::stringValue(&record, KorvanAttrVolumeId));
                RowValues::setDateTime(row, 2, record, KorvanAttrStartTime);
            }
            // Progress and status are set on each merge, as both move while a snapshot is being
            // made. When the status goes from 1 to 2, the validateUI call below turns Restore on
            // for a selected row.
            RowValues::setProgress(row, 3, record);
            row->snapshotStatus = KorvanUtils::intValue(&record, KorvanAttrStatus);
            row->setText(4, snapshotState(row->snapshotStatus));
        });
    if (merged)
        validateUI();
}

void EC2ServiceView::createVolume() {
    CreateVolumeDialog dialog(this);
    dialog.fillZones(accountNumber);
    // No record is named here, only the account, because a new volume depends on no selected row.
    // The 0 stands for no snapshot.
    if (AskedTargets(accountNumber).accepted(dialog))
        korvan_create_volume(dialog.size(), 0, dialog.zoneID(), nullptr);
}

void EC2ServiceView::restoreSnapshot() {
    KorvanTreeWidgetItem* row = selectedRow(ui->snapshotsTreeWidget);
    if (!row)
        return;
    // The id is copied and the title text taken before the dialog opens; the row is not used after
    // that.
    const uint snapshot = row->recordId;
    CreateVolumeDialog dialog(this);
    dialog.fillZones(accountNumber);
    dialog.setSnapshot(row->text(0));
    // A size of 0 sends none: the volume takes the snapshot's own size.
    if (askedAbout(ui->snapshotsTreeWidget, KorvanTableSnapshots, snapshot).accepted(dialog))
        korvan_create_volume(dialog.size(), snapshot, dialog.zoneID(), nullptr);
}

void EC2ServiceView::removeVolume() {
    KorvanTreeWidgetItem* row = selectedRow(ui->volumesTreeWidget);
    if (!row || volumeChanges_.changeRuns({row->recordId}))
        return;
    const uint volume = row->recordId;
    if (!askedAbout(ui->volumesTreeWidget, KorvanTableVolumes, volume)
             .confirm(question(tr("Are you sure you want to remove the selected volume?"))))
        return;
    // The token ties the end of this request to the volume's id, and changeEnded then runs
    // validateUI again.
    korvan_delete_volume(volume, volumeChanges_.startChange({volume}));
    validateUI();
}

void EC2ServiceView::removeSnapshot() {
    KorvanTreeWidgetItem* row = selectedRow(ui->snapshotsTreeWidget);
    if (!row || snapshotChanges_.changeRuns({row->recordId}))
        return;
    const uint snapshot = row->recordId;
    if (!askedAbout(ui->snapshotsTreeWidget, KorvanTableSnapshots, snapshot)
             .confirm(question(tr("Are you sure you want to remove the selected snapshot?"))))
        return;
    // Each list has a tracker of its own, so deleting a volume with id 7 does not block the
    // removal of a snapshot with id 7.
    korvan_delete_snapshot(snapshot, snapshotChanges_.startChange({snapshot}));
    validateUI();
}

void EC2ServiceView::createSnapshot() {
    // Asks nothing and tracks nothing, so another snapshot of the same volume can be requested at
    // once. The new snapshot gets its row through refreshSnapshotList.
    if (KorvanTreeWidgetItem* row = selectedRow(ui->volumesTreeWidget))
        korvan_create_snapshot(row->recordId, nullptr);
}
