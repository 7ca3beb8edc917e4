#include "acp_widget.h"

#include "acp_add_group_dialog.h"
#include "acp_add_user_dialog.h"
#include "acp_requests.h"
#include "acp_table_widget_item.h"
#include "message_center.h"
#include "ui_AcpWidget.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QSettings>

#include <vector>

namespace {

const char* const kBucketAclGroup = "BucketACL";
constexpr int kPermissionColumnWidth = 80;
constexpr int kCannedPolicyCount = 4; // the entries of aclComboBox, as KorvanCannedACL

int permissionState(const QWidget* cell) {
    const auto* box = qobject_cast<const QCheckBox*>(cell);
    if (!box)
        return KorvanPermissionNo;
    switch (box->checkState()) {
    case Qt::Checked:
        return KorvanPermissionYes;
    case Qt::PartiallyChecked:
        return KorvanPermissionMixed;
    default:
        return KorvanPermissionNo;
    }
}

} // namespace

AcpWidget::AcpWidget(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui_AcpWidgetClass>()) {
    ui_->setupUi(this);
    userIcon_ = QIcon(QStringLiteral(":/resources/acpuser.png"));
    groupIcon_ = QIcon(QStringLiteral(":/resources/acpgroup.png"));

    QTableWidget* table = ui_->tableWidget;
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 4; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, kPermissionColumnWidth);
    }
    header->setHighlightSections(false);
    table->setEnabled(false);
    ui_->aclLabel->hide();
    ui_->aclComboBox->hide();
    // A wheel turned over the list while it has no focus would silently
    // change the policy of every later upload.
    ui_->aclComboBox->setFocusPolicy(Qt::StrongFocus);
    ui_->aclComboBox->installEventFilter(this);

    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::bucketACLList, this, &AcpWidget::bucketACLList);
    connect(center, &MessageCenter::objectsACLList, this, &AcpWidget::objectsACLList);
    connect(center, &MessageCenter::bucketACPOwner, this, &AcpWidget::bucketACPOwner);
    connect(ui_->removeToolButton, &QToolButton::clicked, this, &AcpWidget::removeSelectedItem);
    connect(ui_->addUserACPToolButton, &QToolButton::clicked, this, &AcpWidget::addUserAcp);
    connect(ui_->addGroupAcpToolButton, &QToolButton::clicked, this, &AcpWidget::addGroupAcp);
    connect(ui_->applyPushButton, &QToolButton::clicked, this, &AcpWidget::saveAcp);
    connect(table, &QTableWidget::itemSelectionChanged, this, &AcpWidget::selectionChanged);
    connect(ui_->aclComboBox, &QComboBox::currentIndexChanged, this, &AcpWidget::saveBucketACL);
}

AcpWidget::~AcpWidget() {
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
    // The table's boxes must not report changes to a half-destroyed panel.
    disconnect(ui_->tableWidget, nullptr, this, nullptr);
    ui_->tableWidget->setRowCount(0);
}

void AcpWidget::setMode(int mode) {
    mode_ = mode;
}

void AcpWidget::setBucket(QVector<uint>* ids, const QString& bucketName) {
    bucketName_ = bucketName;
    setTargets(ids);
}

void AcpWidget::setTargets(QVector<uint>* ids) {
    targets_.reset(ids);
    ui_->aclLabel->hide();
    ui_->aclComboBox->hide();
    ownerId_.reset();
    ownerName_.reset();
    AcpRequests::current().cancel(tokens_);
    // An empty list targets nothing, like no list.
    const bool targeted = targets_ && !targets_->isEmpty();
    if (targeted)
        tokens_.next();
    else
        tokens_.clear();
    complete_ = false;
    ui_->tableWidget->setRowCount(0);
    disableEditing();
    if (!targeted)
        return;

    if (mode_ == BucketMode) {
        QSettings settings;
        settings.beginGroup(QLatin1String(kBucketAclGroup));
        int index = 0;
        bool stored = false;
        if (settings.contains(bucketName_)) {
            bool ok = false;
            index = settings.value(bucketName_).toInt(&ok);
            stored = true;
            if (!ok || index < 0 || index >= kCannedPolicyCount)
                index = 0;
        }
        settings.endGroup();
        const bool changed = ui_->aclComboBox->currentIndex() != index;
        ui_->aclComboBox->setCurrentIndex(index);
        // A value the list cannot show is replaced by what it shows, so that
        // uploads use the policy on the screen.
        if (stored && !changed)
            saveBucketACL();
        AcpRequests::current().getBucketAcp(targets_->first(), tokens_.current());
        ui_->aclLabel->show();
        ui_->aclComboBox->show();
    } else {
        AcpRequests::current().getObjectsAcp(targets_->constData(), targets_->size(),
                                              tokens_.current());
    }
}

void AcpWidget::bucketACPOwner(KorvanACPOwner* acp, unsigned long, void* userdata) {
    if (!tokens_.isCurrent(userdata) || !acp)
        return;
    ownerId_.reset();
    ownerName_.reset();
    if (acp->id)
        ownerId_ = QByteArray(acp->id);
    if (acp->displayName)
        ownerName_ = QByteArray(acp->displayName);
}

void AcpWidget::bucketACLList(KorvanACLItem* acl, size_t size, unsigned long, void* userdata) {
    if (!tokens_.isCurrent(userdata))
        return;
    fillTable(acl, size);
    complete_ = true;
    ui_->tableWidget->setEnabled(true);
    ui_->addGroupAcpToolButton->setEnabled(true);
    ui_->addUserACPToolButton->setEnabled(true);
}

void AcpWidget::objectsACLList(KorvanACLItem* acl, size_t size, unsigned long, bool final,
                               void* userdata) {
    if (!tokens_.isCurrent(userdata))
        return;
    fillTable(acl, size);
    // Until the merge is final the table shows only some of the objects:
    // applying it then would take grants from the objects not yet read.
    complete_ = final;
    ui_->tableWidget->setEnabled(final);
    ui_->addGroupAcpToolButton->setEnabled(final);
    ui_->addUserACPToolButton->setEnabled(final);
}

void AcpWidget::fillTable(const KorvanACLItem* acl, size_t size) {
    QTableWidget* table = ui_->tableWidget;
    // New rows throughout: no box or selection of the earlier list stays.
    table->setRowCount(0);
    table->setRowCount(acl ? int(size) : 0);
    for (int i = 0; i < table->rowCount(); ++i) {
        const KorvanACLItem& entry = acl[i];
        auto* cell = new AcpTableWidgetItem(entry.granteeType, QString::fromUtf8(entry.id));
        setGranteeLook(cell, entry.granteeType, QString::fromUtf8(entry.displayName));
        table->setItem(i, 0, cell);
        addPermissionCheckBox(i, 1, entry.read);
        addPermissionCheckBox(i, 2, entry.write);
        addPermissionCheckBox(i, 3, entry.readAcp);
        addPermissionCheckBox(i, 4, entry.writeAcp);
    }
    table->resizeRowsToContents();
    ui_->applyPushButton->setEnabled(false);
    ui_->removeToolButton->setEnabled(false);
}

void AcpWidget::setGranteeLook(QTableWidgetItem* cell, int granteeKind, const QString& userText) {
    switch (granteeKind) {
    case KorvanGranteeUser:
        cell->setText(userText);
        cell->setIcon(userIcon_);
        break;
    case KorvanGranteeAuthenticatedUsers:
        cell->setText(tr("Authenticated Users"));
        cell->setIcon(groupIcon_);
        break;
    case KorvanGranteeAllUsers:
        cell->setText(tr("All Users"));
        cell->setIcon(groupIcon_);
        break;
    case KorvanGranteeLogDelivery:
        cell->setText(tr("Log Delivery"));
        cell->setIcon(groupIcon_);
        break;
    default:
        break;
    }
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

void AcpWidget::addPermissionCheckBox(int row, int column, int state) {
    auto* box = new QCheckBox(ui_->tableWidget);
    if (state == KorvanPermissionMixed) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        box->setCheckState(state == KorvanPermissionYes ? Qt::Checked : Qt::Unchecked);
    }
    ui_->tableWidget->setCellWidget(row, column, box);
    // Connected after the state is set, so that filling enables no Apply.
    connect(box, &QCheckBox::stateChanged, this, &AcpWidget::itemChanged);
}

void AcpWidget::itemChanged() {
    ui_->applyPushButton->setEnabled(true);
}

void AcpWidget::selectionChanged() {
    ui_->removeToolButton->setEnabled(!ui_->tableWidget->selectedItems().isEmpty());
}

void AcpWidget::removeSelectedItem() {
    const QList<QTableWidgetItem*> selected = ui_->tableWidget->selectedItems();
    if (selected.isEmpty())
        return;
    ui_->tableWidget->removeRow(selected.first()->row());
    ui_->applyPushButton->setEnabled(true);
}

void AcpWidget::appendRow(int granteeKind, const QString& grantee, const QString& text) {
    QTableWidget* table = ui_->tableWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    auto* cell = new AcpTableWidgetItem(granteeKind, grantee);
    setGranteeLook(cell, granteeKind, text);
    table->setItem(row, 0, cell);
    for (int column = 1; column <= 4; ++column)
        addPermissionCheckBox(row, column, KorvanPermissionNo);
    table->resizeRowsToContents();
    ui_->applyPushButton->setEnabled(true);
}

void AcpWidget::addUserAcp() {
    const void* asked = tokens_.current();
    AcpAddUserDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The targets may have changed while the dialog was open: the row
    // belongs to the table it was asked for.
    if (tokens_.current() != asked || !complete_)
        return;
    appendRow(KorvanGranteeUser, dialog.userID(), dialog.userID());
}

void AcpWidget::addGroupAcp() {
    const void* asked = tokens_.current();
    AcpAddGroupDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (tokens_.current() != asked || !complete_)
        return;
    appendRow(dialog.group(), QString(), QString());
}

void AcpWidget::saveAcp() {
    // Only a complete policy of targets that are still there is written.
    if (!targets_ || targets_->isEmpty() || !complete_)
        return;
    disableEditing();

    QTableWidget* table = ui_->tableWidget;
    const int count = table->rowCount();
    std::vector<KorvanACLItem> items(size_t(count), KorvanACLItem{});
    std::vector<QByteArray> ids(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        KorvanACLItem& item = items[size_t(row)];
        const auto* cell = dynamic_cast<const AcpTableWidgetItem*>(table->item(row, 0));
        item.granteeType = cell ? cell->granteeKind : KorvanGranteeUser;
        if (cell && cell->granteeKind == KorvanGranteeUser) {
            ids[size_t(row)] = cell->grantee.toUtf8();
            item.id = ids[size_t(row)].data();
        }
        item.read = permissionState(table->cellWidget(row, 1));
        item.write = permissionState(table->cellWidget(row, 2));
        item.readAcp = permissionState(table->cellWidget(row, 3));
        item.writeAcp = permissionState(table->cellWidget(row, 4));
    }

    // The save and the reading that follows it answer to a token of their own.
    void* token = tokens_.next();
    complete_ = false;
    if (mode_ == BucketMode) {
        KorvanACPOwner owner{ownerId_ ? ownerId_->data() : nullptr,
                             ownerName_ ? ownerName_->data() : nullptr};
        AcpRequests::current().setBucketAcp(&owner, items.data(), items.size(), targets_->first(),
                                            token);
    } else {
        AcpRequests::current().setObjectsAcp(items.data(), items.size(), targets_->constData(),
                                             targets_->size(), token);
    }
}

void AcpWidget::saveBucketACL() {
    if (bucketName_.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(QLatin1String(kBucketAclGroup));
    settings.setValue(bucketName_, ui_->aclComboBox->currentIndex());
    settings.endGroup();
}

void AcpWidget::disableEditing() {
    ui_->tableWidget->setEnabled(false);
    ui_->addGroupAcpToolButton->setEnabled(false);
    ui_->addUserACPToolButton->setEnabled(false);
    ui_->removeToolButton->setEnabled(false);
    ui_->applyPushButton->setEnabled(false);
}

bool AcpWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->aclComboBox && event->type() == QEvent::Wheel &&
        !ui_->aclComboBox->hasFocus()) {
        event->ignore();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
