// The compute page of an account: for now its security groups, zones, key
// pairs, addresses, snapshots and volumes by name, kept in step with the
// store.
#ifndef KORVAN_COMPUTE_EC2_SERVICE_VIEW_H
#define KORVAN_COMPUTE_EC2_SERVICE_VIEW_H

#include "korvan.h"

#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

class EC2ServiceView : public QWidget {
    Q_OBJECT

  public:
    // Reads the six lists at once, which starts each listing that never ran.
    EC2ServiceView(QWidget* parent, uint accountNumber);
    ~EC2ServiceView() override;

  private slots:
    void refreshGroupList(uint accountNumber);
    void refreshZoneList(uint accountNumber);
    void refreshKeyList(uint accountNumber);
    void refreshAddressList(uint accountNumber);
    void refreshSnapshotList(uint accountNumber);
    void refreshVolumeList(uint accountNumber);
    void showIPPermissions(KorvanIPPermission* permission, size_t size, ulong operation,
                           void* userdata);

  private:
    // Refills the section's rows from the table, one row per record.
    void fillSection(QTreeWidgetItem* section, int table, uint number);

    uint accountNumber;
    QTreeWidget* tree;
    QTreeWidgetItem* groups;
    QTreeWidgetItem* zones;
    QTreeWidgetItem* keyPairs;
    QTreeWidgetItem* addresses;
    QTreeWidgetItem* snapshots;
    QTreeWidgetItem* volumes;
};

#endif
