/*
 * Merges the store's instance, address and volume records into two trees, and derives the details
 * and the button states from the selected row. List signals of MessageCenter and selection changes
 * drive the slots. A refresh finds existing rows by record ID, updates and marks them, and sweeps
 * the unmarked ones, so a surviving row keeps its selection. The rows are also the shared state:
 * hidden columns, state, secondaryId and attachmentStatus are written by the refreshes and read by
 * the validate methods and the commands. That is why refreshInstanceList updates the rows before
 * it calls showDetails and the validate methods.
 */
#include "instances_view.h"

#include "record_combo_box.h"
#include "record_count.h"
#include "row_values.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_center.h"
#include "record_copy.h"
#include "row_removal.h"
#include "ui_InstancesView.h"

#include <QHash>
#include <QHeaderView>
#include <QStringList>

#include <cstdlib>

namespace {

// Columns of the volume tree.
enum VolumeColumn {
    VolumeIdColumn = 0,
    SizeColumn = 1,
    DeviceColumn = 2,
    AttachmentColumn = 3,
    DateColumn = 4
};

// The group names of an instance; false when the list cannot be read.
bool groupNames(const KorvanRecord& instance, QStringList* names) {
    // The call hands over a null-terminated array of strings that this function must free: each
    // string once it is copied into a QString, then the array itself. A null list adds no names
    // and still counts as success, as the loop is skipped and free accepts null.
    char** list = nullptr;
    if (korvan_record_get_string_list(&list, &instance, KorvanAttrGroupNames) != KorvanErrorNone)
        return false;
    for (char** name = list; name && *name; ++name) {
        *names << QString::fromUtf8(*name);
        std::free(*name);
    }
    std::free(list);
    return true;
}

// A kind not listed here gives an empty text, so the Type column stays blank. attachmentText below
// shows dashes instead.
QString typeText(int kind) {
    switch (kind) {
    case KorvanInstanceM1Small:
        return InstancesView::tr("small");
    case KorvanInstanceM1Large:
        return InstancesView::tr("large");
    case KorvanInstanceM1XLarge:
        return InstancesView::tr("extra large");
    case KorvanInstanceC1Medium:
        return InstancesView::tr("high-cpu medium");
    case KorvanInstanceC1Large:
        return InstancesView::tr("high-cpu large");
    default:
        return QString();
    }
}

QString attachmentText(int status) {
    switch (status) {
    case KorvanAttachmentAttaching:
        return InstancesView::tr("Attaching");
    case KorvanAttachmentAttached:
        return InstancesView::tr("Attached");
    case KorvanAttachmentBusy:
        return InstancesView::tr("Busy");
    case KorvanAttachmentDetaching:
        return InstancesView::tr("Detaching");
    default:
        return InstancesView::tr("--");
    }
}

} // namespace

InstancesView::InstancesView(QWidget* parent, uint accountNumber, uint groupId)
    : QWidget(parent), ui(std::make_unique<Ui_InstancesViewClass>()),
      accountNumber(accountNumber), groupId(groupId),
      runningIcon(QStringLiteral(":/resources/running.png")),
      pendingIcon(QStringLiteral(":/resources/pending.png")),
      terminatedIcon(QStringLiteral(":/resources/terminated.png")),
      shuttingDownIcon(QStringLiteral(":/resources/shuttingdown.png")) {
    ui->setupUi(this);
    ui->treeWidget->header()->setStretchLastSection(false);
    // The header remembers this column and order. addRows relies on that: when it turns sorting on
    // again, the tree is sorted by whatever the header holds, including a column the user has
    // clicked since.
    ui->treeWidget->sortByColumn(StateColumn, Qt::AscendingOrder);

    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::instanceListChanged, this,
            &InstancesView::refreshInstanceList);
    // Address records feed the instance rows: the address text, and the secondaryId that the
    // address button acts on. A change in the address list therefore runs the full merge, not just
    // the button check.
    connect(center, &MessageCenter::addressListChanged, this, &InstancesView::refreshInstanceList);
    connect(center, &MessageCenter::addressListChanged, this, &InstancesView::validateUI);
    connect(center, &MessageCenter::imageListChanged, this, &InstancesView::validateRunMoreButton);
    connect(center, &MessageCenter::keyListChanged, this, &InstancesView::validateRunMoreButton);
    // With a group filter, the name to filter by comes from the group table, so a change there can
    // change which instances belong on the page.
    connect(center, &MessageCenter::groupListChanged, this, &InstancesView::refreshInstanceList);
    connect(center, &MessageCenter::volumeListChanged, this, &InstancesView::refreshVolumeList);
    connect(center, &MessageCenter::volumeListChanged, this, &InstancesView::validateVolumeUI);
    connect(ui->rebootToolButton, &QToolButton::clicked, this, &InstancesView::rebootInstance);
    connect(ui->terminateToolButton, &QToolButton::clicked, this,
            &InstancesView::terminateInstance);
    connect(ui->launchSSHToolButton, &QToolButton::clicked, this, &InstancesView::launchSSH);
    connect(ui->addressToolButton, &QToolButton::clicked, this,
            &InstancesView::addressButtonClicked);
    connect(ui->consoleToolButton, &QToolButton::clicked, this, &InstancesView::console);
    connect(ui->treeWidget, &QTreeWidget::itemSelectionChanged, this, &InstancesView::validateUI);
    connect(ui->treeWidget, &QTreeWidget::itemSelectionChanged, this,
            &InstancesView::validateVolumeUI);
    connect(ui->treeWidget, &QTreeWidget::itemSelectionChanged, this,
            &InstancesView::updateDetails);
    connect(ui->runMoreToolButton, &QToolButton::clicked, this, &InstancesView::runMore);
    connect(ui->detachToolButton, &QToolButton::clicked, this, &InstancesView::detach);
    connect(ui->attachToolButton, &QToolButton::clicked, this, &InstancesView::attach);
    connect(ui->volumesTreeWidget, &QTreeWidget::itemSelectionChanged, this,
            &InstancesView::validateVolumeUI);

    // The hidden columns carry what the details show.
    for (int column : {KernelIdColumn, LaunchTimeColumn, RamdiskIdColumn, PrivateDnsNameColumn,
                       KeyColumn, AddressColumn})
        ui->treeWidget->setColumnHidden(column, true);
    for (int column = 0; column < InstanceColumnCount; ++column)
        ui->treeWidget->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Volume IDs are read whole, not cut to the form's column width.
    ui->volumesTreeWidget->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    // The first fill is called directly, since the signals above report later changes only.
    // refreshInstanceList leaves the volume tree alone; updateDetails is the call that fills it.
    refreshInstanceList(accountNumber);
    updateDetails();
    validateVolumeUI();
}

InstancesView::~InstancesView() {
    // The ui member is destroyed before the QObject base class would drop the connections. Cutting
    // them here keeps a list signal from reaching a slot that uses widgets already gone.
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
}

KorvanTreeWidgetItem* InstancesView::selectedInstance() const {
    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    // Null covers two cases, an empty selection and an item of another class, so callers need a
    // single check. The pointer is good only until the next refresh may remove the row; code that
    // opens a dialog copies what it needs first.
    return selected.isEmpty() ? nullptr : dynamic_cast<KorvanTreeWidgetItem*>(selected.first());
}

void InstancesView::refreshInstanceList(uint accountID) {
    // The signals carry the account whose list has changed, and every open page receives them.
    // Without this test, a change in one account would make the pages of the others reread their
    // tables.
    if (accountID != accountNumber)
        return;

    // Instance ID -> address text, and address text -> address record.
    QHash<QString, QString> addressOfInstance;
    // The two maps chain: for an instance i-1 whose address has record 7, the first gives the
    // address text and the second gives 7 for that text. The merge below writes the text to
    // AddressColumn and 7 to secondaryId.
    QHash<QString, uint> addressRecord;
    RecordCopy addresses;
    if (addresses.read(KorvanTableAddresses, accountNumber)) {
        for (const KorvanRecord& address : addresses) {
            const QString instanceId = KorvanUtils::stringValue(&address, KorvanAttrInstanceId);
            // A free address has no instance ID. Skipping it keeps an empty key out of the map.
            if (instanceId.isEmpty())
                continue;
            const QString text = addressText(address);
            addressOfInstance.insert(instanceId, text);
            addressRecord.insert(text, address.id);
        }
    }

    // The page knows its group by record ID, but an instance record lists its groups by name. The
    // ID is turned into the name at each refresh, and the filter in the merge compares names.
    QString groupName;
    if (groupId != 0) {
        RecordCopy groups;
        if (groups.read(KorvanTableGroups, accountNumber)) {
            for (const KorvanRecord& group : groups) {
                if (group.id == groupId)
                    groupName = KorvanUtils::stringValue(&group, KorvanAttrName);
            }
        }
    }

    RecordCopy instances;
    // The merge and the sweep depend on this read. If it fails, the rows stay as they are instead
    // of being removed as unmarked, and just the details and buttons are worked out again.
    if (instances.read(KorvanTableInstances, accountNumber)) {
        const QHash<uint, KorvanTreeWidgetItem*> rows = KorvanUtils::itemsById(ui->treeWidget);
        QList<QTreeWidgetItem*> created;
        bool addressMoved = false;
        for (const KorvanRecord& instance : instances) {
            const QString instanceId = KorvanUtils::stringValue(&instance, KorvanAttrServiceId);
            if (!groupName.isEmpty()) {
                QStringList names;
                // An instance whose group list can't be read is treated as being outside the
                // group.
                if (!groupNames(instance, &names) || !names.contains(groupName))
                    continue; // unmarked: swept below
            }
            KorvanTreeWidgetItem* row = rows.value(instance.id);
            const QString address = addressOfInstance.value(instanceId);
            if (!row) {
                row = newInstanceRow(instance);
                created.append(row);
            } else if (row->text(AddressColumn) != address) {
                // Only a row that already existed can set this. On a first fill with three
                // instances, all three rows are new and no extra listing is asked for; if later
                // one of them gains an address, one listing is requested after the loop, however
                // many rows have changed.
                addressMoved = true;
            }
            updateInstanceRow(row, instance);
            // Storing the new text also ends the cycle. The listing requested below leads to
            // another refresh, which finds the row's text equal to the address and so doesn't
            // request a listing again.
            row->setText(AddressColumn, address);
            // Set together with the text, so the two agree: an instance without an address gets 0,
            // which the address button reads as "nothing to disassociate".
            row->secondaryId = address.isEmpty() ? 0 : addressRecord.value(address);
            row->seen = true;
        }
        RowRemoval::removeUnmarked(ui->treeWidget);
        addRows(ui->treeWidget, created);
        // An address associated or released changes the instance's DNS
        // names, which only an instance listing brings.
        if (addressMoved)
            korvan_refresh_records(KorvanTableInstances, accountNumber, nullptr);
    }
    // This calls showDetails and not updateDetails, as the selected instance's volumes have their
    // own signal and need not be reread here.
    showDetails();
    validateUI();
    validateVolumeUI();
}

// Sets the values that are written once, when the row is created. Whatever can change while the
// instance exists belongs in updateInstanceRow, which refreshInstanceList runs for new and
// existing rows alike. The row has no owner until addRows hands it to the tree.
KorvanTreeWidgetItem* InstancesView::newInstanceRow(const KorvanRecord& instance) const {
    auto* row = new KorvanTreeWidgetItem(KorvanItemInstance);
    row->recordId = instance.id;
    row->setText(InstanceIdColumn, KorvanUtils::stringValue(&instance, KorvanAttrServiceId));
    row->setText(ImageIdColumn, KorvanUtils::stringValue(&instance, KorvanAttrImageId));
    row->setText(KernelIdColumn, KorvanUtils::stringValue(&instance, KorvanAttrKernelId));
    row->setText(RamdiskIdColumn, KorvanUtils::stringValue(&instance, KorvanAttrRamdiskId));
    RowValues::setDateTime(row, LaunchTimeColumn, instance, KorvanAttrLaunchTime);
    row->setText(KeyColumn, KorvanUtils::stringValue(&instance, KorvanAttrKeyName));
    row->setText(TypeColumn, typeText(KorvanUtils::intValue(&instance, KorvanAttrKind)));
    row->setText(ZoneColumn, KorvanUtils::stringValue(&instance, KorvanAttrZone));
    return row;
}

void InstancesView::updateInstanceRow(KorvanTreeWidgetItem* row, const KorvanRecord& instance) const {
    // Kept as a number beside the icon, because validateUI and validateVolumeUI decide from it
    // which commands are enabled.
    row->state = KorvanUtils::intValue(&instance, KorvanAttrState);
    switch (row->state) {
    case KorvanInstancePending:
        row->setIcon(StateColumn, pendingIcon);
        break;
    case KorvanInstanceRunning:
        row->setIcon(StateColumn, runningIcon);
        break;
    case KorvanInstanceShuttingDown:
        row->setIcon(StateColumn, shuttingDownIcon);
        break;
    case KorvanInstanceTerminated:
        row->setIcon(StateColumn, terminatedIcon);
        break;
    // An unknown state leaves the icon alone: an existing row keeps its last one, and a new row
    // has none.
    default:
        break;
    }
    row->setText(DnsNameColumn, KorvanUtils::stringValue(&instance, KorvanAttrDnsName));
    row->setText(PrivateDnsNameColumn, KorvanUtils::stringValue(&instance, KorvanAttrPrivateDnsName));
}

void InstancesView::addRows(QTreeWidget* tree, const QList<QTreeWidgetItem*>& rows) {
    // Turning sorting on again sorts the whole tree, so a refresh that brings no new rows skips
    // it.
    if (rows.isEmpty())
        return;
    // Complete before they enter the tree, all at once, and sorted in one
    // pass: a row inserted into a sorted tree and then changed could stay
    // undrawn until the next layout.
    tree->setSortingEnabled(false);
    tree->addTopLevelItems(rows);
    tree->setSortingEnabled(true);
}

// Runs when the selection changes: another instance means other volumes, so the volume tree is
// merged anew before the labels are set. refreshInstanceList calls showDetails alone.
void InstancesView::updateDetails() {
    refreshVolumeList(accountNumber);
    showDetails();
}

void InstancesView::showDetails() {
    const QString none = QStringLiteral("--");
    // The labels are reset before the selection is looked at, so that nothing of the previous
    // instance remains when no row is selected or a value is missing. An instance without a
    // ramdisk, for example, keeps the dashes set here, because setUnlessEmpty skips the empty
    // text.
    for (QLabel* label : {ui->launchTimeLabel, ui->kernelLabel, ui->ramdiskLabel,
                          ui->privateHostnameLabel, ui->keyPairLabel, ui->addressLabel})
        label->setText(none);
    KorvanTreeWidgetItem* row = selectedInstance();
    if (!row)
        return;
    const auto setUnlessEmpty = [](QLabel* label, const QString& text) {
        if (!text.isEmpty())
            label->setText(text);
    };
    ui->launchTimeLabel->setText(row->text(LaunchTimeColumn));
    setUnlessEmpty(ui->kernelLabel, row->text(KernelIdColumn));
    setUnlessEmpty(ui->ramdiskLabel, row->text(RamdiskIdColumn));
    setUnlessEmpty(ui->privateHostnameLabel, row->text(PrivateDnsNameColumn));
    ui->keyPairLabel->setText(row->text(KeyColumn));
    setUnlessEmpty(ui->addressLabel, row->text(AddressColumn));
}

void InstancesView::refreshVolumeList(uint accountID) {
    if (accountID != accountNumber)
        return;
    const QHash<uint, KorvanTreeWidgetItem*> rows = KorvanUtils::itemsById(ui->volumesTreeWidget);
    // The tree holds the volumes of one instance. When another one is selected, the rows of the
    // former match no volume in the loop, stay unmarked and are swept at the end. With no instance
    // selected no row is marked, and the sweep empties the tree.
    if (KorvanTreeWidgetItem* instance = selectedInstance()) {
        const QString instanceId = instance->text(InstanceIdColumn);
        RecordCopy volumes;
        if (volumes.read(KorvanTableVolumes, accountNumber)) {
            for (const KorvanRecord& volume : volumes) {
                if (KorvanUtils::stringValue(&volume, KorvanAttrAttachedInstanceId) != instanceId)
                    continue;
                KorvanTreeWidgetItem* row = rows.value(volume.id);
                // ID, size, device and attach time are written just once, when the row is created.
                // The attachment status can change while the row exists, so it is set below for
                // old and new rows alike.
                if (!row) {
                    row = new KorvanTreeWidgetItem(KorvanItemVolume);
                    row->recordId = volume.id;
                    row->setText(VolumeIdColumn,
                                 KorvanUtils::stringValue(&volume, KorvanAttrServiceId));
                    RowValues::setGigabytes(row, SizeColumn, volume);
                    row->setText(DeviceColumn,
                                 KorvanUtils::stringValue(&volume, KorvanAttrAttachedDevice));
                    RowValues::setDateTime(row, DateColumn, volume, KorvanAttrAttachTime);
                    ui->volumesTreeWidget->addTopLevelItem(row);
                }
                // The number is kept as well as the text, since validateVolumeUI compares it to
                // enable Detach and so doesn't depend on a translated string.
                row->attachmentStatus = KorvanUtils::intValue(&volume, KorvanAttrAttachmentStatus);
                row->setText(AttachmentColumn, attachmentText(row->attachmentStatus));
                row->seen = true;
            }
        }
    }
    RowRemoval::removeUnmarked(ui->volumesTreeWidget);
}

void InstancesView::validateUI() {
    bool freeAddress = false;
    RecordCopy addresses;
    // The account is checked first and the && stops there if it is gone, so its tables are not
    // read. Reading is more than a lookup here, as it can start a listing.
    if (AskedTargets::accountThere(accountNumber) &&
        addresses.read(KorvanTableAddresses, accountNumber)) {
        for (const KorvanRecord& address : addresses) {
            if (KorvanUtils::stringValue(&address, KorvanAttrInstanceId).isEmpty())
                freeAddress = true;
        }
    }
    validateRunMoreButton();
    // All five buttons start disabled and the tests below just switch some on, so the early return
    // without a selection leaves them off.
    for (QToolButton* button : {ui->terminateToolButton, ui->consoleToolButton,
                                ui->launchSSHToolButton, ui->rebootToolButton,
                                ui->addressToolButton})
        button->setEnabled(false);
    KorvanTreeWidgetItem* row = selectedInstance();
    if (!row) {
        ui->addressToolButton->setText(tr("Associate Address"));
        return;
    }
    // A pending instance can only be terminated. A running one has every command, the address
    // button with a condition of its own. One that is shutting down or terminated has just the
    // console left.
    if (row->state == KorvanInstanceRunning) {
        ui->launchSSHToolButton->setEnabled(true);
        ui->rebootToolButton->setEnabled(true);
        // One button serves both directions. Associating needs a free address, while
        // disassociating needs none, so an instance that has an address keeps the button enabled
        // even when every address is taken.
        ui->addressToolButton->setEnabled(freeAddress || row->secondaryId != 0);
    }
    if (row->state != KorvanInstancePending)
        ui->consoleToolButton->setEnabled(true);
    if (row->state != KorvanInstanceShuttingDown && row->state != KorvanInstanceTerminated)
        ui->terminateToolButton->setEnabled(true);
    ui->addressToolButton->setText(row->secondaryId != 0 ? tr("Disassociate Address")
                                                         : tr("Associate Address"));
}

void InstancesView::validateRunMoreButton() {
    bool enabled = selectedInstance() != nullptr;
    // Every table is read: reading one never loaded starts its listing.
    const bool account = AskedTargets::accountThere(accountNumber);
    // All four tables must hold at least one record. With five images and no key pair the button
    // is already ruled out at the second table, but the loop goes on, so that zones and groups are
    // read too. Don't add an early exit here.
    for (int table : {KorvanTableImages, KorvanTableKeyPairs, KorvanTableZones, KorvanTableGroups}) {
        if (!account || recordCount(table, accountNumber) == 0)
            enabled = false;
    }
    ui->runMoreToolButton->setEnabled(enabled);
}

void InstancesView::validateVolumeUI() {
    KorvanTreeWidgetItem* instance = selectedInstance();
    // Counts the volumes attach() would offer: available, and in the zone of the selected
    // instance. With two available volumes in that zone and three elsewhere the count is 2;
    // without a selection it stays 0.
    int available = 0;
    if (instance) {
        const QString zone = instance->text(ZoneColumn);
        RecordCopy volumes;
        if (AskedTargets::accountThere(accountNumber) &&
            volumes.read(KorvanTableVolumes, accountNumber)) {
            for (const KorvanRecord& volume : volumes) {
                if (KorvanUtils::stringValue(&volume, KorvanAttrZone) == zone &&
                    KorvanUtils::intValue(&volume, KorvanAttrStatus) == KorvanVolumeAvailable)
                    ++available;
            }
        }
    }
    ui->volumesTreeWidget->setEnabled(instance != nullptr);
    // The instance must be running and have something to attach, so the dialog isn't opened on an
    // empty list of volumes.
    ui->attachToolButton->setEnabled(instance && instance->state == KorvanInstanceRunning &&
                                     available > 0);
    const QList<QTreeWidgetItem*> volumes = ui->volumesTreeWidget->selectedItems();
    auto* volume = volumes.isEmpty() ? nullptr : dynamic_cast<KorvanTreeWidgetItem*>(volumes.first());
    // Just a completed attachment can be detached; while it is attaching, busy or already
    // detaching the button stays off. The null test comes first, as there may be no volume
    // selected.
    ui->detachToolButton->setEnabled(volume &&
                                     volume->attachmentStatus == KorvanAttachmentAttached);
}
