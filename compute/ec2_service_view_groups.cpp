// The Groups tab of the compute page: the account's security groups and the
// ingress rules of the selected one, edited locally and applied as a whole
// list (the library works out what to revoke and what to grant).
#include "ec2_service_view.h"

#include "create_ec2_group_dialog.h"
#include "group_permission_dialog.h"
#include "ip_permission_dialog.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "permission_requests.h"
#include "record_copy.h"
#include "row_removal.h"
#include "ui_EC2ServiceView.h"

#include <QByteArray>

#include <cstring>

#include <vector>

namespace {

// Rule rows keep the rule's values as the service gave them (or as the
// dialog produced them), so that Apply sends back exactly what it read:
// the protocol in column 1 and the address range in column 4, both under
// this role.
constexpr int kRuleValueRole = Qt::UserRole;
// A source group is granted every port at once; the service reports it
// with the ports of its TCP rule.
constexpr int kLastPort = 65535;

} // namespace

void EC2ServiceView::refreshGroupList(uint number) {
    mergeList(number, ui->groupsTreeWidget, KorvanTableGroups, KorvanItemGroup,
              [](KorvanTreeWidgetItem* row, const KorvanRecord& record, bool created) {
                  if (!created)
                      return;
                  row->setText(0, KorvanUtils::stringValue(&record, KorvanAttrName));
                  row->setText(1, KorvanUtils::stringValue(&record, KorvanAttrDescription));
              });
}

void EC2ServiceView::createGroup() {
    CreateEC2GroupDialog dialog(this);
    if (!AskedTargets(accountNumber).accepted(dialog))
        return;
    korvan_create_group(dialog.groupName().toUtf8().constData(),
                        dialog.description().toUtf8().constData(), accountNumber, nullptr);
}

void EC2ServiceView::removeGroup() {
    KorvanTreeWidgetItem* row = selectedRow(ui->groupsTreeWidget);
    if (!row || groupChanges_.changeRuns({row->recordId}))
        return;
    korvan_delete_group(row->recordId, groupChanges_.startChange({row->recordId}));
    validateUI();
}

void EC2ServiceView::disableRulesPanel() {
    ui->addGroupPermissionToolButton->setEnabled(false);
    ui->addIPPermissionToolButton->setEnabled(false);
    ui->permissionTreeWidget->setEnabled(false);
    ui->applyPermissionToolButton->setEnabled(false);
    ui->removePermissionToolButton->setEnabled(false);
}

void EC2ServiceView::enableRulesPanel() {
    ui->addGroupPermissionToolButton->setEnabled(true);
    ui->addIPPermissionToolButton->setEnabled(true);
    ui->permissionTreeWidget->setEnabled(true);
}

void EC2ServiceView::groupSelectionChanged() {
    KorvanTreeWidgetItem* row = selectedRow(ui->groupsTreeWidget);
    readRules(row ? PanelRequests::Target{row->recordId} : PanelRequests::Target{});
}

void EC2ServiceView::readRules(const PanelRequests::Target& group) {
    disableRulesPanel();
    ui->permissionTreeWidget->clear();
    rulesShown_ = false;
    // Reads of the group before are cancelled; writes finish (their
    // answers no longer count).
    void* token = rules_.show(group);
    if (token)
        PermissionRequests::current().getIpPermissions(group.first(), token);
}

void EC2ServiceView::ruleChangeEnded(void* token, const PanelRequests::Target& group) {
    // A write that failed sends no list: the panel reads the rules anew.
    if (group == rules_.target() && rules_.isAwaited(token))
        readRules(group);
}

void EC2ServiceView::appendRule(const KorvanIPPermission& rule) {
    const bool group = rule.sourceKind == KorvanIPSourceGroup;
    auto* row = new KorvanTreeWidgetItem(group ? KorvanItemGroupPermission : KorvanItemIPPermission);
    row->fromPort = rule.fromPort;
    row->toPort = rule.toPort;
    row->setData(1, kRuleValueRole, rule.protocol);
    if (group) {
        row->setIcon(0, groupIcon);
        for (int column = 1; column <= 3; ++column)
            row->setText(column, QStringLiteral("--"));
        row->groupName = QString::fromUtf8(rule.groupName ? rule.groupName : "");
        row->userId = QString::fromUtf8(rule.userId ? rule.userId : "");
        row->setText(4, row->groupName + QLatin1Char('/') + row->userId);
    } else {
        row->setIcon(0, addressIcon);
        row->setText(1, IpPermissionDialog::protocolText(rule.protocol));
        row->setText(2, QStringLiteral("%1").arg(rule.fromPort));
        row->setText(3, QStringLiteral("%1").arg(rule.toPort));
        row->setText(4, QStringLiteral("%1.%2.%3.%4/%5")
                            .arg(uint(rule.address[0]))
                            .arg(uint(rule.address[1]))
                            .arg(uint(rule.address[2]))
                            .arg(uint(rule.address[3]))
                            .arg(uint(rule.prefixLength)));
        QByteArray range(reinterpret_cast<const char*>(rule.address), 4);
        range.append(char(rule.prefixLength));
        row->setData(4, kRuleValueRole, range);
    }
    ui->permissionTreeWidget->addTopLevelItem(row);
}

void EC2ServiceView::refreshIPPermission(KorvanIPPermission* permission, size_t size, ulong,
                                         void* userdata) {
    // Only the answer the panel waits for: an earlier group's list, the
    // list of a group from before its write, or another page's, never
    // stands for the selected group's rules.
    const bool awaited = rules_.isAwaited(userdata);
    if (rules_.owns(userdata))
        rules_.answered(userdata);
    if (!awaited || rulesShown_)
        return;
    rulesShown_ = true;
    ui->permissionTreeWidget->clear();
    for (size_t i = 0; i < size; ++i)
        appendRule(permission[i]);
    enableRulesPanel();
}

AskedTargets EC2ServiceView::askedAboutRules() const {
    // The rows go to the list they were asked for, not to the rules of a
    // group selected meanwhile.
    AskedTargets asked(accountNumber);
    const PanelRequests::Target group = rules_.target();
    asked.require([this, group] { return rulesShown_ && rules_.target() == group; });
    if (!group.isEmpty())
        asked.addRecord(KorvanTableGroups, group.first());
    return asked;
}

void EC2ServiceView::addIPPermission() {
    const AskedTargets asked = askedAboutRules();
    IpPermissionDialog dialog(this);
    if (!asked.accepted(dialog))
        return;
    KorvanIPPermission rule{};
    rule.protocol = dialog.protocol();
    rule.fromPort = dialog.fromPort();
    rule.toPort = dialog.toPort();
    rule.sourceKind = KorvanIPSourceCidr;
    unsigned char range[5] = {};
    if (!IpPermissionDialog::parseAddressRange(dialog.address(), range))
        return; // the dialog takes no other address
    std::memcpy(rule.address, range, 4);
    rule.prefixLength = range[4];
    appendRule(rule);
    QTreeWidget* tree = ui->permissionTreeWidget;
    tree->topLevelItem(tree->topLevelItemCount() - 1)->setText(4, dialog.address());
    ui->applyPermissionToolButton->setEnabled(true);
}

QString EC2ServiceView::ownerID() const {
    RecordCopy groups;
    if (!groups.read(KorvanTableGroups, accountNumber) || groups.size() == 0)
        return QString();
    return KorvanUtils::stringValue(&groups[0], KorvanAttrGroupOwnerId);
}

void EC2ServiceView::addGroupPermission() {
    const AskedTargets asked = askedAboutRules();
    GroupPermissionDialog dialog(this, accountNumber, ownerID());
    if (!asked.accepted(dialog))
        return;
    const QByteArray groupName = dialog.groupName().toUtf8();
    const QByteArray userId = dialog.ownerID().toUtf8();
    KorvanIPPermission rule{};
    rule.protocol = KorvanIPProtocolTcp;
    rule.fromPort = 0;
    rule.toPort = kLastPort;
    rule.sourceKind = KorvanIPSourceGroup;
    rule.groupName = const_cast<char*>(groupName.constData());
    rule.userId = const_cast<char*>(userId.constData());
    appendRule(rule);
    ui->applyPermissionToolButton->setEnabled(true);
}

void EC2ServiceView::groupPermissionSelectionChanged() {
    ui->removePermissionToolButton->setEnabled(
        !ui->permissionTreeWidget->selectedItems().isEmpty());
}

void EC2ServiceView::removeGroupPermission() {
    const QList<QTreeWidgetItem*> selected = ui->permissionTreeWidget->selectedItems();
    if (selected.isEmpty())
        return;
    RowRemoval::remove(ui->permissionTreeWidget, selected.first());
    ui->applyPermissionToolButton->setEnabled(true);
}

void EC2ServiceView::saveIPPermission() {
    KorvanTreeWidgetItem* group = selectedRow(ui->groupsTreeWidget);
    // The rows are those of the panel's group; they go to no other group.
    if (!group || !rulesShown_ || rules_.target() != PanelRequests::Target{group->recordId})
        return;
    QTreeWidget* tree = ui->permissionTreeWidget;
    const int count = tree->topLevelItemCount();
    std::vector<KorvanIPPermission> rules(size_t(count), KorvanIPPermission{});
    std::vector<QByteArray> texts; // alive until the library has copied them
    texts.reserve(size_t(count) * 2);
    for (int i = 0; i < count; ++i) {
        auto* row = static_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
        KorvanIPPermission& rule = rules[size_t(i)];
        rule.protocol = row->data(1, kRuleValueRole).toInt();
        rule.fromPort = row->fromPort;
        rule.toPort = row->toPort;
        if (row->type() == KorvanItemGroupPermission) {
            rule.sourceKind = KorvanIPSourceGroup;
            texts.push_back(row->groupName.toUtf8());
            rule.groupName = const_cast<char*>(texts.back().constData());
            texts.push_back(row->userId.toUtf8());
            rule.userId = const_cast<char*>(texts.back().constData());
        } else {
            rule.sourceKind = KorvanIPSourceCidr;
            const QByteArray range = row->data(4, kRuleValueRole).toByteArray();
            if (range.size() == 5) {
                std::memcpy(rule.address, range.constData(), 4);
                rule.prefixLength = static_cast<unsigned char>(range[4]);
            }
        }
    }
    void* token = rules_.change();
    if (PermissionRequests::current().setIpPermissions(rules.data(), rules.size(),
                                                       group->recordId, token) != KorvanErrorNone) {
        // Refused at once (and reported): the edits stay for the user to mend.
        rules_.stopWaiting();
        return;
    }
    rulesShown_ = false;
    disableRulesPanel();
}
