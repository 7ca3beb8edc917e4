/*
 * Builds the main window and keeps it in step with the rest of the program. MessageCenter's
 * signals refresh the navigation tree, the tree's own signals drive selection, title and context
 * menu, and a timer animates the progress icon and deletes parked pages. Main windows are counted
 * in windowCount, and the destructor of the last one also closes the other windows. Construction
 * and destruction both depend on their order: connections are made before the tree is first filled
 * and cut before it is cleared.
 */
#include "korvan_window.h"

#include "activity_viewer.h"
#include "build_settings.h"
#include "korvan_tree_widget_item.h"
#include "message_center.h"
#include "page_parking.h"
#include "record_copy.h"
#include "record_count.h"
#include "ui_KorvanWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>

namespace {

// Twelve phases of 50 ms make one turn of the icon last 600 ms.
constexpr int kIndicatorInterval = 50; // ms
constexpr int kPhaseCount = 12;
constexpr int kIndicatorSize = 32;

const char* const kHomePageKey = "Help/HomePage";
const char* const kOnlineHelpKey = "Help/OnlineHelp";
const char* const kDefaultHomePage = "https://korvan.example/";
const char* const kDefaultOnlineHelp = "https://help.korvan.example";

} // namespace

// Raised in the constructor and lowered in the destructor, so a window that is closed but not
// deleted still counts.
int KorvanWindow::windowCount = 0;

KorvanWindow::KorvanWindow() : QMainWindow(nullptr), ui(std::make_unique<Ui_KorvanClass>()) {
    ++windowCount;

    auto* central = new QWidget;
    setCentralWidget(central);
    ui->setupUi(central);
    currentPage = nullptr;

    setMinimumSize(160, 160);
    resize(840, 500);
    // The actions must exist before createMenus() adds them to the menus.
    createActions();
    createMenus();
    loadIcons();
    ui->treeWidget->header()->hide();

    auto* workArea = new QGridLayout(ui->widget);
    workArea->setContentsMargins(0, 0, 0, 0);

    makeConnections();
    statusBar()->addPermanentWidget(&progressLabel, 0);
    progressLabel.hide(); // until an operation runs

    phase = 0;
    // The files are numbered from 1 but phase counts from 0: phase 0 shows phase-1.png and phase
    // 11 shows phase-12.png. The list must be filled before the timer starts, since
    // updateProgressIndicator() divides by its size.
    for (int i = 1; i <= kPhaseCount; ++i)
        phases.append(QIcon(QStringLiteral(":/resources/phase-%1.png").arg(i)));
    connect(&timer, &QTimer::timeout, this, &KorvanWindow::updateProgressIndicator);
    // Runs for the whole life of the window, not just during operations, because parked pages are
    // deleted on its ticks as well.
    timer.start(kIndicatorInterval);

    refreshAccountList();
    // makeConnections() has already run, so selecting the first account reaches
    // selectionDidChange() like a click of the user.
    if (ui->treeWidget->topLevelItemCount() > 0)
        ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(0));
}

KorvanWindow::~KorvanWindow() {
    // The tree deletes its nodes after this body: no slot may run then.
    timer.stop();
    // QObject's destructor would cut these connections too, but only after this class's members
    // are gone. Naming this as the receiver leaves other windows connected.
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
    disconnect(ui->treeWidget, nullptr, this, nullptr);
    for (QAction* action : {newWindowAction, activityWindowAction, quitAction, refreshAction,
                            newAccountAction, removeAction, helpAction, homeAction})
        disconnect(action, nullptr, nullptr, nullptr);
    // The nodes go now, so that the pages they park go with this window.
    ui->treeWidget->clear();
    // This window's timer, which otherwise does this, has been stopped above.
    PageParking::deleteParkedPages();

    // Closing one of two windows takes the count from 2 to 1 and skips this block; closing the
    // other takes it to 0 and runs it.
    if (--windowCount == 0) {
        // close() alone does not delete a window that is hidden already.
        ActivityViewer* viewer = ActivityViewer::instance();
        viewer->close();
        viewer->deleteLater();
        // Parentless boxes and windows (a notice, a console output window)
        // go with the last main window: they would keep the program alive.
        for (QWidget* other : QApplication::topLevelWidgets()) {
            // The viewer is left out because it was dealt with above, and this because it is
            // already being destroyed.
            if (other != this && other != viewer && !qobject_cast<KorvanWindow*>(other) &&
                other->isVisible())
                other->close();
        }
    }
}

int KorvanWindow::count() {
    return windowCount;
}

// Closing asks no question. For a window made by newWindow() the accepted event leads to the
// destructor, through WA_DeleteOnClose.
void KorvanWindow::closeEvent(QCloseEvent* event) {
    event->accept();
}

void KorvanWindow::createActions() {
    // The window is the parent of its actions and deletes them. The shortcuts go through tr(), so
    // a translation can change them along with the texts.
    newAccountAction = new QAction(tr("&New Account"), this);
    newAccountAction->setShortcut(QKeySequence(tr("Ctrl+N")));
    connect(newAccountAction, &QAction::triggered, this, &KorvanWindow::createAccount);

    quitAction = new QAction(tr("&Quit"), this);
    quitAction->setShortcut(QKeySequence(tr("Ctrl+Q")));
    connect(quitAction, &QAction::triggered, qApp, &QApplication::quit);

    refreshAction = new QAction(tr("&Refresh"), this);
    connect(refreshAction, &QAction::triggered, this, &KorvanWindow::refresh);

    removeAction = new QAction(tr("&Remove"), this);
    connect(removeAction, &QAction::triggered, this, &KorvanWindow::removeAccount);

    newWindowAction = new QAction(tr("&New Window"), this);
    newWindowAction->setShortcut(QKeySequence(tr("Ctrl+W")));
    connect(newWindowAction, &QAction::triggered, this, &KorvanWindow::newWindow);

    activityWindowAction = new QAction(tr("&Activity Window"), this);
    connect(activityWindowAction, &QAction::triggered, this, &KorvanWindow::activityWindow);

    helpAction = new QAction(tr("Online Help"), this);
    connect(helpAction, &QAction::triggered, this, &KorvanWindow::showHelp);

    homeAction = new QAction(tr("Korvan Home"), this);
    connect(homeAction, &QAction::triggered, this, &KorvanWindow::showHome);
}

void KorvanWindow::createMenus() {
    fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->addAction(newAccountAction);
    fileMenu->addAction(quitAction);
    windowMenu = menuBar()->addMenu(tr("&Window"));
    windowMenu->addAction(newWindowAction);
    windowMenu->addAction(activityWindowAction);
    helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->addAction(helpAction);
    helpMenu->addAction(homeAction);
}

// QIcon reports no error for a path that does not exist; a misspelt name shows up only as an empty
// icon.
void KorvanWindow::loadIcons() {
    bucketIcon = QIcon(QStringLiteral(":/resources/bucket.png"));
    usaBucketIcon = QIcon(QStringLiteral(":/resources/usabucket.png"));
    euBucketIcon = QIcon(QStringLiteral(":/resources/eubucket.png"));
    s3Icon = QIcon(QStringLiteral(":/resources/s3_small.png"));
    ec2Icon = QIcon(QStringLiteral(":/resources/ec2_small.png"));
    groupsIcon = QIcon(QStringLiteral(":/resources/groups.png"));
    instanceIcon = QIcon(QStringLiteral(":/resources/instance.png"));
    imagesIcon = QIcon(QStringLiteral(":/resources/images.png"));
}

void KorvanWindow::makeConnections() {
    MessageCenter* center = MessageCenter::instance();
    connect(center, &MessageCenter::accountListChanged, this, &KorvanWindow::refreshAccountList);
    connect(center, &MessageCenter::bucketListChanged, this, &KorvanWindow::refreshBucketList);
    connect(center, &MessageCenter::groupListChanged, this, &KorvanWindow::refreshGroupList);
    connect(center, &MessageCenter::imageListChanged, this, &KorvanWindow::refreshImageList);
    // Instance and address changes use the slot for groups as well, so three kinds of change end
    // in the same refresh.
    connect(center, &MessageCenter::instanceListChanged, this, &KorvanWindow::refreshGroupList);
    connect(center, &MessageCenter::addressListChanged, this, &KorvanWindow::refreshGroupList);
    connect(ui->treeWidget, &QTreeWidget::itemSelectionChanged, this,
            &KorvanWindow::selectionDidChange);
    // Emitted when a node's data changes, so a renamed node can reach the title without a new
    // selection.
    connect(ui->treeWidget, &QTreeWidget::itemChanged, this, &KorvanWindow::updateWindowTitle);
    // Qt emits this signal only under the CustomContextMenu policy. qOverload picks the version
    // that takes a point, not QWidget's event handler of the same name.
    connect(ui->treeWidget, &QWidget::customContextMenuRequested, this,
            qOverload<QPoint>(&KorvanWindow::contextMenuEvent));
}

void KorvanWindow::updateProgressIndicator() {
    // Comes before the early return, so that parked pages go even while no operation runs.
    PageParking::deleteParkedPages();
    if (recordCount(KorvanTableActivities, 0) == 0) {
        progressLabel.hide();
        return;
    }
    progressLabel.show();
    // Wraps from 11 to 0. The phase is kept while the label is hidden, so the next operation
    // resumes the turn where it stopped.
    phase = (phase + 1) % phases.size();
    progressLabel.setPixmap(
        phases[phase].pixmap(kIndicatorSize, kIndicatorSize, QIcon::Normal, QIcon::Off));
}

void KorvanWindow::newWindow() {
    auto* window = new KorvanWindow;
    // The window has no parent, so this attribute is what deletes it. Without it a closed window
    // would stay in windowCount, and the last-window cleanup would not run.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void KorvanWindow::activityWindow() {
    ActivityViewer::instance()->showWindow();
}

void KorvanWindow::showHome() {
    // The default applies only when the setting is absent; a stored empty value is used as it is.
    const QString address =
        QSettings().value(QLatin1String(kHomePageKey), QLatin1String(kDefaultHomePage)).toString();
    QDesktopServices::openUrl(QUrl(address));
}

void KorvanWindow::showHelp() {
    const QString base =
        QSettings()
            .value(QLatin1String(kOnlineHelpKey), QLatin1String(kDefaultOnlineHelp))
            .toString();
    // The identifier without its platform.
    const QString product =
        QString::fromLatin1(BuildSettings::applicationIdentifier).section(QLatin1Char('.'), 0, -2);
    // section() drops the part after the last dot, so a.b.c becomes a.b. The slash is added here,
    // so the configured base should not end in one.
    QDesktopServices::openUrl(QUrl(base + QLatin1Char('/') + product));
}
