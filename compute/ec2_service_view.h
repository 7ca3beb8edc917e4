// The compute page of an account: its security groups with their ingress
// rules, elastic addresses, key pairs, zones, and EBS volumes and
// snapshots, one tab each (volumes and snapshots share one). Every list is
// a copy of one store table under the account, merged again whenever its
// change signal comes; the commands start library operations whose effect
// comes back as a later change. The rule list of the selected group is the
// one local list: it is edited here until it is applied.
#ifndef KORVAN_COMPUTE_EC2_SERVICE_VIEW_H
#define KORVAN_COMPUTE_EC2_SERVICE_VIEW_H

#include "asked_targets.h"
#include "message_presenter.h"
#include "panel_requests.h"

#include "korvan.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class KorvanTreeWidgetItem;
class QTreeWidget;
class Ui_EC2ServiceViewClass;

class EC2ServiceView : public QWidget {
    Q_OBJECT

  public:
    // Reads every list at once, which starts each listing that never ran.
    EC2ServiceView(QWidget* parent, uint accountNumber);
    ~EC2ServiceView() override;

  private slots:
    void refreshGroupList(uint accountNumber);
    void refreshZoneList(uint accountNumber);
    void refreshAddressList(uint accountNumber);
    void refreshKeyList(uint accountNumber);
    void refreshVolumeList(uint accountNumber);
    void refreshSnapshotList(uint accountNumber);
    void createSnapshot();
    void removeSnapshot();
    void removeVolume();
    void restoreSnapshot();
    void createVolume();
    void removeGroup();
    void createGroup();
    void allocateAddress();
    void removeAddress();
    void generateKey();
    void removeKey();
    void importKey();
    void exportKey();
    void validateUI();
    void refreshIPPermission(KorvanIPPermission* permission, size_t size, ulong operation,
                             void* userdata);
    void groupSelectionChanged();
    void addIPPermission();
    void addGroupPermission();
    void groupPermissionSelectionChanged();
    void removeGroupPermission();
    void saveIPPermission();

  private:
    using RowFiller = std::function<void(KorvanTreeWidgetItem* row, const KorvanRecord& record,
                                         bool created)>;
    // The list refresh every tab shares: copies the table under the
    // account and merges it into the tree by record id. False when the
    // signal was another account's or the copy failed (the tree is then
    // left as it was).
    bool mergeList(uint number, QTreeWidget* tree, int table, int rowKind,
                   const RowFiller& fill);
    // The first selected row of the tree, or null.
    static KorvanTreeWidgetItem* selectedRow(QTreeWidget* tree);
    // The owner ID of the account's security groups, or empty.
    QString ownerID() const;
    // Appends one rule row as the service or the user gave it.
    void appendRule(const KorvanIPPermission& rule);
    // The panel's buttons and list while no request of it runs.
    void enableRulesPanel();
    void disableRulesPanel();
    // A Yes/No box of the page.
    Prompt question(const QString& text);
    // What a command asked about the selected row of tree is still there:
    // the row and its record of table.
    AskedTargets askedAbout(QTreeWidget* tree, int table, uint id) const;
    // The rules the panel shows, for a rule dialog.
    AskedTargets askedAboutRules() const;
    void warn(const QString& text);

    std::unique_ptr<Ui_EC2ServiceViewClass> ui;
    const uint accountNumber;
    QIcon keyIcon;
    QIcon brokenKeyIcon;
    QIcon groupIcon;
    QIcon addressIcon;
    // The panel shows the group's rules (none for an empty target): read
    // now, or the list that follows a write of them still to come.
    void readRules(const PanelRequests::Target& group);
    void ruleChangeEnded(void* token, const PanelRequests::Target& group);

    // The rule reads and writes of the panel; its target is the group whose
    // rules it shows or waits for. Only the awaited answer counts, so a late
    // list never shows under another group, and a group selected again
    // while its write runs waits for the list that follows the write.
    PanelRequests rules_;
    // The rule list shown holds the service's rules (and the user's edits).
    bool rulesShown_ = false;
    // Releases, group, key pair, volume and snapshot removals still running,
    // by row.
    PanelRequests groupChanges_;
    PanelRequests keyChanges_;
    PanelRequests addressChanges_;
    PanelRequests volumeChanges_;
    PanelRequests snapshotChanges_;
};

#endif
