#include "ec2_images_view.h"

#include "storage/acp_add_user_dialog.h"
#include "asked_targets.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "permission_requests.h"
#include "message_center.h"
#include "record_copy.h"
#include "record_count.h"
#include "register_image_dialog.h"
#include "row_removal.h"
#include "row_order.h"
#include "shaped_text_delegate.h"
#include "run_instance_dialog.h"
#include "ui_EC2ImagesView.h"

#include <QByteArray>
#include <QHeaderView>
#include <QList>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <algorithm>

#include <vector>

namespace {

enum Column {
    IdColumn = 0,
    OwnerColumn = 1,
    LocationColumn = 2,
    StateColumn = 3,
    ArchitectureColumn = 4,
    TypeColumn = 5,
    PublicColumn = 6,
    FavoriteColumn = 7
};

// The entries of filterComboBox, in order.
const int kFilterColumns[] = {LocationColumn, OwnerColumn, IdColumn};

QString favoriteKey(const QTreeWidgetItem* row) {
    return row->text(IdColumn) + QStringLiteral("-favorite");
}

constexpr int kTextColumns = PublicColumn + 1;

// An image row keeps its texts in one array and hands them to the view when
// it asks: seven texts set through setData for each of 20,000 rows were most
// of building the page.
class ImageRow final : public KorvanTreeWidgetItem {
  public:
    ImageRow() : KorvanTreeWidgetItem(KorvanItemImage) {}

    QVariant data(int column, int role) const override {
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 &&
            column < kTextColumns)
            return texts[column];
        return KorvanTreeWidgetItem::data(column, role);
    }
    QString shownText(int column) const override {
        return column >= 0 && column < kTextColumns ? texts[column]
                                                    : KorvanTreeWidgetItem::shownText(column);
    }
    // lessThan for two image rows: the texts of the column, compared where
    // they are kept, without a copy.
    bool sortsBefore(const QTreeWidgetItem& other, int column) const override {
        if (other.type() != KorvanItemImage || column < 0 || column >= kTextColumns)
            return KorvanTreeWidgetItem::sortsBefore(other, column);
        return texts[column] < static_cast<const ImageRow&>(other).texts[column];
    }

    // Tells the view of a row in the tree; an unchanged text is no change.
    bool setTextIfChanged(int column, const QString& text) {
        if (texts[column] == text)
            return false;
        texts[column] = text;
        emitDataChanged();
        return true;
    }

    QString texts[kTextColumns];
};

} // namespace

struct EC2ImagesView::RowFilter {
    QString text;
    int textColumn = LocationColumn;
    bool publicOnly = false;
    bool favoritesOnly = false;
    bool mineOnly = false;
    bool running = false;
    QString yes;
    QString owner;
    QSet<QString> runningImages;

    bool shows(const QTreeWidgetItem& item) const {
        const auto& row = static_cast<const ImageRow&>(item);
        bool shown = row.texts[textColumn].indexOf(text, 0, Qt::CaseSensitive) != -1;
        if (shown && publicOnly)
            shown = row.texts[PublicColumn].indexOf(yes, 0, Qt::CaseSensitive) != -1;
        if (shown && favoritesOnly)
            shown = row.checkState(FavoriteColumn) == Qt::Checked;
        if (shown && mineOnly)
            shown = row.texts[OwnerColumn] == owner;
        if (shown && running)
            shown = runningImages.contains(row.texts[IdColumn]);
        return shown;
    }
};

EC2ImagesView::EC2ImagesView(QWidget* parent, uint accountNumber)
    : QWidget(parent), ui_(std::make_unique<Ui_EC2ImagesViewClass>()),
      accountNumber(accountNumber),
      permissions_(
          nullptr, [](const void* userdata) { return PermissionRequests::current().running(userdata); },
          [](const RequestTokens& tokens) { PermissionRequests::current().cancel(tokens); }) {
    ui_->setupUi(this);
    architectures_[0] = tr("i386");
    architectures_[1] = tr("x86 64bit");
    kinds_[0] = tr("Machine Image");
    kinds_[1] = tr("Kernel Image");
    kinds_[2] = tr("Ramdisk Image");
    states_[0] = tr("Available");
    states_[1] = tr("Deregistred");
    publicTexts_[0] = tr("NO");
    publicTexts_[1] = tr("YES");
    rowTimer_ = new QTimer(this);
    rowTimer_->setSingleShot(true);
    rowTimer_->setInterval(0);
    connect(rowTimer_, &QTimer::timeout, this, &EC2ImagesView::addNextRows);
    ui_->treeWidget->setItemDelegate(new ShapedTextDelegate(ui_->treeWidget));
    ui_->treeWidget->sortByColumn(IdColumn, Qt::AscendingOrder);
    ui_->treeWidget->header()->setSectionResizeMode(FavoriteColumn, QHeaderView::ResizeToContents);
    ui_->treeWidget->setColumnWidth(IdColumn, 175);
    ui_->treeWidget->setColumnWidth(OwnerColumn, 110);
    ui_->treeWidget->setColumnWidth(LocationColumn, 220);

    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::imageListChanged, this, &EC2ImagesView::refreshImagesList);
    connect(center, &MessageCenter::addressListChanged, this,
            &EC2ImagesView::validateRunInstanceButton);
    connect(center, &MessageCenter::zoneListChanged, this,
            &EC2ImagesView::validateRunInstanceButton);
    connect(center, &MessageCenter::keyListChanged, this,
            &EC2ImagesView::validateRunInstanceButton);
    connect(center, &MessageCenter::imageListChanged, this,
            &EC2ImagesView::validateRunInstanceButton);
    connect(center, &MessageCenter::groupListChanged, this,
            &EC2ImagesView::validateRunInstanceButton);
    connect(center, &MessageCenter::imageLaunchPermissionList, this,
            &EC2ImagesView::imageLaunchPermissionList);
    connect(&deregistrations_, &PanelRequests::changeEnded, this,
            &EC2ImagesView::validateRemoveButton);
    connect(&permissions_, &PanelRequests::changeEnded, this,
            &EC2ImagesView::permissionChangeEnded);
    connect(ui_->filterLineEdit, &QLineEdit::textChanged, this, &EC2ImagesView::filterImagesList);
    connect(ui_->filterComboBox, &QComboBox::currentIndexChanged, this,
            &EC2ImagesView::filterImagesList);
    connect(ui_->favoriteCheckBox, &QCheckBox::clicked, this, &EC2ImagesView::filterImagesList);
    connect(ui_->runningCheckBox, &QCheckBox::clicked, this, &EC2ImagesView::filterImagesList);
    connect(ui_->myImagesCheckBox, &QCheckBox::clicked, this, &EC2ImagesView::filterImagesList);
    connect(ui_->publicCheckBox, &QCheckBox::clicked, this, &EC2ImagesView::filterImagesList);
    connect(ui_->removeImageToolButton, &QToolButton::clicked, this, &EC2ImagesView::removeImage);
    connect(ui_->registerImageToolButton, &QToolButton::clicked, this,
            &EC2ImagesView::registerImage);
    connect(ui_->runInstanceToolButton, &QToolButton::clicked, this, &EC2ImagesView::runInstance);
    connect(ui_->treeWidget, &QTreeWidget::itemSelectionChanged, this, &EC2ImagesView::validateUI);
    connect(ui_->treeWidget, &QTreeWidget::itemChanged, this, &EC2ImagesView::saveFavorite);
    connect(ui_->removeToolButton, &QToolButton::clicked, this,
            &EC2ImagesView::removeLaunchPermission);
    connect(ui_->addUsertoolButton, &QToolButton::clicked, this,
            &EC2ImagesView::addUserLaunchPermission);
    connect(ui_->publicImageCheckBox, &QCheckBox::clicked, this,
            &EC2ImagesView::publicCheckBoxChanged);
    connect(ui_->applyPermissionToolButton, &QToolButton::clicked, this,
            &EC2ImagesView::saveImagePermission);
    connect(ui_->permissionsTreeWidget, &QTreeWidget::itemSelectionChanged, this, [this] {
        ui_->removeToolButton->setEnabled(!ui_->permissionsTreeWidget->selectedItems().isEmpty());
    });

    refreshImagesList(accountNumber);
}

EC2ImagesView::~EC2ImagesView() {
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
    // Qt emits selection changes while the trees delete their rows, after
    // this page is gone.
    disconnect(ui_->treeWidget, nullptr, this, nullptr);
    disconnect(ui_->permissionsTreeWidget, nullptr, this, nullptr);
}

KorvanTreeWidgetItem* EC2ImagesView::selectedImage() const {
    const QList<QTreeWidgetItem*> selected = ui_->treeWidget->selectedItems();
    // A row the filter hides stays selected in the tree, but the user no
    // longer sees what the commands would act on.
    if (selected.isEmpty() || selected.first()->isHidden())
        return nullptr;
    return dynamic_cast<KorvanTreeWidgetItem*>(selected.first());
}

void EC2ImagesView::refreshImagesList(uint number) {
    if (number != accountNumber)
        return;
    auto images = std::make_unique<RecordCopy>();
    const bool changed =
        !images->read(KorvanTableImages, accountNumber) || mergeImages(std::move(images));
    // What the filter showed stays right for an unchanged catalogue, unless
    // it reads another table: the running instances, or the owner ID that
    // was not yet known.
    const bool ownerKnown = !ownerID.isEmpty();
    if (changed || ui_->runningCheckBox->isChecked() ||
        (!ownerKnown && ui_->myImagesCheckBox->isChecked()))
        filterImagesList();
    else
        updateOwnerID();
}

KorvanTreeWidgetItem* EC2ImagesView::createImageRow(const KorvanRecord& image,
                                                    const QSettings& settings) {
    auto* row = new ImageRow;
    row->recordId = image.id;
    row->imageKind = KorvanUtils::intValue(&image, KorvanAttrKind);
    row->texts[IdColumn] = KorvanUtils::stringValue(&image, KorvanAttrServiceId);
    row->texts[OwnerColumn] = KorvanUtils::stringValue(&image, KorvanAttrOwnerId);
    row->texts[LocationColumn] = KorvanUtils::stringValue(&image, KorvanAttrImageLocation);
    row->texts[ArchitectureColumn] = KorvanUtils::intValue(&image, KorvanAttrArchitecture) != 0
                                         ? architectures_[1]
                                         : architectures_[0];
    switch (row->imageKind) {
    case KorvanImageKernel:
        row->texts[TypeColumn] = kinds_[1];
        break;
    case KorvanImageRamdisk:
        row->texts[TypeColumn] = kinds_[2];
        break;
    default:
        row->texts[TypeColumn] = kinds_[0];
        break;
    }
    row->texts[StateColumn] = stateText(image);
    row->texts[PublicColumn] = publicText(image);
    row->setCheckState(FavoriteColumn,
                       settings.value(favoriteKey(row)).toBool() ? Qt::Checked : Qt::Unchecked);
    return row;
}

const QString& EC2ImagesView::stateText(const KorvanRecord& image) const {
    return states_[KorvanUtils::intValue(&image, KorvanAttrState) != 0 ? 1 : 0];
}

const QString& EC2ImagesView::publicText(const KorvanRecord& image) const {
    return publicTexts_[KorvanUtils::intValue(&image, KorvanAttrIsPublic) == 1 ? 1 : 0];
}

bool EC2ImagesView::mergeImages(std::unique_ptr<RecordCopy> images) {
    bool changed = false;
    std::vector<size_t> missing;
    QVector<KorvanTreeWidgetItem*> kept;
    kept.reserve(int(images->size()));
    for (size_t i = 0; i < images->size(); ++i) {
        const KorvanRecord& image = (*images)[i];
        auto* row = static_cast<ImageRow*>(imageItems.value(image.id));
        if (!row) {
            missing.push_back(i);
            continue;
        }
        kept.append(row);
        // A text set again, even the same, is a change the sorted view
        // handles: an unchanged catalogue leaves its rows alone.
        changed |= row->setTextIfChanged(StateColumn, stateText(image));
        changed |= row->setTextIfChanged(PublicColumn, publicText(image));
    }
    // Every row that was there kept its record: nothing to sweep.
    const bool swept = kept.size() < ui_->treeWidget->topLevelItemCount();
    if (swept)
        removeGoneImages(kept);
    // Rows still to come from an earlier listing now come from this one.
    const bool added = !missing.empty();
    pendingImages_ = added ? std::move(images) : nullptr;
    pendingRows_ = std::move(missing);
    nextPending_ = 0;
    addPendingRows();
    return changed || swept || added;
}

void EC2ImagesView::addPendingRows() {
    const size_t end = std::min(pendingRows_.size(), nextPending_ + size_t(rowsPerTurn_));
    if (nextPending_ < end) {
        QSettings settings;
        QTreeWidget* tree = ui_->treeWidget;
        QTreeWidgetItem* top = tree->invisibleRootItem();
        const RowFilter filter = rowFilter();
        for (; nextPending_ < end; ++nextPending_) {
            const KorvanRecord& image = (*pendingImages_)[pendingRows_[nextPending_]];
            auto* row = static_cast<ImageRow*>(createImageRow(image, settings));
            imageItems.insert(image.id, row);
            // Complete before it enters the tree: no itemChanged for a new
            // row. Put where the view's sort puts it, so that the view never
            // sorts the whole catalogue again.
            const int position = RowOrder::insertSorted(tree, top, row);
            if (!filter.shows(*row))
                tree->setRowHidden(position, QModelIndex(), true);
        }
    }
    if (nextPending_ < pendingRows_.size()) {
        rowTimer_->start();
        return;
    }
    rowTimer_->stop();
    pendingImages_.reset();
    pendingRows_.clear();
    nextPending_ = 0;
}

void EC2ImagesView::addNextRows() {
    const QString ownerBefore = ownerID;
    addPendingRows();
    // Each turn's rows were filtered as they came. What the filter reads
    // besides the rows may have changed since the first turn: the rows of
    // the whole build follow it once the last row is in.
    if (!addingRows() && (ui_->runningCheckBox->isChecked() || ownerID != ownerBefore))
        filterImagesList();
}

bool EC2ImagesView::addingRows() const {
    return pendingImages_ != nullptr;
}

void EC2ImagesView::setRowsPerTurn(int rows) {
    rowsPerTurn_ = std::max(rows, 1);
}

void EC2ImagesView::removeGoneImages(const QVector<KorvanTreeWidgetItem*>& kept) {
    QTreeWidget* tree = ui_->treeWidget;
    // Every mark is clear here: the sweep below clears those it keeps.
    for (KorvanTreeWidgetItem* row : kept)
        row->seen = true;
    RowRemoval::release(tree, RowRemoval::unmarkedTopLevel);
    QVector<int> gone;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        auto* row = static_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
        if (row->seen)
            row->seen = false;
        else
            gone.append(i);
    }
    // No row of this tree holds a widget: removing one would search for the
    // row's position.
    RowOrder::removeChildren(
        tree, tree->invisibleRootItem(), gone,
        [this](KorvanTreeWidgetItem* row) { imageItems.remove(row->recordId); });
}

EC2ImagesView::RowFilter EC2ImagesView::rowFilter() {
    RowFilter filter;
    filter.running = ui_->runningCheckBox->isChecked();
    if (filter.running) {
        RecordCopy instances;
        if (instances.read(KorvanTableInstances, accountNumber)) {
            for (const KorvanRecord& instance : instances)
                filter.runningImages.insert(KorvanUtils::stringValue(&instance, KorvanAttrImageId));
        }
    }
    filter.text = ui_->filterLineEdit->text();
    updateOwnerID();
    const int index = ui_->filterComboBox->currentIndex();
    filter.textColumn = index >= 0 && index < 3 ? kFilterColumns[index] : LocationColumn;
    filter.publicOnly = ui_->publicCheckBox->isChecked();
    filter.favoritesOnly = ui_->favoriteCheckBox->isChecked();
    filter.mineOnly = ui_->myImagesCheckBox->isChecked();
    filter.yes = publicTexts_[1];
    filter.owner = ownerID;
    return filter;
}

void EC2ImagesView::filterImagesList() {
    const RowFilter filter = rowFilter();
    QTreeWidget* tree = ui_->treeWidget;
    KorvanTreeWidgetItem* selectedBefore = selectedImage();
    // By position, not by row: a row finds its own position by a search
    // once the view has sorted, which made each row's test linear.
    const QModelIndex top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        // Asked first: it completes a pending sort before the row is taken.
        const bool hidden = tree->isRowHidden(i, top);
        const bool shown = filter.shows(*tree->topLevelItem(i));
        if (hidden == shown)
            tree->setRowHidden(i, top, !shown);
    }
    if (selectedImage() != selectedBefore)
        validateUI();
}

void EC2ImagesView::updateOwnerID() {
    if (!ownerID.isEmpty())
        return;
    RecordCopy groups;
    if (groups.read(KorvanTableGroups, accountNumber) && groups.size() > 0)
        ownerID = KorvanUtils::stringValue(&groups[0], KorvanAttrGroupOwnerId);
}

void EC2ImagesView::saveFavorite(QTreeWidgetItem* item, int column) {
    // Only the box itself: rewriting the mark on other changes would put
    // back a value that another page of the same image has changed since.
    if (column != FavoriteColumn)
        return;
    QSettings settings;
    settings.setValue(favoriteKey(item), int(item->checkState(FavoriteColumn)));
    settings.sync();
}

void EC2ImagesView::registerImage() {
    RegisterImageDialog dialog(this, accountNumber);
    if (!AskedTargets(accountNumber).accepted(dialog))
        return;
    korvan_register_image(dialog.bucket().toUtf8().constData(),
                          dialog.prefix().toUtf8().constData(), accountNumber, nullptr);
}

void EC2ImagesView::removeImage() {
    KorvanTreeWidgetItem* row = selectedImage();
    if (!row || deregistrations_.changeRuns({row->recordId}))
        return;
    // A read of its launch permissions still running would fail once the
    // image is gone: it goes with the image.
    readPermissions({});
    korvan_deregister_image(row->recordId, deregistrations_.startChange({row->recordId}));
    validateRemoveButton();
}

void EC2ImagesView::validateRemoveButton() {
    KorvanTreeWidgetItem* row = selectedImage();
    ui_->removeImageToolButton->setEnabled(row && !deregistrations_.changeRuns({row->recordId}));
}

void EC2ImagesView::runInstance() {
    KorvanTreeWidgetItem* row = selectedImage();
    if (!row)
        return;
    // The dialog launches the instances itself.
    RunInstanceDialog dialog(this, accountNumber, row->recordId, false);
    dialog.exec();
}

void EC2ImagesView::validateRunInstanceButton() {
    KorvanTreeWidgetItem* row = selectedImage();
    // A selected row means the images table held records at the last merge.
    bool runnable = row && row->imageKind == KorvanImageMachine && !imageItems.isEmpty() &&
                    AskedTargets::accountThere(accountNumber);
    for (int table : {KorvanTableKeyPairs, KorvanTableZones, KorvanTableGroups})
        runnable = runnable && recordCount(table, accountNumber) > 0;
    ui_->runInstanceToolButton->setEnabled(runnable);
}

void EC2ImagesView::validateUI() {
    updateOwnerID();
    KorvanTreeWidgetItem* row = selectedImage();
    ui_->runInstanceToolButton->setEnabled(row != nullptr);
    validateRemoveButton();
    validateRunInstanceButton();
    // Only an image of the account's own has launch permissions to edit.
    const bool own = row && !ownerID.isEmpty() && row->text(OwnerColumn) == ownerID;
    readPermissions(own ? PanelRequests::Target{row->recordId} : PanelRequests::Target{});
}

void EC2ImagesView::readPermissions(const PanelRequests::Target& image) {
    clearPermissions();
    void* token = permissions_.show(image);
    if (token)
        PermissionRequests::current().getLaunchPermissions(image.first(), token);
}

void EC2ImagesView::permissionChangeEnded(void* token, const PanelRequests::Target& image) {
    // A change that failed sends no list: the tab reads it anew.
    if (image == permissions_.target() && permissions_.isAwaited(token))
        readPermissions(image);
}

void EC2ImagesView::clearPermissions() {
    ui_->permissionsTreeWidget->clear();
    ui_->addUsertoolButton->setEnabled(false);
    ui_->removeToolButton->setEnabled(false);
    ui_->applyPermissionToolButton->setEnabled(false);
    ui_->publicImageCheckBox->setCheckState(Qt::Unchecked);
    ui_->publicImageCheckBox->setEnabled(false);
    permissionsShown_ = false;
}

void EC2ImagesView::imageLaunchPermissionList(KorvanLaunchPermission* perms, size_t size, ulong,
                                              void* userdata) {
    const bool awaited = permissions_.isAwaited(userdata);
    if (permissions_.owns(userdata))
        permissions_.answered(userdata);
    // Whether the image is public is an attribute of its record, which only
    // a listing brings.
    if (permissions_.isChange(userdata))
        korvan_refresh_records(KorvanTableImages, accountNumber, nullptr);
    if (!awaited || permissionsShown_)
        return;
    for (size_t i = 0; perms && i < size; ++i) {
        if (perms[i].type == KorvanLaunchPermissionAll)
            ui_->publicImageCheckBox->setCheckState(Qt::Checked);
        else
            appendUserRow(QString::fromUtf8(perms[i].userId));
    }
    permissionsShown_ = true;
    ui_->addUsertoolButton->setEnabled(true);
    ui_->publicImageCheckBox->setEnabled(true);
}

void EC2ImagesView::appendUserRow(const QString& userId) {
    auto* row = new KorvanTreeWidgetItem(KorvanItemLaunchPermission);
    row->setText(0, userId);
    ui_->permissionsTreeWidget->addTopLevelItem(row);
}

void EC2ImagesView::publicCheckBoxChanged() {
    if (permissionsShown_)
        ui_->applyPermissionToolButton->setEnabled(true);
}

void EC2ImagesView::addUserLaunchPermission() {
    // The selection may change while the dialog is open: the row belongs to
    // the list it was asked for.
    const PanelRequests::Target image = permissions_.target();
    AskedTargets asked(accountNumber);
    asked.require([this, image] { return permissionsShown_ && permissions_.target() == image; });
    if (!image.isEmpty())
        asked.addRecord(KorvanTableImages, image.first());
    AcpAddUserDialog dialog(this);
    if (!asked.accepted(dialog))
        return;
    appendUserRow(dialog.userID());
    ui_->applyPermissionToolButton->setEnabled(true);
}

void EC2ImagesView::removeLaunchPermission() {
    QTreeWidget* tree = ui_->permissionsTreeWidget;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty())
        return;
    RowRemoval::remove(tree, selected.first());
    ui_->applyPermissionToolButton->setEnabled(true);
}

void EC2ImagesView::saveImagePermission() {
    KorvanTreeWidgetItem* row = selectedImage();
    // Only a list the service reported, sent to the image it came from.
    if (!row || !permissionsShown_ || permissions_.target() != PanelRequests::Target{row->recordId}) {
        clearPermissions();
        permissions_.stopWaiting();
        return;
    }
    QTreeWidget* tree = ui_->permissionsTreeWidget;
    const bool everyone = ui_->publicImageCheckBox->checkState() == Qt::Checked;
    const int users = tree->topLevelItemCount();
    std::vector<QByteArray> ids(static_cast<size_t>(users));
    std::vector<KorvanLaunchPermission> entries;
    entries.reserve(size_t(users) + 1);
    for (int i = 0; i < users; ++i) {
        ids[size_t(i)] = tree->topLevelItem(i)->text(0).toUtf8();
        entries.push_back({KorvanLaunchPermissionUser, ids[size_t(i)].data()});
    }
    if (everyone)
        entries.push_back({KorvanLaunchPermissionAll, nullptr});
    // The list read after the change fills the tab again.
    void* token = permissions_.change();
    clearPermissions();
    PermissionRequests::current().setLaunchPermissions(entries.data(), entries.size(),
                                                       row->recordId, token);
}
