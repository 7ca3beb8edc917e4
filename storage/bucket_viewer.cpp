#include "bucket_viewer.h"

#include "acp_widget.h"
#include "delimiter_dialog.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "lister_tree_widget.h"
#include "message_center.h"
#include "message_presenter.h"
#include "record_copy.h"
#include "ui_BucketViewer.h"

#include "korvan.h"

#include <QAction>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTableWidget>

#include <vector>

namespace {

constexpr int kAnimationInterval = 50; // ms
constexpr int kDateColumnWidth = 120;
constexpr int kSizeColumnWidth = 60;
const char* const kDelimitersGroup = "Delimiters";
const char* const kBucketAclGroup = "BucketACL";

// The delimiter combo box: fixed entries, then one of the user's own.
enum DelimiterIndex {
    SlashIndex = 0,
    BackslashIndex = 1,
    DotIndex = 2,
    NoneIndex = 3,
    OtherIndex = 4,
    OwnIndex = 5
};

// What a drop left out and why, one sentence a line; empty when it left
// nothing out.
QString leftOutText(const QStringList& paths, const KorvanUploadCount& count) {
    QStringList lines;
    if (count.files == 0) {
        lines << (paths.size() == 1
                      ? BucketViewer::tr("Nothing was uploaded: \"%1\" holds no files.")
                            .arg(QFileInfo(QDir::cleanPath(paths.first())).fileName())
                      : BucketViewer::tr(
                            "Nothing was uploaded: the %1 dropped items hold no files.")
                            .arg(paths.size()));
    }
    if (count.links == 1)
        lines << BucketViewer::tr(
            "1 link was left out: links inside a dropped folder are not followed.");
    else if (count.links > 1)
        lines << BucketViewer::tr(
                     "%1 links were left out: links inside a dropped folder are not followed.")
                     .arg(count.links);
    if (count.others == 1)
        lines << BucketViewer::tr("1 special file (a pipe, socket or device) was left out: only "
                                  "regular files are uploaded.");
    else if (count.others > 1)
        lines << BucketViewer::tr("%1 special files (pipes, sockets or devices) were left out: "
                                  "only regular files are uploaded.")
                     .arg(count.others);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

BucketViewer::BucketViewer(QWidget* parent, uint bucketId, uint rootPrefixId)
    : QWidget(parent), ui_(std::make_unique<Ui_BucketViewerClass>()), bucketId(bucketId),
      rootPrefixId(rootPrefixId) {
    ui_->setupUi(this);
    rows_ = std::make_unique<ObjectTree>(ui_->treeWidget);
    // A large folder loses its rows in a later turn than its listing's.
    rows_->setRemovalHandler([this] { forgetGoneTargets(); });

    auto* acpLayout = new QGridLayout(ui_->acpContainer);
    acpLayout->setContentsMargins(0, 0, 0, 0);
    acpWidget = new AcpWidget(ui_->acpContainer);
    acpWidget->setMode(AcpWidget::ObjectsMode);
    acpWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    acpLayout->addWidget(acpWidget, 0, 0);
    acpWidget->show();

    ListerTreeWidget* tree = ui_->treeWidget;
    QHeaderView* header = tree->header();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(1, kDateColumnWidth);
    header->resizeSection(2, kSizeColumnWidth);
    header->setStretchLastSection(false);
    tree->sortByColumn(0, Qt::AscendingOrder);
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    tree->setDropIndicatorShown(true);

    QTableWidget* meta = ui_->metaTableWidget;
    meta->verticalHeader()->hide();
    meta->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    meta->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    meta->horizontalHeader()->setStretchLastSection(true);
    meta->sortByColumn(0, Qt::AscendingOrder);

    // Before any connection: moving the combo box here must not reach
    // setDelimiter.
    updateBucketInfo();

    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::objectListListingStarted, this,
            &BucketViewer::objectListListingStarted);
    connect(center, &MessageCenter::objectListChanged, this,
            &BucketViewer::objectListListingChanged);
    connect(center, &MessageCenter::objectListListingFinished, this,
            &BucketViewer::objectListListingFinished);
    connect(center, &MessageCenter::metaListChanged, this, &BucketViewer::metaListChanged);
    connect(center, &MessageCenter::objectRemoved, this, &BucketViewer::objectRemoved);
    connect(center, &MessageCenter::objectListCancelled, this,
            &BucketViewer::objectListCancelled);
    connect(center, &MessageCenter::bucketListChanged, this, &BucketViewer::updateBucketInfo);
    connect(tree, &QTreeWidget::itemExpanded, this, &BucketViewer::itemDidExpand);
    connect(tree, &QTreeWidget::itemCollapsed, this, &BucketViewer::itemDidCollapse);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &BucketViewer::selectionDidChange);
    connect(tree, &QTreeWidget::customContextMenuRequested, this,
            qOverload<QPoint>(&BucketViewer::contextMenuEvent));
    connect(tree, &ListerTreeWidget::dropReceived, this, &BucketViewer::uploadFiles);
    // The selection a file drag left behind is followed once the drag ends.
    connect(tree, &ListerTreeWidget::fileDragEnded, this, &BucketViewer::selectionDidChange);
    connect(ui_->delimiterComboBox, &QComboBox::currentIndexChanged, this,
            &BucketViewer::setDelimiter);

    deleteAction = new QAction(tr("&Delete"), this);
    deleteAction->setObjectName(QStringLiteral("deleteAction"));
    connect(deleteAction, &QAction::triggered, this, &BucketViewer::deleteObjects);
    downloadAction = new QAction(tr("&Download"), this);
    downloadAction->setObjectName(QStringLiteral("downloadAction"));
    connect(downloadAction, &QAction::triggered, this, &BucketViewer::downloadObjects);
    refreshAction = new QAction(tr("&Refresh"), this);
    refreshAction->setObjectName(QStringLiteral("refreshAction"));
    connect(refreshAction, &QAction::triggered, this, &BucketViewer::refreshObjects);

    if (vanished_)
        bucketVanished();
    else
        listPrefix(this->rootPrefixId);

    connect(&animationTimer, &QTimer::timeout, this, &BucketViewer::updateAnimation);
    animationTimer.start(kAnimationInterval);
}

BucketViewer::~BucketViewer() {
    KorvanUtils::cancelOperations(ui_->treeWidget);
    // The listings of folders not yet filled, and of those being listed.
    QSet<const void*> folders;
    for (KorvanTreeWidgetItem* placeholder : rows_->loadingItems()) {
        if (placeholder->parent())
            folders.insert(static_cast<QTreeWidgetItem*>(placeholder->parent()));
    }
    for (uint prefix : busyPrefixes) {
        if (KorvanTreeWidgetItem* folder = rows_->row(prefix))
            folders.insert(static_cast<QTreeWidgetItem*>(folder));
    }
    if (!folders.isEmpty())
        KorvanUtils::cancelOperations(folders);
    KorvanUtils::cancelOperations(ui_->metaTableWidget);
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
    // The tree reports selection changes while it deletes its rows, after
    // this page is gone.
    disconnect(ui_->treeWidget, nullptr, this, nullptr);
    disconnect(ui_->delimiterComboBox, nullptr, this, nullptr);
    animationTimer.stop();
}

void BucketViewer::updateBucketInfo() {
    if (vanished_)
        return;
    QString newDelimiter;
    uint newRoot = 0;
    bool found = false;
    // A failed copy proves nothing: only a complete search finds a bucket gone.
    bool complete = true;
    RecordCopy accounts;
    if (!accounts.read(KorvanTableAccounts, 0)) {
        complete = false;
    } else {
        for (const KorvanRecord& account : accounts) {
            RecordCopy buckets;
            if (!buckets.read(KorvanTableBuckets, account.id)) {
                complete = false;
                continue;
            }
            for (const KorvanRecord& bucket : buckets) {
                if (bucket.id != bucketId)
                    continue;
                newDelimiter = KorvanUtils::stringValue(&bucket, KorvanAttrDelimiter);
                newRoot = KorvanUtils::referenceValue(&bucket, KorvanAttrRootFolder);
                bucketName = KorvanUtils::stringValue(&bucket, KorvanAttrName);
                if (accountId_ != account.id) {
                    accountId_ = account.id;
                    AskedTargets scope(accountId_);
                    scope.addRecord(KorvanTableBuckets, bucketId);
                    acpWidget->setScope(scope);
                }
                found = true;
                break;
            }
            if (found)
                break;
        }
    }
    if (!found) {
        if (complete) {
            vanished_ = true;
            // During construction the page finishes setting up first.
            if (deleteAction)
                bucketVanished();
        }
        return;
    }

    if (newDelimiter != delimiter || newRoot != rootPrefixId) {
        // The rows are rebuilt by the library's announcement of the root
        // folder, which follows a change of delimiter.
        delimiter = newDelimiter;
        rootPrefixId = newRoot;
        rows_->setDelimiter(delimiter);
    }
    showDelimiter(delimiter);

    QSettings settings;
    settings.beginGroup(QLatin1String(kDelimitersGroup));
    const QString stored = settings.value(bucketName, QStringLiteral("/")).toString();
    settings.endGroup();
    if (stored != delimiter)
        korvan_set_bucket_delimiter(bucketId, stored.toUtf8().constData(), nullptr);
}

void BucketViewer::bucketVanished() {
    KorvanUtils::cancelOperations(ui_->treeWidget);
    KorvanUtils::cancelOperations(ui_->metaTableWidget);
    delimiter.clear();
    rootPrefixId = 0;
    busyPrefixes.clear();
    cancelledPrefixes_.clear();
    acpWidget->setTargets(nullptr);
    rows_->clear();
    ui_->metaTableWidget->setRowCount(0);
    ui_->metaTableWidget->setEnabled(false);
    ui_->treeWidget->setEnabled(false);
    ui_->delimiterComboBox->setEnabled(false);
    deleteAction->setEnabled(false);
    downloadAction->setEnabled(false);
    refreshAction->setEnabled(false);
}

void BucketViewer::showDelimiter(const QString& shown) {
    QComboBox* combo = ui_->delimiterComboBox;
    int index = OwnIndex;
    if (shown == QLatin1String("/"))
        index = SlashIndex;
    else if (shown == QLatin1String("\\"))
        index = BackslashIndex;
    else if (shown == QLatin1String("."))
        index = DotIndex;
    else if (shown.isEmpty())
        index = NoneIndex;
    showingDelimiter_ = true;
    if (index == OwnIndex) {
        if (combo->count() == OwnIndex)
            combo->addItem(shown);
        else
            combo->setItemText(OwnIndex, shown);
    }
    combo->setCurrentIndex(index);
    if (index != OwnIndex && combo->count() > OwnIndex)
        combo->removeItem(OwnIndex);
    showingDelimiter_ = false;
}

void BucketViewer::setDelimiter() {
    if (showingDelimiter_ || vanished_)
        return;
    QComboBox* combo = ui_->delimiterComboBox;
    QString chosen;
    switch (combo->currentIndex()) {
    case SlashIndex:
        chosen = QStringLiteral("/");
        break;
    case BackslashIndex:
        chosen = QStringLiteral("\\");
        break;
    case DotIndex:
        chosen = QStringLiteral(".");
        break;
    case NoneIndex:
        break;
    case OtherIndex: {
        DelimiterDialog dialog(this);
        // Cancelled, or the bucket went meanwhile (the setting would go to
        // any bucket of its name): back to the delimiter in force.
        if (!askedAbout({}).accepted(dialog)) {
            showDelimiter(delimiter);
            return;
        }
        chosen = dialog.delimiter();
        break;
    }
    default:
        chosen = combo->itemText(OwnIndex);
        break;
    }
    QSettings settings;
    settings.beginGroup(QLatin1String(kDelimitersGroup));
    settings.setValue(bucketName, chosen);
    settings.endGroup();
    korvan_set_bucket_delimiter(bucketId, chosen.toUtf8().constData(), nullptr);
    // The bucket's announcement moves the box as well, but none comes when
    // the delimiter was in force already: "Other..." must not stay chosen.
    showDelimiter(chosen);
}

void BucketViewer::listPrefix(uint prefixId) {
    // The root folder of no bucket (0) holds the root folders of every
    // bucket: never listed here.
    if (vanished_ || prefixId == 0 || rootPrefixId == 0)
        return;
    KorvanTreeWidgetItem* folder = nullptr;
    if (prefixId != rootPrefixId) {
        folder = rows_->row(prefixId);
        if (!folder || folder->type() != KorvanItemFolder)
            return; // not a folder this page shows
    }
    // The userdata names what asked, so that collapsing a folder or closing
    // the page cancels the listing a first read starts.
    void* owner = folder ? static_cast<void*>(static_cast<QTreeWidgetItem*>(folder))
                         : static_cast<void*>(ui_->treeWidget);
    auto records = std::make_unique<RecordCopy>();
    if (!records->read(KorvanTableObjects, prefixId, owner))
        return;
    // A listing that only adds rows, or removes rows the editor does not
    // show, keeps the editor and its unsaved changes.
    if (rows_->merge(folder, std::move(records)))
        forgetGoneTargets();
}

void BucketViewer::forgetGoneTargets() {
    // A target whose row went, or whose folder's row went with its subtree.
    for (uint id : acpWidget->targets()) {
        if (!rows_->row(id)) {
            acpWidget->setTargets(nullptr);
            return;
        }
    }
}

void BucketViewer::objectListListingStarted(uint parentPrefix, void*) {
    busyPrefixes.insert(parentPrefix);
}

void BucketViewer::objectListListingChanged(uint parentPrefix, void*) {
    // During a listing its records are merged once, when it finishes.
    if (!busyPrefixes.contains(parentPrefix))
        listPrefix(parentPrefix);
}

void BucketViewer::objectListListingFinished(uint parentPrefix, void*) {
    busyPrefixes.remove(parentPrefix);
    listPrefix(parentPrefix);
    // A cancelled listing took its records with it: the folder stays
    // expandable, and its next expansion asks for it again.
    if (cancelledPrefixes_.contains(parentPrefix)) {
        if (KorvanTreeWidgetItem* folder = rows_->row(parentPrefix))
            rows_->ensurePlaceholder(folder);
    }
}

void BucketViewer::objectRemoved(uint number, void*) {
    rows_->removeRow(number);
    forgetGoneTargets();
}

void BucketViewer::objectListCancelled(uint number, void*) {
    if (vanished_)
        return;
    if (number == rootPrefixId) {
        rows_->clear();
        forgetGoneTargets();
        return;
    }
    KorvanTreeWidgetItem* folder = rows_->row(number);
    if (!folder || folder->type() != KorvanItemFolder)
        return;
    rows_->resetFolder(folder);
    folder->setExpanded(false);
    forgetGoneTargets();
}

void BucketViewer::itemDidExpand(QTreeWidgetItem* item) {
    auto* folder = dynamic_cast<KorvanTreeWidgetItem*>(item);
    if (!folder || folder->type() != KorvanItemFolder)
        return;
    rows_->folderExpanded(folder);
    if (cancelledPrefixes_.remove(folder->recordId) && !busyPrefixes.contains(folder->recordId)) {
        korvan_refresh_records(KorvanTableObjects, folder->recordId, item);
        return;
    }
    listPrefix(folder->recordId);
}

void BucketViewer::itemDidCollapse(QTreeWidgetItem* item) {
    auto* folder = dynamic_cast<KorvanTreeWidgetItem*>(item);
    if (!folder)
        return;
    rows_->folderCollapsed(folder);
    const QSet<const void*> owner{static_cast<const void*>(item)};
    if (KorvanUtils::operationsOf(owner).isEmpty())
        return;
    cancelledPrefixes_.insert(folder->recordId);
    KorvanUtils::cancelOperations(owner);
}

void BucketViewer::updateAnimation() {
    rows_->advanceAnimation();
}

QVector<uint> BucketViewer::selectedIds() const {
    QVector<uint> ids;
    for (QTreeWidgetItem* item : ui_->treeWidget->selectedItems()) {
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(item);
        if (row && row->type() != KorvanItemLoading)
            ids.append(row->recordId);
    }
    return ids;
}

void BucketViewer::selectionDidChange() {
    ListerTreeWidget* tree = ui_->treeWidget;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    QTableWidget* meta = ui_->metaTableWidget;
    meta->clearContents();
    meta->setRowCount(0);
    KorvanUtils::cancelOperations(meta);
    if (selected.size() == 1) {
        meta->setEnabled(true);
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(selected.first());
        metaListChanged(row ? row->recordId : 0, nullptr);
    } else {
        meta->setEnabled(false);
    }
    // While files are dragged over the tree the selection only previews
    // where they would land: the policies of the folders crossed (whole
    // subtrees, about to change with the upload) are not read; the editor
    // stays empty until the user selects again.
    const QVector<uint> ids = vanished_ || tree->fileDragActive() ? QVector<uint>() : selectedIds();
    acpWidget->setTargets(ids.isEmpty() ? nullptr : new QVector<uint>(ids));
}

void BucketViewer::metaListChanged(uint objectID, void*) {
    const QList<QTreeWidgetItem*> selected = ui_->treeWidget->selectedItems();
    if (selected.size() != 1)
        return;
    auto* row = dynamic_cast<KorvanTreeWidgetItem*>(selected.first());
    QTableWidget* meta = ui_->metaTableWidget;
    if (!row || row->type() != KorvanItemObject) {
        meta->setEnabled(false);
        return;
    }
    if (row->recordId != objectID)
        return; // another object's metadata
    RecordCopy entries;
    if (!entries.read(KorvanTableMetadata, objectID, meta))
        return;
    // Rows are filled unsorted and sorted once, so that each value stays
    // beside its own name.
    meta->setSortingEnabled(false);
    meta->clearContents();
    meta->setRowCount(int(entries.size()));
    int i = 0;
    for (const KorvanRecord& entry : entries) {
        auto* name = new QTableWidgetItem(KorvanUtils::stringValue(&entry, KorvanAttrName));
        auto* value = new QTableWidgetItem(KorvanUtils::stringValue(&entry, KorvanAttrValue));
        name->setFlags(Qt::ItemIsEnabled);
        value->setFlags(Qt::ItemIsEnabled);
        meta->setItem(i, 0, name);
        meta->setItem(i, 1, value);
        ++i;
    }
    meta->setSortingEnabled(true);
    meta->sortByColumn(0, Qt::AscendingOrder);
    meta->setEnabled(entries.size() > 0);
    meta->resizeRowsToContents();
}

void BucketViewer::contextMenuEvent(QPoint pos) {
    // The menu acts on what the user points at: on empty space, nothing.
    if (!ui_->treeWidget->itemAt(pos))
        ui_->treeWidget->clearSelection();
    QMenu menu(ui_->treeWidget);
    menu.addAction(refreshAction);
    menu.addAction(deleteAction);
    menu.addAction(downloadAction);
    menu.exec(ui_->treeWidget->viewport()->mapToGlobal(pos));
}

AskedTargets BucketViewer::askedAbout(const QVector<uint>& ids) const {
    AskedTargets asked(accountId_);
    asked.addRecord(KorvanTableBuckets, bucketId);
    asked.require([this, ids] {
        if (vanished_)
            return false;
        for (uint id : ids) {
            if (!rows_->row(id))
                return false;
        }
        return true;
    });
    return asked;
}

void BucketViewer::deleteObjects() {
    if (vanished_)
        return;
    // The selection of the moment the command was chosen, if it is all
    // still there once the answer is in.
    const QVector<uint> ids = selectedIds();
    const Prompt prompt{this, QMessageBox::NoIcon, QString(),
                        tr("Are you sure you want to delete the selected items?")};
    if (!askedAbout(ids).confirm(prompt))
        return;
    acpWidget->setTargets(nullptr);
    korvan_delete_objects(ids.constData(), size_t(ids.size()), nullptr);
}

void BucketViewer::downloadObjects() {
    if (vanished_)
        return;
    // The selection of the moment the command was chosen.
    const QVector<uint> ids = selectedIds();
    FileChoice choice;
    choice.parent = this;
    choice.mode = FileChoice::Directory;
    const QString directory = askedAbout(ids).chooseFile(choice);
    if (directory.isEmpty())
        return;
    korvan_download_objects(ids.constData(), size_t(ids.size()), directory.toUtf8().constData(),
                            nullptr);
}

void BucketViewer::refreshObjects() {
    if (vanished_)
        return;
    for (QTreeWidgetItem* item : ui_->treeWidget->selectedItems()) {
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(item);
        if (row && row->type() == KorvanItemFolder)
            korvan_refresh_records(KorvanTableObjects, row->recordId, nullptr);
    }
}

void BucketViewer::uploadFiles(QStringList paths, KorvanTreeWidgetItem* dropTarget) {
    const uint target = dropTarget ? dropTarget->recordId : rootPrefixId;
    if (vanished_ || target == 0 || paths.isEmpty())
        return;
    // The tree hands over local file names: they go as they are.
    std::vector<QByteArray> names;
    names.reserve(size_t(paths.size()));
    std::vector<const char*> pointers;
    for (const QString& path : paths) {
        names.push_back(path.toUtf8());
        pointers.push_back(names.back().constData());
    }
    // A path that cannot be walked is reported by the library, as the
    // upload would report it.
    KorvanUploadCount count{};
    if (korvan_count_upload_files(&count, pointers.data(), pointers.size()) != KorvanErrorNone)
        return;
    if (count.files > 0) {
        QSettings settings;
        settings.beginGroup(QLatin1String(kBucketAclGroup));
        const int cannedAcl =
            settings.contains(bucketName) ? settings.value(bucketName).toInt() : 0;
        settings.endGroup();
        korvan_upload_files(pointers.data(), pointers.size(), nullptr, 0, cannedAcl, target,
                            nullptr);
    }
    tellLeftOut(leftOutText(paths, count));
}

void BucketViewer::tellLeftOut(const QString& text) {
    if (text.isEmpty())
        return;
    // After the drop has returned: the program the files came from waits
    // for its end, and a modal box would keep it waiting.
    const Prompt prompt{this, QMessageBox::Warning, tr("Upload"), text};
    QMetaObject::invokeMethod(
        this, [prompt] { MessagePresenter::current().warning(prompt); }, Qt::QueuedConnection);
}
