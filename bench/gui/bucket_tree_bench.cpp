// Merging one large folder into the bucket browser's tree on the GUI
// thread: a folder of N objects merged into an empty tree, merged again
// unchanged (a re-listing), and merged with a tenth of its objects replaced
// (new records, as after uploads over them). For each step: the time of the
// page's copy of the folder out of the store and of the merge, and the
// longest single blocking step of the GUI thread (copy and merge, or one
// round of the events the view then handles: the rows a large merge adds
// in later turns, the view's sorting, layout and painting). The tree is on
// screen and sorted by name, as in the browser.
// Then a folder of N folders not yet listed: its merge and the longest step
// of the loading animation.
// Usage: bucket_tree_bench [count ...]  (default: 10000 100000)
#include "korvan.h"
#include "record_copy.h"
#include "store/record.h"
#include "store/store.h"
#include "storage/lister_tree_widget.h"
#include "storage/object_tree.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void noMime(char** type, const char*) {
    *type = nullptr;
}
void noChange(int, uint32_t, void*) {}
void noResult(int, void*, size_t, uint32_t, void*) {}
void noMessage(const char* text, uint32_t, void*) {
    std::fprintf(stderr, "library: %s\n", text);
}
void noPath(char** path) {
    *path = nullptr;
}

// A root folder in the store with objects below it, inserted directly as
// a finished listing leaves them.
class Folder {
  public:
    Folder() {
        KorvanRecord* root = record_new(KorvanTableObjects);
        if (!root)
            fail();
        record_set_ref(root, KorvanAttrParent, 0);
        record_set_int(root, KorvanAttrKind, 0);
        record_set_string(root, KorvanAttrKey, "");
        id_ = root->id;
        if (store_insert(root, nullptr) != 0 ||
            store_create_child_set(KorvanTableObjects, id_) != 0)
            fail();
    }
    uint32_t id() const { return id_; }

    void add(size_t i, bool folder = false) {
        KorvanRecord* record = record_new(KorvanTableObjects);
        if (!record)
            fail();
        char key[48];
        std::snprintf(key, sizeof key, folder ? "photos/2008-%08zu/" : "photos/2008-%08zu.jpg", i);
        record_set_ref(record, KorvanAttrParent, id_);
        record_set_int(record, KorvanAttrKind, folder ? 0 : 1);
        record_set_string(record, KorvanAttrKey, key);
        record_set_uint(record, KorvanAttrSize, 1000 + (i * 7919) % 5000000);
        record_set_time(record, KorvanAttrLastModified,
                        korvan_time_t(1210082823 + (i * 104729) % 20000000));
        ids_.push_back(record->id);
        if (store_insert(record, nullptr) != 0)
            fail();
    }
    // The object at index gives way to a new one (another record id).
    void replace(size_t index, size_t i) {
        store_delete(KorvanTableObjects, ids_[index], nullptr);
        add(i);
        ids_[index] = ids_.back();
        ids_.pop_back();
    }

  private:
    [[noreturn]] static void fail() {
        std::fprintf(stderr, "the store refused a record\n");
        std::exit(1);
    }

    uint32_t id_ = 0;
    std::vector<uint32_t> ids_;
};

struct Step {
    double copyMs = 0; // the page's copy of the folder's records
    double mergeMs = 0;
    double longestMs = 0;
};

// The rest of the merge and the view's own work after it, round by round
// until nothing is left.
double settle(ListerTreeWidget& tree, const ObjectTree& rows) {
    double longest = 0;
    for (int round = 0; round < 5 || rows.adding(); ++round) {
        QElapsedTimer timer;
        timer.start();
        QCoreApplication::processEvents();
        tree.viewport()->repaint();
        longest = std::max(longest, timer.nsecsElapsed() / 1e6);
    }
    return longest;
}

// What the page does when the folder's listing has finished: one copy of
// its records, merged into the rows.
Step measure(ObjectTree& rows, ListerTreeWidget& tree, const Folder& folder) {
    Step step;
    QElapsedTimer timer;
    timer.start();
    auto records = std::make_unique<RecordCopy>();
    if (!records->read(KorvanTableObjects, folder.id())) {
        std::fprintf(stderr, "the folder could not be copied\n");
        std::exit(1);
    }
    step.copyMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    rows.merge(nullptr, std::move(records));
    step.mergeMs = timer.nsecsElapsed() / 1e6;
    step.longestMs = std::max(step.copyMs + step.mergeMs, settle(tree, rows));
    return step;
}

// The tree as the browser shows it: on screen, sorted by name.
void showTree(ListerTreeWidget& tree, ObjectTree& rows) {
    tree.setColumnCount(3);
    tree.setSortingEnabled(true);
    tree.sortByColumn(0, Qt::AscendingOrder);
    tree.header()->setStretchLastSection(false);
    tree.resize(700, 500);
    tree.show();
    QCoreApplication::processEvents();
    rows.setDelimiter(QStringLiteral("/"));
}

int run(size_t count) {
    ListerTreeWidget tree(nullptr);
    ObjectTree rows(&tree);
    showTree(tree, rows);

    Folder folder;
    for (size_t i = 0; i < count; ++i)
        folder.add(i);
    const Step first = measure(rows, tree, folder);
    const Step again = measure(rows, tree, folder);
    for (size_t i = 0; i < count / 10; ++i)
        folder.replace(i * 10, count + i);
    const Step replaced = measure(rows, tree, folder);

    QElapsedTimer timer;
    timer.start();
    tree.sortByColumn(2, Qt::AscendingOrder);
    const double sortMs = timer.nsecsElapsed() / 1e6;

    std::printf("%zu objects (copy + merge, longest GUI block): first %.1f + %.1f ms, %.1f ms; "
                "unchanged %.1f + %.1f ms, %.1f ms; a tenth replaced %.1f + %.1f ms, %.1f ms; "
                "view sorted by size %.1f ms; %d rows\n",
                count, first.copyMs, first.mergeMs, first.longestMs, again.copyMs,
                again.mergeMs, again.longestMs, replaced.copyMs, replaced.mergeMs,
                replaced.longestMs, sortMs, rows.rowCount());
    std::printf("  merge: the first turn's share of the rows; microseconds per object: first %.2f, unchanged %.2f, replaced %.2f\n",
                first.mergeMs * 1000 / count, again.mergeMs * 1000 / count,
                replaced.mergeMs * 1000 / count);
    return rows.rowCount() == int(count) ? 0 : 1;
}

// A folder of N folders not yet listed, each with its loading placeholder:
// the merge, and one step of the loading animation (every 50 ms).
int runFolders(size_t count) {
    ListerTreeWidget tree(nullptr);
    ObjectTree rows(&tree);
    showTree(tree, rows);
    Folder folder;
    for (size_t i = 0; i < count; ++i)
        folder.add(i, true);
    const Step merged = measure(rows, tree, folder);
    double longestTick = 0;
    for (int tick = 0; tick < 12; ++tick) {
        QElapsedTimer timer;
        timer.start();
        rows.advanceAnimation();
        QCoreApplication::processEvents();
        longestTick = std::max(longestTick, timer.nsecsElapsed() / 1e6);
    }
    std::printf("%zu folders (copy + merge, longest GUI block): %.1f + %.1f ms, %.1f ms; longest "
                "animation step %.2f ms\n",
                count, merged.copyMs, merged.mergeMs, merged.longestMs, longestTick);
    return rows.rowCount() == int(count) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The store numbers the records; nothing is sent anywhere.
    korvan_set_setting("UpdateEndpoint", "");
    if (korvan_init("Korvan/bench", 0, noMime, noChange, noResult, noMessage, noPath) != 0)
        return 1;
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtoull(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {10000, 100000};
    int failed = 0;
    for (size_t count : counts)
        failed |= run(count);
    for (size_t count : counts)
        failed |= runFolders(count);
    korvan_shutdown();
    return failed;
}
