// Changes of a large selection in the bucket browser, the page on screen:
// a folder of N objects and one folder, all selected with Ctrl+A; then one
// move of a file drag over the folder (which leaves the folder alone
// selected), and a click on the folder (the same by hand). Each step is
// timed from its event to the end of the turn of the event loop that
// follows, painting included; the page follows every change (metadata
// table, access-control editor) as it does for the user. The editor's
// policy reads are not sent: only what the page does on the GUI thread is
// timed.
// Usage: selection_bench [count ...]  (default: 40 4000)
#include "peer_bench.h"
#include "run_figures.h"

#include "korvan_tree_widget_item.h"
#include "storage/acp_requests.h"
#include "storage/bucket_viewer.h"
#include "storage/lister_tree_widget.h"
#include "storage/object_tree.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class UnsentReads : public AcpRequests {
  public:
    int getBucketAcp(uint32_t, void*) override { return 0; }
    int getObjectsAcp(const uint32_t*, size_t, void*) override { return 0; }
};

uint32_t insertFolder(uint32_t parent, const std::string& key, bool folder) {
    KorvanRecord* record = record_new(KorvanTableObjects);
    const uint32_t id = record->id;
    record_set_ref(record, KorvanAttrParent, parent);
    record_set_int(record, KorvanAttrKind, folder ? 0 : 1);
    record_set_string(record, KorvanAttrKey, key.c_str());
    record_set_uint(record, KorvanAttrSize, 1000);
    record_set_time(record, KorvanAttrLastModified, korvan_time_t(1210082823));
    if (store_insert(record, nullptr) != 0) {
        std::fprintf(stderr, "the store refused a record\n");
        std::exit(1);
    }
    return id;
}

// A bucket of the account whose root folder holds count objects and the
// folder photos/sub/, as a finished listing leaves them.
uint32_t insertBucket(uint32_t account, size_t count, uint32_t* root) {
    *root = insertFolder(0, "", true);
    store_create_child_set(KorvanTableObjects, *root);
    for (size_t i = 0; i < count; ++i) {
        char key[40];
        std::snprintf(key, sizeof key, "photos/%08zu.jpg", i);
        insertFolder(*root, key, false);
    }
    insertFolder(*root, "photos/sub/", true);
    KorvanRecord* bucket = record_new(KorvanTableBuckets);
    const uint32_t id = bucket->id;
    record_set_ref(bucket, KorvanAttrAccount, account);
    record_set_string(bucket, KorvanAttrName, ("bench-" + std::to_string(count)).c_str());
    record_set_string(bucket, KorvanAttrDelimiter, "/");
    record_set_ref(bucket, KorvanAttrRootFolder, *root);
    store_insert(bucket, nullptr);
    return id;
}

void click(QWidget* viewport, const QPoint& pos) {
    const QPointF local(pos);
    const QPointF global(viewport->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
}

void selectAll(QWidget* tree) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QApplication::sendEvent(tree, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QApplication::sendEvent(tree, &release);
}

// The step and the turn of the event loop after it, painting included.
double timed(QWidget* viewport, const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    QCoreApplication::processEvents();
    viewport->repaint();
    return bench::secondsSince(start) * 1000;
}

void run(uint32_t account, size_t count) {
    uint32_t root = 0;
    const uint32_t bucket = insertBucket(account, count, &root);
    BucketViewer page(nullptr, bucket, root);
    page.resize(800, 600);
    page.show();
    auto* tree = page.findChild<ListerTreeWidget*>("treeWidget");
    // A large folder's rows come over several turns.
    const auto start = std::chrono::steady_clock::now();
    while (tree->topLevelItemCount() < int(count + 1) && bench::secondsSince(start) < 60)
        QCoreApplication::processEvents();
    QTreeWidgetItem* folder = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->type() == KorvanItemFolder)
            folder = tree->topLevelItem(i);
    }
    if (!folder || tree->topLevelItemCount() != int(count + 1)) {
        std::fprintf(stderr, "the page shows %d rows, not %zu\n", tree->topLevelItemCount(),
                     count + 1);
        std::exit(1);
    }
    tree->scrollToItem(folder);
    QCoreApplication::processEvents();
    const QPoint over = tree->visualItemRect(folder).center();
    QWidget* viewport = tree->viewport();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/nonexistent/x")});

    const std::string rows = std::to_string(count + 1) + " rows";
    bench::Runs all("Ctrl+A over " + rows, "ms");
    bench::Runs dragMove("one drag move, " + rows + " selected", "ms");
    bench::Runs oneRow("a click on one row, " + rows + " selected", "ms");
    for (int i = 0; i < bench::warmUps() + bench::runCount(); ++i) {
        const bool counts = i >= bench::warmUps();
        click(viewport, over);
        const double allMs = timed(viewport, [&] { selectAll(tree); });
        QDragEnterEvent enter(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        const double move = timed(viewport, [&] {
            QDragMoveEvent event(over, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        });
        QDragLeaveEvent leave;
        QApplication::sendEvent(viewport, &leave);
        selectAll(tree);
        QCoreApplication::processEvents();
        const double one = timed(viewport, [&] { click(viewport, over); });
        if (tree->selectedItems().size() != 1 || !folder->isSelected()) {
            std::fprintf(stderr, "the click left %d rows selected\n",
                         int(tree->selectedItems().size()));
            std::exit(1);
        }
        if (counts) {
            all.add(allMs);
            dragMove.add(move);
            oneRow.add(one);
        }
    }
    all.print();
    dragMove.print();
    oneRow.print();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bench::Cores cores;
    cores.keepForLibrary(); // the GUI thread and the threads Qt starts
    std::printf("%s\n", cores.describe().c_str());
    QApplication app(argc, argv);
    // Nothing is listed: the page finds its bucket and folder in the store.
    const uint32_t account = bench::startLibrary("127.0.0.1:9", "AKIDBENCH", "bench-secret");
    if (!account)
        return 1;
    store_create_child_set(KorvanTableBuckets, account);
    AcpRequests::setCurrent(std::make_unique<UnsentReads>());
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtoull(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {40, 4000};
    for (size_t count : counts)
        run(account, count);
    AcpRequests::setCurrent(nullptr);
    korvan_shutdown();
    return 0;
}
