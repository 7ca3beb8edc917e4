/*
 * Mirrors the library's activity table into a two-level tree by polling, and lists the errors
 * MessageCenter reports. A timer tick reads the top-level records, creates or updates a row for
 * each, does the same for their children, and then sweeps. The seen mark links these steps:
 * updating a row sets it, the sweep removes rows without it and clears it on the rest for the next
 * tick. Rows are matched to records by recordId, so selection and expansion survive the updates.
 */
#include "activity_viewer.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_center.h"
#include "ui_ActivityViewer.h"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QPointer>

namespace {

constexpr int kPollInterval = 50; // ms
constexpr int kFrameCount = 12;

// Becomes null by itself when the window is deleted, which is how instance() knows to build a new
// one.
QPointer<ActivityViewer> theViewer;

// Owns one array of records read from the library and frees it at the end of the scope. It cannot
// be copied, as two owners would free the same array. Call read once per object: a second call
// would overwrite the pointer to the first array.
struct Records {
    KorvanRecord* records = nullptr;
    size_t count = 0;
    Records() = default;
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
    ~Records() { korvan_free_records(records, count); }
    bool read(uint32_t parent) {
        return korvan_get_records(&records, &count, KorvanTableActivities, parent, nullptr) ==
               KorvanErrorNone;
    }
};

} // namespace

ActivityViewer* ActivityViewer::instance() {
    if (!theViewer)
        theViewer = new ActivityViewer;
    return theViewer;
}

ActivityViewer::ActivityViewer()
    : QWidget(nullptr), ui_(std::make_unique<Ui_ActivityViewerClass>()) {
    // The images are numbered from 1 and the list from 0, so phase_ 0 shows phase-1 and phase_ 11
    // shows phase-12.
    for (int i = 1; i <= kFrameCount; ++i)
        frames_.append(QIcon(QStringLiteral(":/resources/phase-%1.png").arg(i)));
    ui_->setupUi(this);
    setUpHeaders();

    cancelAction_ = new QAction(tr("Cancel Operation"), this);
    cancelAction_->setObjectName(QStringLiteral("cancelOperationAction"));
    cancelAction_->setEnabled(false);
    ui_->operationsTreeWidget->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui_->operationsTreeWidget->addAction(cancelAction_);
    connect(cancelAction_, &QAction::triggered, this, &ActivityViewer::cancelSelectedOperations);
    connect(ui_->operationsTreeWidget, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Follows the selection, so the action is also disabled when the sweep removes the last
        // selected row.
        cancelAction_->setEnabled(!ui_->operationsTreeWidget->selectedItems().isEmpty());
    });

    connect(&pollTimer_, &QTimer::timeout, this, &ActivityViewer::updateActivity);
    connect(MessageCenter::instance(), &MessageCenter::errorOccured, this,
            &ActivityViewer::handleError);
    pollTimer_.start(kPollInterval);
}

// The timer and MessageCenter are cut off first, so that neither calls into the window while its
// members are being destroyed.
ActivityViewer::~ActivityViewer() {
    pollTimer_.stop();
    disconnect(&pollTimer_, nullptr, this, nullptr);
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
}

void ActivityViewer::setUpHeaders() {
    QHeaderView* operations = ui_->operationsTreeWidget->header();
    operations->setSectionResizeMode(0, QHeaderView::Interactive);
    operations->resizeSection(0, 200);
    operations->setSectionResizeMode(1, QHeaderView::Stretch);
    operations->setSectionResizeMode(2, QHeaderView::Fixed);
    operations->resizeSection(2, 20);
    // Column 1 takes the spare width. Left on, this setting would stretch the last column too and
    // override its fixed 20 pixels.
    operations->setStretchLastSection(false);
    ui_->errorTreeWidget->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

void ActivityViewer::showWindow() {
    setVisible(true);
    QApplication::setActiveWindow(this);
}

// A linear search through the top level; the id of a child activity is not found here.
KorvanTreeWidgetItem* ActivityViewer::findActivityItem(unsigned int recordId) {
    QTreeWidget* tree = ui_->operationsTreeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
        if (row && row->recordId == recordId)
            return row;
    }
    return nullptr;
}

void ActivityViewer::updateActivityItem(KorvanTreeWidgetItem* row, const KorvanRecord* record) {
    row->seen = true;
    row->setText(0, KorvanUtils::stringValue(record, KorvanAttrTitle));
    row->setText(1, KorvanUtils::stringValue(record, KorvanAttrDetail));
    const double progress = KorvanUtils::doubleValue(record, KorvanAttrProgress);
    // A negative value stands for unknown progress. Otherwise the fraction is cut off, not
    // rounded: 42.9 shows as 42%.
    if (progress >= 0) {
        row->setText(2, QStringLiteral("%1%").arg(static_cast<int>(progress)));
        // Takes away an animation frame left from a time when the progress was unknown.
        row->setIcon(2, emptyIcon_);
    } else {
        // Unknown progress: the animation, over the last percentage shown.
        row->setIcon(2, frames_.value(phase_));
    }
}

// One tick of the timer. If the top-level read fails, nothing is updated or swept, so the rows
// stay instead of vanishing for a tick; the animation phase still moves on.
void ActivityViewer::updateActivity() {
    Records top;
    if (top.read(0)) {
        for (size_t i = 0; i < top.count; ++i) {
            const KorvanRecord* record = &top.records[i];
            KorvanTreeWidgetItem* row = findActivityItem(record->id);
            if (!row) {
                row = new KorvanTreeWidgetItem(KorvanItemActivity);
                row->recordId = record->id;
                ui_->operationsTreeWidget->addTopLevelItem(row);
            }
            updateActivityItem(row, record);
            updateChildren(row);
        }
        // Must follow the complete loop, when the rows of running activities have been marked.
        // Earlier, it would delete rows the loop had not reached yet.
        sweep();
    }
    // Wraps from 11 to 0. With 12 frames at 50 ms, one turn of the animation takes about 600 ms.
    phase_ = (phase_ + 1) % kFrameCount;
}

// Expects a row already updated in this tick. Children are looked up under this row alone, by kind
// and record id, and new ones are added at the end.
void ActivityViewer::updateChildren(KorvanTreeWidgetItem* row) {
    Records children;
    // Unread children stay unmarked, so this tick's sweep removes them.
    if (!children.read(row->recordId))
        return;
    for (size_t i = 0; i < children.count; ++i) {
        const KorvanRecord* record = &children.records[i];
        KorvanTreeWidgetItem* child = row->findChild(KorvanItemChildActivity, record->id);
        if (!child) {
            child = new KorvanTreeWidgetItem(KorvanItemChildActivity);
            child->recordId = record->id;
            row->addChild(child);
        }
        updateActivityItem(child, record);
    }
}

// Removes the rows of ended activities and resets the marks of the others. A row that is kept has
// its own children swept in the same way.
void ActivityViewer::sweep() {
    QTreeWidget* tree = ui_->operationsTreeWidget;
    // Collected first and deleted afterwards, because taking a row out during the loop would shift
    // the indexes and skip the row that follows.
    QVector<KorvanTreeWidgetItem*> ended;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(tree->topLevelItem(i));
        if (!row)
            continue;
        if (!row->seen) {
            ended.append(row);
            continue;
        }
        // Unless the next tick sets the mark again, that tick's sweep removes the row.
        row->seen = false;
        row->removeUnmarkedChildren(0);
        row->unmarkChildren();
    }
    for (KorvanTreeWidgetItem* row : ended) {
        tree->removeItemWidget(row, 0);
        // Out of the tree first: Qt emits selection signals while a selected
        // row is destroyed.
        delete tree->takeTopLevelItem(tree->indexOfTopLevelItem(row));
    }
}

// Adds a row with the local time of arrival, not a time from the error itself. The error number is
// not shown.
void ActivityViewer::handleError(const QString& message, unsigned long /*number*/) {
    auto* row = new QTreeWidgetItem;
    row->setText(0, KorvanUtils::dateTimeText(QDateTime::currentDateTime()));
    row->setText(1, message);
    ui_->errorTreeWidget->addTopLevelItem(row);
}

// Works on the list of rows selected at the start and asks the library to cancel each by record
// id. The rows are not removed here; they go when the library stops listing the activity. Selected
// child rows are cancelled by their own ids.
void ActivityViewer::cancelSelectedOperations() {
    const QList<QTreeWidgetItem*> selected = ui_->operationsTreeWidget->selectedItems();
    for (QTreeWidgetItem* item : selected) {
        if (auto* row = dynamic_cast<KorvanTreeWidgetItem*>(item))
            korvan_cancel_operation(row->recordId, nullptr);
    }
}
