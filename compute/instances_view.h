// The instances page of an account: all its instances, or those of one
// security group, with the details and the attached volumes of the
// selected instance, kept in step with the store. Its commands reboot,
// terminate, associate an address, show the console, open a secure shell,
// run more of the same image, and attach and detach volumes.
#ifndef KORVAN_COMPUTE_INSTANCES_VIEW_H
#define KORVAN_COMPUTE_INSTANCES_VIEW_H

#include "asked_targets.h"
#include "korvan.h"

#include <QIcon>
#include <QList>
#include <QWidget>

#include <memory>

class KorvanTreeWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;
class Ui_InstancesViewClass;

class InstancesView : public QWidget {
    Q_OBJECT

  public:
    // groupId 0: every instance of the account.
    InstancesView(QWidget* parent, uint accountNumber, uint groupId);
    ~InstancesView() override;

  private slots:
    void refreshInstanceList(uint accountID);
    void refreshVolumeList(uint accountID);
    void updateDetails();
    void validateUI();
    void validateRunMoreButton();
    void validateVolumeUI();

    // The commands (instance_commands.cpp).
    void terminateInstance();
    void rebootInstance();
    void launchSSH();
    void addressButtonClicked();
    void console();
    void runMore();
    void attach();
    void detach();

  private:
    // Columns of the instance tree; the hidden ones carry what the details
    // and the commands read.
    enum InstanceColumn {
        StateColumn = 0,
        InstanceIdColumn = 1,
        ImageIdColumn = 2,
        KernelIdColumn = 3,
        RamdiskIdColumn = 4,
        LaunchTimeColumn = 5,
        KeyColumn = 6,
        TypeColumn = 7,
        DnsNameColumn = 8,
        PrivateDnsNameColumn = 9,
        AddressColumn = 10,
        ZoneColumn = 11,
        InstanceColumnCount = 12
    };

    // A row for the instance with its creation columns, and the columns
    // every merge rewrites (the address aside).
    KorvanTreeWidgetItem* newInstanceRow(const KorvanRecord& instance) const;
    void updateInstanceRow(KorvanTreeWidgetItem* row, const KorvanRecord& instance) const;
    static void addRows(QTreeWidget* tree, const QList<QTreeWidgetItem*>& rows);
    // The Details tab of the selected instance as its row holds it now.
    void showDetails();
    // The first selected instance row, or null.
    KorvanTreeWidgetItem* selectedInstance() const;
    // The instance a command asks about: its row and its record.
    AskedTargets askedAbout(uint instance) const;
    // Asks the question and sends the request for the instance asked
    // about, if it is still there once the answer is in.
    void confirmAndSend(const QString& question,
                        int (*send)(const uint32_t*, size_t, void*));

    std::unique_ptr<Ui_InstancesViewClass> ui;
    uint accountNumber;
    uint groupId;
    QIcon runningIcon;
    QIcon pendingIcon;
    QIcon terminatedIcon;
    QIcon shuttingDownIcon;
};

#endif
