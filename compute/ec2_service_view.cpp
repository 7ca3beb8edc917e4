#include "ec2_service_view.h"

#include "korvan_utils.h"
#include "message_center.h"
#include "record_copy.h"

#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// What names a record of the table on this page.
QString recordText(const KorvanRecord& record, int table) {
    switch (table) {
    case KorvanTableAddresses: {
        unsigned char address[KORVAN_ADDRESS_SIZE] = {};
        if (korvan_record_get_address(address, &record, KorvanAttrPublicIp) != KorvanErrorNone)
            return QString();
        return QStringLiteral("%1.%2.%3.%4")
            .arg(address[0])
            .arg(address[1])
            .arg(address[2])
            .arg(address[3]);
    }
    case KorvanTableSnapshots:
    case KorvanTableVolumes:
        return KorvanUtils::stringValue(&record, KorvanAttrServiceId);
    default:
        return KorvanUtils::stringValue(&record, KorvanAttrName);
    }
}

} // namespace

EC2ServiceView::EC2ServiceView(QWidget* parent, uint accountNumber)
    : QWidget(parent), accountNumber(accountNumber), tree(new QTreeWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree);
    tree->setHeaderHidden(true);
    groups = new QTreeWidgetItem(tree, {tr("Security Groups")});
    zones = new QTreeWidgetItem(tree, {tr("Availability Zones")});
    keyPairs = new QTreeWidgetItem(tree, {tr("Key Pairs")});
    addresses = new QTreeWidgetItem(tree, {tr("Elastic IP Addresses")});
    snapshots = new QTreeWidgetItem(tree, {tr("Snapshots")});
    volumes = new QTreeWidgetItem(tree, {tr("Volumes")});
    tree->expandAll();

    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::groupListChanged, this, &EC2ServiceView::refreshGroupList);
    connect(center, &MessageCenter::keyListChanged, this, &EC2ServiceView::refreshKeyList);
    connect(center, &MessageCenter::zoneListChanged, this, &EC2ServiceView::refreshZoneList);
    connect(center, &MessageCenter::addressListChanged, this, &EC2ServiceView::refreshAddressList);
    connect(center, &MessageCenter::volumeListChanged, this, &EC2ServiceView::refreshVolumeList);
    connect(center, &MessageCenter::snapshotListChanged, this,
            &EC2ServiceView::refreshSnapshotList);
    connect(center, &MessageCenter::ipPermissionList, this, &EC2ServiceView::showIPPermissions);

    refreshGroupList(accountNumber);
    refreshZoneList(accountNumber);
    refreshKeyList(accountNumber);
    refreshAddressList(accountNumber);
    refreshSnapshotList(accountNumber);
    refreshVolumeList(accountNumber);
}

EC2ServiceView::~EC2ServiceView() {
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
}

void EC2ServiceView::fillSection(QTreeWidgetItem* section, int table, uint number) {
    if (number != accountNumber)
        return;
    RecordCopy records;
    if (!records.read(table, accountNumber))
        return;
    qDeleteAll(section->takeChildren());
    for (const KorvanRecord& record : records)
        new QTreeWidgetItem(section, {recordText(record, table)});
}

void EC2ServiceView::refreshGroupList(uint number) {
    fillSection(groups, KorvanTableGroups, number);
}

void EC2ServiceView::refreshZoneList(uint number) {
    fillSection(zones, KorvanTableZones, number);
}

void EC2ServiceView::refreshKeyList(uint number) {
    fillSection(keyPairs, KorvanTableKeyPairs, number);
}

void EC2ServiceView::refreshAddressList(uint number) {
    fillSection(addresses, KorvanTableAddresses, number);
}

void EC2ServiceView::refreshSnapshotList(uint number) {
    fillSection(snapshots, KorvanTableSnapshots, number);
}

void EC2ServiceView::refreshVolumeList(uint number) {
    fillSection(volumes, KorvanTableVolumes, number);
}

void EC2ServiceView::showIPPermissions(KorvanIPPermission*, size_t, ulong, void*) {
    // The page asks for no rules yet, so every result here is another widget's.
}
