// The navigation tree of the main window: the nodes merged from the store,
// the page of each node, and the tree's commands.
#include "korvan_window.h"

#include "account_manager.h"
#include "account_widget.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_presenter.h"
#include "page_parking.h"
#include "record_copy.h"
#include "ui_KorvanWindow.h"

#include "compute/ec2_images_view.h"
#include "compute/ec2_service_view.h"
#include "compute/instances_view.h"
#include "storage/bucket_viewer.h"
#include "storage/s3_service_view.h"

#include <QGridLayout>
#include <QHash>
#include <QMenu>
#include <QTreeWidgetItemIterator>

#include <cstdlib>

namespace {

// The list operations that Refresh starts for each kind of node.
struct RefreshRow {
    int kind;
    bool bySecondaryId; // the parent is the node's secondaryId, else its recordId
    QVector<int> tables;
};

// A node's type() picks its row, and refresh() starts that row's listings in the order written
// here. A kind without a row is not refreshed. Bucket and group nodes use the secondaryId because
// their recordId names the bucket or the group, while the listing needs the bucket's root folder
// or the account number.
const RefreshRow kRefreshTable[] = {
    {KorvanItemAccount,
     false,
     {KorvanTableBuckets, KorvanTableImages, KorvanTableGroups, KorvanTableInstances,
      KorvanTableZones, KorvanTableKeyPairs}},
    {KorvanItemS3, false, {KorvanTableBuckets}},
    {KorvanItemEC2,
     false,
     {KorvanTableImages, KorvanTableGroups, KorvanTableInstances, KorvanTableZones,
      KorvanTableKeyPairs, KorvanTableVolumes, KorvanTableSnapshots, KorvanTableAddresses}},
    {KorvanItemBucket, true, {KorvanTableObjects}},
    {KorvanItemImages, false, {KorvanTableImages}},
    {KorvanItemGroup,
     true,
     {KorvanTableGroups, KorvanTableInstances, KorvanTableVolumes, KorvanTableAddresses}},
};

// The ids mean different things by kind: account, S3, EC2 and image nodes carry the account number
// as recordId and 0 as secondaryId, a bucket node its own id and its root folder, a group node its
// own id (0 for all instances) and the account number. createPage() and refresh() rely on this.
// The node comes back without text or parent, and the caller must add it to the tree.
KorvanTreeWidgetItem* newNode(int kind, uint recordId, uint secondaryId, const QIcon& icon) {
    auto* node = new KorvanTreeWidgetItem(kind);
    node->recordId = recordId;
    node->secondaryId = secondaryId;
    node->setIcon(0, icon);
    return node;
}

// Instances per security-group name; a record without group names counts
// only toward the total.
QHash<QString, int> instancesPerGroup(const RecordCopy& instances) {
    // An instance in several groups counts once in each, so the group counts can add up to more
    // than the number of instances: with one instance in web and db and another in web, web gets 2
    // and db 1.
    QHash<QString, int> counts;
    for (const KorvanRecord& instance : instances) {
        char** names = nullptr;
        if (korvan_record_get_string_list(&names, &instance, KorvanAttrGroupNames) !=
            KorvanErrorNone)
            continue;
        // The list ends at a null entry. The strings and the array are separate allocations that
        // belong to this function, so each string is freed after it is copied and the array last.
        for (char** name = names; name && *name; ++name) {
            counts[QString::fromUtf8(*name)] += 1;
            free(*name);
        }
        free(names);
    }
    return counts;
}

} // namespace

KorvanTreeWidgetItem* KorvanWindow::accountNode(uint accountNumber) const {
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i) {
        auto* node = dynamic_cast<KorvanTreeWidgetItem*>(ui->treeWidget->topLevelItem(i));
        if (node && node->recordId == accountNumber)
            return node;
    }
    return nullptr;
}

// A service node carries its account's number as recordId, hence the lookup by that number. Null
// when the account has no node or its node has no S3 child; callers must check.
KorvanTreeWidgetItem* KorvanWindow::s3Node(uint accountNumber) const {
    KorvanTreeWidgetItem* account = accountNode(accountNumber);
    return account ? account->findChild(KorvanItemS3, accountNumber) : nullptr;
}

KorvanTreeWidgetItem* KorvanWindow::ec2Node(uint accountNumber) const {
    KorvanTreeWidgetItem* account = accountNode(accountNumber);
    return account ? account->findChild(KorvanItemEC2, accountNumber) : nullptr;
}

// Merges the stored accounts into the tree by mark and sweep: clear the marks, find or create a
// node for each record and mark it, then remove what stayed unmarked. Nodes that stay are reused,
// so they keep their children and their pages. When the store cannot be read the tree is left as
// it is.
void KorvanWindow::refreshAccountList() {
    RecordCopy accounts;
    if (!accounts.read(KorvanTableAccounts, 0))
        return;
    QTreeWidget* tree = ui->treeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (auto* node = dynamic_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i)))
            node->seen = false;
    }
    for (const KorvanRecord& account : accounts) {
        KorvanTreeWidgetItem* node = accountNode(account.id);
        if (!node) {
            node = newNode(KorvanItemAccount, account.id, 0, QIcon());
            ui->treeWidget->addTopLevelItem(node);
        }
        node->setText(0, KorvanUtils::stringValue(&account, KorvanAttrName));
        node->seen = true;
        // Must come before the list refreshes below, which look up the S3 and EC2 nodes and add
        // nothing where these are absent.
        addServiceNodes(node, KorvanUtils::intValue(&account, KorvanAttrServices));
        // Reading a list starts its listing, which cannot succeed without
        // keys; the lists are read once keys are applied.
        if (KorvanUtils::stringValue(&account, KorvanAttrAccessKeyId).isEmpty())
            continue;
        refreshBucketList(account.id);
        refreshGroupList(account.id);
        refreshImageList(account.id);
    }
    QVector<KorvanTreeWidgetItem*> leaving;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        auto* node = dynamic_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
        if (node && !node->seen)
            leaving.append(node);
    }
    // Has to run while the leaving nodes are still in the tree, since it compares their pointers
    // with the selected node and its ancestors.
    selectFirstNodeBefore(leaving);
    KorvanUtils::removeUnmarkedTopLevelItems(tree);
}

void KorvanWindow::selectFirstNodeBefore(const QVector<KorvanTreeWidgetItem*>& leaving) {
    if (leaving.isEmpty())
        return;
    bool selectedLeaves = false;
    // Climbs from the selected node to its top-level ancestor and stops at the first one that
    // leaves. With a bucket selected in an account that goes, it tests the bucket, then S3, then
    // the account, and finds the match there.
    for (QTreeWidgetItem* item = selectedNode(); item && !selectedLeaves; item = item->parent())
        selectedLeaves = leaving.contains(static_cast<KorvanTreeWidgetItem*>(item));
    if (!selectedLeaves)
        return;
    // Else the tree would move the selection to a neighbour, whose page
    // (and its listing) would start for nothing.
    QTreeWidget* tree = ui->treeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        auto* node = static_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
        if (!leaving.contains(node)) {
            tree->setCurrentItem(node);
            return;
        }
    }
    // Reached when every top-level node leaves, so there is none to move the selection to.
    tree->clearSelection();
}

// Only adds: a service bit that is no longer set does not remove its node here. The services value
// is a bit mask, so an account with both bits gets both nodes, and repeated calls add no
// duplicates.
void KorvanWindow::addServiceNodes(KorvanTreeWidgetItem* account, int services) {
    const uint number = account->recordId;
    // Looked up by kind alone: the account node holds at most one of each.
    auto hasChild = [account](int kind) {
        for (int i = 0; i < account->childCount(); ++i) {
            if (account->child(i)->type() == kind)
                return true;
        }
        return false;
    };
    if ((services & KORVAN_SERVICE_STORAGE) && !hasChild(KorvanItemS3)) {
        KorvanTreeWidgetItem* node = newNode(KorvanItemS3, number, 0, s3Icon);
        node->setText(0, tr("S3"));
        account->addChild(node);
    }
    if ((services & KORVAN_SERVICE_COMPUTE) && !hasChild(KorvanItemEC2)) {
        KorvanTreeWidgetItem* node = newNode(KorvanItemEC2, number, 0, ec2Icon);
        node->setText(0, tr("EC2"));
        account->addChild(node);
    }
}

QIcon KorvanWindow::bucketIconFor(int location) const {
    switch (location) {
    case KorvanLocationUS:
        return usaBucketIcon;
    case KorvanLocationEU:
        return euBucketIcon;
    default:
        return bucketIcon;
    }
}

// Merges the account's buckets below its S3 node, matching them by record id. A failed read or a
// missing S3 node skips the merge, so existing bucket nodes stay, but the tree is still sorted.
void KorvanWindow::refreshBucketList(uint accountNumber) {
    RecordCopy buckets;
    KorvanTreeWidgetItem* s3 = nullptr;
    if (buckets.read(KorvanTableBuckets, accountNumber))
        s3 = s3Node(accountNumber);
    if (s3) {
        for (const KorvanRecord& bucket : buckets) {
            const QIcon icon = bucketIconFor(KorvanUtils::intValue(&bucket, KorvanAttrLocation));
            KorvanTreeWidgetItem* node = s3->findChild(KorvanItemBucket, bucket.id);
            if (!node) {
                node = newNode(KorvanItemBucket, bucket.id,
                               KorvanUtils::referenceValue(&bucket, KorvanAttrRootFolder), icon);
                // The name is given once: a bucket keeps its name.
                node->setText(0, KorvanUtils::stringValue(&bucket, KorvanAttrName));
                s3->addChild(node);
            }
            // Set for existing nodes too, so a location that has changed in the store shows at the
            // next merge.
            node->setIcon(0, icon);
            node->seen = true;
        }
        selectFirstNodeBefore(s3->unmarkedChildren(0));
        s3->removeUnmarkedChildren(0);
        // The marks are cleared after the sweep, ready for the next merge; refreshGroupList()
        // clears them at its start instead. Without this, a bucket deleted later would still be
        // marked from this pass and would stay in the tree.
        s3->unmarkChildren();
    }
    // Also puts the account nodes in order, whose names refreshAccountList() sets before it calls
    // this.
    sortTree();
}

// Group nodes show how many instances each group has, so a change in either list alters their text
// and both are read here. If the instances cannot be read the counts show 0; if the groups cannot
// be read the nodes keep their old text.
void KorvanWindow::refreshGroupList(uint accountNumber) {
    RecordCopy instances;
    const bool instancesRead = instances.read(KorvanTableInstances, accountNumber);
    const QHash<QString, int> counts =
        instancesRead ? instancesPerGroup(instances) : QHash<QString, int>();
    const int instanceCount = instancesRead ? int(instances.size()) : 0;

    RecordCopy groups;
    if (groups.read(KorvanTableGroups, accountNumber)) {
        if (KorvanTreeWidgetItem* ec2 = ec2Node(accountNumber)) {
            ec2->unmarkChildren();
            // The node for all instances is kept as a group with id 0, and InstancesView is given
            // that 0 as its group. No group record stands for it, so it is marked by hand below to
            // survive the sweep.
            KorvanTreeWidgetItem* all = ec2->findChild(KorvanItemGroup, 0);
            if (!all) {
                all = newNode(KorvanItemGroup, 0, accountNumber, instanceIcon);
                ec2->addChild(all);
            }
            all->setText(0, tr("Instances (%1)").arg(instanceCount));
            all->seen = true;
            for (const KorvanRecord& group : groups) {
                KorvanTreeWidgetItem* node = ec2->findChild(KorvanItemGroup, group.id);
                if (!node) {
                    node = newNode(KorvanItemGroup, group.id, accountNumber, groupsIcon);
                    ec2->addChild(node);
                }
                const QString name = KorvanUtils::stringValue(&group, KorvanAttrName);
                // Instances name their groups by text, not by id, so the count is looked up by
                // name; a group that no instance names shows 0.
                node->setText(0, QStringLiteral("%1 (%2)").arg(name).arg(counts.value(name)));
                node->seen = true;
            }
            // Limited to group nodes because the images node is also a child of EC2 and was
            // unmarked above; a sweep of every kind would take it away.
            selectFirstNodeBefore(ec2->unmarkedChildren(KorvanItemGroup));
            ec2->removeUnmarkedChildren(KorvanItemGroup);
        }
    }
    sortTree();
}

// Keeps a single node with the number of images; the images themselves get no nodes, so there is
// nothing to sweep. The node is made at the first successful read and stays when the count falls
// to 0.
void KorvanWindow::refreshImageList(uint accountNumber) {
    RecordCopy images;
    if (!images.read(KorvanTableImages, accountNumber))
        return;
    KorvanTreeWidgetItem* ec2 = ec2Node(accountNumber);
    if (!ec2)
        return;
    KorvanTreeWidgetItem* node = ec2->findChild(KorvanItemImages, accountNumber);
    if (!node) {
        node = newNode(KorvanItemImages, accountNumber, 0, imagesIcon);
        ec2->addChild(node);
    }
    node->setText(0, tr("Images (%1)").arg(images.size()));
}

void KorvanWindow::sortTree() {
    ui->treeWidget->sortItems(0, Qt::AscendingOrder);
}

KorvanTreeWidgetItem* KorvanWindow::selectedNode() const {
    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    return selected.isEmpty() ? nullptr : dynamic_cast<KorvanTreeWidgetItem*>(selected.first());
}

// Swaps the page in the work area for that of the selected node. A page is created when its node
// is first selected and then kept by the node, so coming back to it shows the same widget with its
// state.
void KorvanWindow::selectionDidChange() {
    if (ui->treeWidget->selectedItems().isEmpty() && ui->treeWidget->topLevelItemCount() > 0) {
        // Keeps some node selected while the tree has any. The change of selection made here calls
        // for a page of its own, so this run stops without touching the current one.
        ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(0));
        return;
    }
    // Comes before the lookup of the new page, so that the layout holds one page at a time and
    // nothing stays shown when no node is selected.
    detachCurrentPage();
    KorvanTreeWidgetItem* node = selectedNode();
    if (!node)
        return;
    updateWindowTitle();
    QWidget* page = node->widget();
    if (!page) {
        page = createPage(node);
        node->setWidget(page);
    }
    if (!page)
        return;
    page->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Adding the page to the layout also makes it a child of the work area again, which
    // detachCurrentPage() had undone.
    ui->widget->layout()->addWidget(page);
    page->show();
    currentPage = page;
}

void KorvanWindow::updateWindowTitle() {
    if (const KorvanTreeWidgetItem* node = selectedNode())
        setWindowTitle(tr("Korvan - %1").arg(node->text(0)));
}

// Takes the page out of the work area without deleting it, so its node can show it again later.
// currentPage is already null if the page was deleted meanwhile, and then there is nothing to do.
void KorvanWindow::detachCurrentPage() {
    QWidget* page = currentPage.data();
    currentPage = nullptr;
    if (!page)
        return;
    ui->widget->layout()->removeWidget(page);
    page->setParent(nullptr);
    page->hide();
    // A page whose node went while it was shown belongs to nobody now; it
    // may still run a modal loop of its own, so it is parked.
    if (!nodeHoldsPage(page))
        PageParking::park(page);
}

// Searches nodes at every depth, since bucket, group and image pages belong to nodes below the top
// level. Only the pointers are compared.
bool KorvanWindow::nodeHoldsPage(const QWidget* page) const {
    for (QTreeWidgetItemIterator it(ui->treeWidget); *it; ++it) {
        auto* node = dynamic_cast<KorvanTreeWidgetItem*>(*it);
        if (node && node->widget() == page)
            return true;
    }
    return false;
}

// Null for a kind without a page, which leaves the work area empty. The group case passes its ids
// in the reverse order of the bucket case, because the view takes the account first and a group
// node keeps the account in secondaryId.
QWidget* KorvanWindow::createPage(const KorvanTreeWidgetItem* node) {
    QWidget* workArea = ui->widget;
    switch (node->type()) {
    case KorvanItemAccount:
        return new AccountWidget(workArea, node->recordId);
    case KorvanItemS3:
        return new S3ServiceView(workArea, node->recordId);
    case KorvanItemEC2:
        return new EC2ServiceView(workArea, node->recordId);
    case KorvanItemBucket:
        return new BucketViewer(workArea, node->recordId, node->secondaryId);
    case KorvanItemGroup:
        return new InstancesView(workArea, node->secondaryId, node->recordId);
    case KorvanItemImages:
        return new EC2ImagesView(workArea, node->recordId);
    default:
        return nullptr;
    }
}

// Only starts the listings; the nodes change when the merged lists are read again. For group 7 of
// account 3 the parent is 3, so the groups, instances, volumes and addresses of the whole account
// are listed.
void KorvanWindow::refresh() {
    const KorvanTreeWidgetItem* node = selectedNode();
    if (!node)
        return;
    for (const RefreshRow& row : kRefreshTable) {
        if (row.kind != node->type())
            continue;
        const uint parent = row.bySecondaryId ? node->secondaryId : node->recordId;
        // With no userdata, MessageCenter does not take a failure for one of its periodic refresh,
        // so an earlier box of that refresh does not silence it.
        for (int table : row.tables)
            korvan_refresh_records(table, parent, nullptr);
    }
}

// The menu acts on the selected node; pos only decides where it opens.
void KorvanWindow::contextMenuEvent(QPoint pos) {
    const KorvanTreeWidgetItem* node = selectedNode();
    if (!node)
        return;
    QMenu menu(ui->treeWidget);
    menu.addAction(refreshAction);
    if (node->type() == KorvanItemAccount)
        menu.addAction(removeAction);
    menu.exec(ui->treeWidget->viewport()->mapToGlobal(pos));
}

void KorvanWindow::createAccount() {
    const uint number = AccountManager::instance()->createDefaultAccount();
    // Called directly rather than left to the queued change notification, because the new node
    // must exist before it can be selected.
    refreshAccountList();
    if (KorvanTreeWidgetItem* node = accountNode(number))
        ui->treeWidget->setCurrentItem(node);
}

void KorvanWindow::removeAccount() {
    const KorvanTreeWidgetItem* node = selectedNode();
    if (!node || node->type() != KorvanItemAccount)
        return;
    // Copied before the question, as the node must not be read after it.
    const uint number = node->recordId;
    const QString text =
        tr("Are you sure you want to remove the account \"%1\"?").arg(node->text(0));
    // The box runs the event loop: the node, and this window, may be gone after it.
    QPointer<KorvanWindow> self(this);
    // The order of the two tests matters: self is checked after the box has closed, before
    // anything else is done. The tree is not touched here; refreshAccountList() drops the node
    // once the store no longer has the account.
    if (!MessagePresenter::current().question(Prompt{this, QMessageBox::Question, QString(), text}) ||
        !self)
        return;
    AccountManager::instance()->removeAccount(number);
}
