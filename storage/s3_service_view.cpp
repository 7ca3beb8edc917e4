/*
 * Shows an account's bucket table as tree rows and edits the access logging of the selected one.
 * Data flows one way: MessageCenter announces a changed list, refreshBucketList copies the table
 * into the rows, and updateLoggingStatus fills the logging tab if a request is open. Selecting a
 * bucket or saving its logging opens such a request through loggingRequested. User actions go to
 * the library as calls, and their results return through a list change or the changeEnded signals
 * of logging_ and removals_, which tell by token and bucket id whether an answer still matters.
 */
#include "s3_service_view.h"

#include "acp_widget.h"
#include "asked_targets.h"
#include "create_bucket_dialog.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_center.h"
#include "record_copy.h"
#include "row_removal.h"
#include "ui_S3ServiceView.h"

#include "korvan.h"

#include <QHeaderView>

S3ServiceView::S3ServiceView(QWidget* parent, uint accountNumber)
    : QWidget(parent), ui_(std::make_unique<Ui_S3ServiceViewClass>()),
      accountNumber(accountNumber) {
    // Creates the child widgets that everything below reaches through ui_, so it has to run first.
    ui_->setupUi(this);
    QHeaderView* header = ui_->bucketTreeWidget->header();
    // The name column takes the spare width. A QTreeView stretches its last column by default,
    // which would override the fit to contents of column 2, so that is switched off below.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setStretchLastSection(false);
    ui_->bucketTreeWidget->sortByColumn(0, Qt::AscendingOrder);

    acpWidget = new AcpWidget(ui_->acpContainer);
    acpWidget->setScope(AskedTargets(accountNumber));
    acpWidget->setMode(AcpWidget::BucketMode);
    acpWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui_->gridLayout2->addWidget(acpWidget, 0, 0);
    acpWidget->show();

    bucketIcon = QIcon(QStringLiteral(":/resources/bucket.png"));
    usaBucketIcon = QIcon(QStringLiteral(":/resources/usabucket.png"));
    euBucketIcon = QIcon(QStringLiteral(":/resources/eubucket.png"));

    connect(MessageCenter::instance(), &MessageCenter::bucketListChanged, this,
            &S3ServiceView::refreshBucketList);
    connect(ui_->bucketTreeWidget, &QTreeWidget::itemSelectionChanged, this,
            &S3ServiceView::selectionDidChange);
    // The check box is connected twice. stateChanged also fires when code sets the box, which
    // keeps the two fields in step with it; clicked further down fires only for the user, so it is
    // the one that enables Apply.
    connect(ui_->loggingCheckBox, &QCheckBox::stateChanged, this,
            &S3ServiceView::loggingButtonStateDidChange);
    connect(ui_->loggingLineEdit, &QLineEdit::textChanged, this,
            &S3ServiceView::loggingStatusDidChange);
    connect(ui_->loggingComboBox, &QComboBox::currentIndexChanged, this,
            &S3ServiceView::loggingStatusDidChange);
    connect(ui_->loggingComboBox, &QComboBox::editTextChanged, this,
            &S3ServiceView::loggingStatusDidChange);
    connect(ui_->saveLoggingStatusPushButton, &QToolButton::clicked, this,
            &S3ServiceView::saveLoggingStatus);
    connect(ui_->loggingCheckBox, &QCheckBox::clicked, this,
            &S3ServiceView::loggingStatusDidChange);
    connect(ui_->createBucketPushButton, &QToolButton::clicked, this,
            &S3ServiceView::createBucket);
    connect(ui_->removeBucketToolButton, &QToolButton::clicked, this,
            &S3ServiceView::deleteBucket);
    connect(&logging_, &PanelRequests::changeEnded, this, &S3ServiceView::loggingSaveEnded);
    // A refused deletion leaves the bucket removable again.
    connect(&removals_, &PanelRequests::changeEnded, this, &S3ServiceView::updateRemoveButton);

    // Comes last because filling the tree uses the icons and may reach the slots connected above,
    // which use acpWidget.
    refreshBucketList(accountNumber);
}

// Defined here because the header only forward-declares the Ui class, and unique_ptr needs the
// full type to delete it.
S3ServiceView::~S3ServiceView() {
    // The logging keeper cancels its reads as it goes.
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
    // Qt emits selection changes while the tree deletes its rows, after
    // this page is gone.
    disconnect(ui_->bucketTreeWidget, nullptr, this, nullptr);
}

// Null when nothing is selected. With several rows selected it gives the first of them, so a
// caller that needs exactly one has to check the count itself.
KorvanTreeWidgetItem* S3ServiceView::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = ui_->bucketTreeWidget->selectedItems();
    return selected.isEmpty() ? nullptr : dynamic_cast<KorvanTreeWidgetItem*>(selected.first());
}

// Merges the table into the tree instead of rebuilding it, so rows of remaining buckets keep their
// identity and selection. With rows 4 and 7 shown and buckets 7 and 9 in the table, row 7 is
// updated, row 9 is created and row 4 stays unmarked and is removed.
void S3ServiceView::refreshBucketList(uint number) {
    if (number != accountNumber)
        return;
    RecordCopy buckets;
    // A failed read leaves the rows and an open logging request as they were.
    if (!buckets.read(KorvanTableBuckets, accountNumber))
        return;
    QTreeWidget* tree = ui_->bucketTreeWidget;
    const QHash<uint, KorvanTreeWidgetItem*> rows = KorvanUtils::itemsById(tree);
    for (const KorvanRecord& bucket : buckets) {
        KorvanTreeWidgetItem* row = rows.value(bucket.id);
        if (!row) {
            row = new KorvanTreeWidgetItem(KorvanItemBucket);
            row->recordId = bucket.id;
        }
        row->seen = true;
        row->setText(0, KorvanUtils::stringValue(&bucket, KorvanAttrName));
        row->secondaryId = KorvanUtils::referenceValue(&bucket, KorvanAttrRootFolder);
        row->creationTime = KorvanUtils::timeValue(&bucket, KorvanAttrCreationDate);
        switch (KorvanUtils::intValue(&bucket, KorvanAttrLocation)) {
        case KorvanLocationUS:
            row->setIcon(0, usaBucketIcon);
            row->setText(1, tr("USA"));
            break;
        case KorvanLocationEU:
            row->setIcon(0, euBucketIcon);
            row->setText(1, tr("EU"));
            break;
        default:
            row->setIcon(0, bucketIcon);
            row->setText(1, tr("Unknown"));
            break;
        }
        row->setText(2, KorvanUtils::dateTimeText(&bucket, KorvanAttrCreationDate));
        // Only a new row has no tree yet. It is added after its texts are set, and a reused row
        // must not be added twice.
        if (!row->treeWidget())
            tree->addTopLevelItem(row);
    }
    // Has to follow the loop: only then does each row of a listed bucket carry its mark.
    RowRemoval::removeUnmarked(tree);
    // The changed list may bring the logging status the tab waits for. Without an open request
    // this does nothing.
    updateLoggingStatus();
}

void S3ServiceView::selectionDidChange() {
    const QList<QTreeWidgetItem*> selected = ui_->bucketTreeWidget->selectedItems();
    // The reset raises the editing signals; the disabling comes last, so
    // that Apply is always disabled after a selection change.
    ui_->loggingCheckBox->setCheckState(Qt::Unchecked);
    ui_->loggingLineEdit->clear();
    ui_->loggingComboBox->clearEditText();
    ui_->loggingComboBox->clear();
    ui_->loggingCheckBox->setEnabled(false);
    ui_->loggingComboBox->setEnabled(false);
    ui_->loggingLineEdit->setEnabled(false);
    ui_->saveLoggingStatusPushButton->setEnabled(false);
    updateRemoveButton();
    // Dropped before the early return below. With two rows selected selectedRow still gives one,
    // and a leftover request would let the next list change fill the tab for it.
    loggingRequested = false;

    KorvanTreeWidgetItem* row = selected.size() == 1 ? selectedRow() : nullptr;
    // A bucket being deleted has nothing left to read.
    if (row && removals_.changeRuns({row->recordId}))
        row = nullptr;
    // Cancels the reads of the bucket shown before.
    void* read = logging_.show(row ? PanelRequests::Target{row->recordId} : PanelRequests::Target());
    // No row means no selection, several rows or a bucket being deleted. The keeper was given an
    // empty target, and the access-control editor is emptied too.
    if (!row) {
        acpWidget->setTargets(nullptr);
        return;
    }
    loggingRequested = true;
    // Null: a change of this bucket's logging still runs; its end fills the
    // tab, since the store may still hold the status from before it.
    if (read) {
        korvan_get_bucket_logging(row->recordId, read);
        // The store may already know the status, and then the tab fills at once. While it is
        // unknown the request stays open for a later list change.
        updateLoggingStatus();
    }
    acpWidget->setBucket(new QVector<uint>{row->recordId}, row->text(0));
}

void S3ServiceView::updateLoggingStatus() {
    KorvanTreeWidgetItem* row = selectedRow();
    if (!loggingRequested || !row)
        return;
    RecordCopy buckets;
    if (buckets.read(KorvanTableBuckets, accountNumber)) {
        const KorvanRecord* bucket = nullptr;
        for (const KorvanRecord& record : buckets) {
            if (record.id == row->recordId)
                bucket = &record;
        }
        const int status = bucket ? KorvanUtils::intValue(bucket, KorvanAttrLoggingStatus) : 0;
        if (status != KorvanLoggingUnknown) {
            // Closed before filling, so that later list changes do not overwrite what the user is
            // typing.
            loggingRequested = false;
            ui_->loggingComboBox->clear();
            ui_->loggingLineEdit->clear();
            ui_->loggingComboBox->clearEditText();
            for (const KorvanRecord& record : buckets)
                ui_->loggingComboBox->addItem(KorvanUtils::stringValue(&record, KorvanAttrName));
            ui_->loggingCheckBox->setEnabled(true);
            if (status == KorvanLoggingEnabled) {
                ui_->loggingCheckBox->setCheckState(Qt::Checked);
                ui_->loggingLineEdit->setText(
                    KorvanUtils::stringValue(bucket, KorvanAttrLoggingTargetPrefix));
                ui_->loggingComboBox->setEditText(
                    KorvanUtils::stringValue(bucket, KorvanAttrLoggingTargetBucket));
                // Set outright, because stateChanged is not raised when the box keeps its state:
                // after saving with the box checked, the fields are disabled and the box is still
                // checked.
                ui_->loggingComboBox->setEnabled(true);
                ui_->loggingLineEdit->setEnabled(true);
            } else {
                // Adding the first entry to an empty combo box makes it current, so without this
                // the first bucket's name would stand there as the target.
                ui_->loggingComboBox->clearEditText();
                ui_->loggingCheckBox->setCheckState(Qt::Unchecked);
                ui_->loggingComboBox->setEnabled(false);
                ui_->loggingLineEdit->setEnabled(false);
            }
        }
    }
    // Filling the tab raised the signals that enable Apply.
    ui_->saveLoggingStatusPushButton->setEnabled(false);
}

void S3ServiceView::loggingButtonStateDidChange(int state) {
    ui_->loggingComboBox->setEnabled(state != 0);
    ui_->loggingLineEdit->setEnabled(state != 0);
}

// Does not compare with the stored status: typing a character and deleting it again still leaves
// Apply enabled.
void S3ServiceView::loggingStatusDidChange() {
    ui_->saveLoggingStatusPushButton->setEnabled(true);
}

// Locks the tab until the change ends; loggingSaveEnded then has it refilled from the store, which
// unlocks it. An unchecked box is sent as a null target and prefix.
void S3ServiceView::saveLoggingStatus() {
    ui_->loggingCheckBox->setEnabled(false);
    ui_->loggingComboBox->setEnabled(false);
    ui_->loggingLineEdit->setEnabled(false);
    ui_->saveLoggingStatusPushButton->setEnabled(false);
    loggingRequested = true;
    KorvanTreeWidgetItem* row = selectedRow();
    if (!row)
        return;
    void* token = logging_.change();
    if (ui_->loggingCheckBox->checkState() != Qt::Checked) {
        korvan_set_bucket_logging(nullptr, nullptr, row->recordId, token);
    } else {
        // The typed or chosen text; empty texts are sent as they are.
        const QByteArray target = ui_->loggingComboBox->currentText().toUtf8();
        // Both byte arrays are named locals, so the pointers passed below stay valid during the
        // call.
        const QByteArray prefix = ui_->loggingLineEdit->text().toUtf8();
        korvan_set_bucket_logging(target.constData(), prefix.constData(), row->recordId, token);
    }
}

// Receives the end of any change in logging_. If bucket 4 was saved and bucket 7 selected since,
// the end for 4 does not match the target and the tab of 7 is left alone.
void S3ServiceView::loggingSaveEnded(void* token, const PanelRequests::Target& bucket) {
    // Only the latest change of the bucket shown refills the tab.
    if (!logging_.isAwaited(token) || bucket != logging_.target())
        return;
    logging_.stopWaiting();
    // A list change during the save may have used up the request. Without raising it again,
    // updateLoggingStatus would return at once and the tab could stay as it was.
    loggingRequested = true;
    updateLoggingStatus();
}

// Adds no row itself; the new bucket appears once a list change reports it. The null token means
// no keeper follows this call.
void S3ServiceView::createBucket() {
    CreateBucketDialog dialog(this);
    if (!AskedTargets(accountNumber).accepted(dialog))
        return;
    korvan_create_bucket(dialog.bucketName().toUtf8().constData(), dialog.location(),
                         accountNumber, nullptr);
}

void S3ServiceView::deleteBucket() {
    KorvanTreeWidgetItem* row = selectedRow();
    if (!row)
        return;
    const uint bucket = row->recordId;
    if (removals_.changeRuns({bucket}))
        return;
    // Nothing stays armed for a second click, and nothing of the bucket is
    // read any more: its row goes when the bucket list no longer holds it.
    ui_->bucketTreeWidget->clearSelection();
    ui_->bucketTreeWidget->setCurrentItem(nullptr);
    // The token is made while the arguments are evaluated, so changeRuns already reports the
    // bucket when the library call begins.
    korvan_delete_bucket(bucket, removals_.startChange({bucket}));
}

// Runs on selection changes and when a deletion ends, so the button follows both the selected row
// and the state of its deletion.
void S3ServiceView::updateRemoveButton() {
    KorvanTreeWidgetItem* row = selectedRow();
    ui_->removeBucketToolButton->setEnabled(row && !removals_.changeRuns({row->recordId}));
}
