// The main window: the navigation tree of the accounts and their services
// on the left, the selected node's page in the work area on the right, the
// menus and the activity indicator. Any number may be open at once.
#ifndef KORVAN_APP_KORVAN_WINDOW_H
#define KORVAN_APP_KORVAN_WINDOW_H

#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <memory>

class KorvanTreeWidgetItem;
class Ui_KorvanClass;
class QAction;
class QMenu;

class KorvanWindow : public QMainWindow {
    Q_OBJECT

  public:
    // No parent; the creator sets Qt::WA_DeleteOnClose and shows it.
    KorvanWindow();
    // The last window to go closes and deletes the activity window.
    ~KorvanWindow() override;

    // The number of main windows alive.
    static int count();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private slots:
    void refreshAccountList();
    void refreshBucketList(uint accountNumber);
    void refreshGroupList(uint accountNumber);
    void selectionDidChange();
    // The title names the selected node, also after its text changed.
    void updateWindowTitle();
    void newWindow();
    void activityWindow();
    // pos is in the coordinates of the tree's viewport.
    void contextMenuEvent(QPoint pos);
    void refreshImageList(uint accountNumber);
    void refresh();
    void updateProgressIndicator();
    void createAccount();
    void removeAccount();
    void showHelp();
    void showHome();

  private:
    // The slot above takes the name of the widget's own handler.
    using QMainWindow::contextMenuEvent;

    void createActions();
    void createMenus();
    void makeConnections();
    void loadIcons();

    KorvanTreeWidgetItem* accountNode(uint accountNumber) const;
    KorvanTreeWidgetItem* s3Node(uint accountNumber) const;
    KorvanTreeWidgetItem* ec2Node(uint accountNumber) const;
    void addServiceNodes(KorvanTreeWidgetItem* account, int services);
    QIcon bucketIconFor(int location) const;
    void sortTree();
    // Before the nodes go: when the selected node is one of them or lies
    // below one, the first top-level node that stays is selected.
    void selectFirstNodeBefore(const QVector<KorvanTreeWidgetItem*>& leaving);
    void detachCurrentPage();
    QWidget* createPage(const KorvanTreeWidgetItem* node);
    bool nodeHoldsPage(const QWidget* page) const;
    KorvanTreeWidgetItem* selectedNode() const;

    QTimer timer;
    int phase = 0;
    QVector<QIcon> phases;
    std::unique_ptr<Ui_KorvanClass> ui;
    // Guarded: a page can go with its node while another page is shown.
    QPointer<QWidget> currentPage;
    QIcon bucketIcon;
    QIcon usaBucketIcon;
    QIcon euBucketIcon;
    QIcon s3Icon;
    QIcon ec2Icon;
    QIcon groupsIcon;
    QIcon instanceIcon;
    QIcon imagesIcon;
    QMenu* windowMenu = nullptr;
    QMenu* fileMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* newWindowAction = nullptr;
    QAction* activityWindowAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* refreshAction = nullptr;
    QAction* newAccountAction = nullptr;
    QAction* removeAction = nullptr;
    QAction* helpAction = nullptr;
    QAction* homeAction = nullptr;
    QLabel progressLabel;

    static int windowCount;
};

#endif
