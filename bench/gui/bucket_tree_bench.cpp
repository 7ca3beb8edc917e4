// The bucket browser over one large folder, in its real window on screen
// (sorted by name, as it opens): the folder of N objects listed into the
// empty page, listed again unchanged (a re-listing), listed with a tenth of
// its objects replaced (new records, as after uploads over them), then a
// click on the "Size" header and one back on "Name", each after a moment
// of the window left alone (as a user's click comes). For each step: the
// time from the step to the first paint after it, and the longest single
// block of the GUI thread until nothing more is to come (the rows a large
// merge adds in later turns, the view's sorting, layout and painting).
// Beside the clicks, the same two clicks on Qt's own tree of the same rows
// with the smallest rows a sort can use (gui/plain_tree.h): the least a
// QTreeWidget takes for them. Then a folder of N folders not yet listed:
// its merge and the longest step of the loading animation.
// Usage: bucket_tree_bench [count ...]  (default: 10000 100000)
// KORVAN_BENCH_RUNS sets the runs that count (at least 5).
#include "gui/plain_tree.h"
#include "gui/view_steps.h"
#include "peer_bench.h"
#include "run_figures.h"

#include "korvan_tree_widget_item.h"
#include "storage/bucket_viewer.h"
#include "storage/lister_tree_widget.h"

#include <QApplication>
#include <QHeaderView>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The page's bucket: its root folder listed, with entries below it put in
// directly as a finished listing leaves them. Gone with the object.
class Folder {
  public:
    // A bucket record with its root folder, as a bucket listing leaves them.
    Folder(uint32_t account, int serial) {
        KorvanRecord* bucket = record_new(KorvanTableBuckets);
        KorvanRecord* root = record_new(KorvanTableObjects);
        if (!bucket || !root)
            fail();
        const std::string name = "bench-" + std::to_string(serial);
        record_set_ref(bucket, KorvanAttrAccount, account);
        record_set_string(bucket, KorvanAttrName, name.c_str());
        record_set_string(bucket, KorvanAttrDelimiter, "/");
        record_set_ref(bucket, KorvanAttrRootFolder, root->id);
        record_set_ref(root, KorvanAttrParent, 0);
        record_set_ref(root, KorvanAttrBucket, bucket->id);
        record_set_int(root, KorvanAttrKind, 0);
        record_set_string(root, KorvanAttrKey, "");
        rootId_ = root->id;
        bucketId_ = bucket->id;
        if (store_insert(root, nullptr) != 0 || store_insert(bucket, nullptr) != 0 ||
            store_create_child_set(KorvanTableObjects, rootId_) != 0)
            fail();
    }
    ~Folder() {
        for (uint32_t id : ids_)
            store_delete(KorvanTableObjects, id, nullptr);
        store_delete(KorvanTableObjects, rootId_, nullptr);
        store_delete(KorvanTableBuckets, bucketId_, nullptr);
    }
    uint32_t rootId() const { return rootId_; }
    uint32_t bucketId() const { return bucketId_; }

    void add(size_t i, bool folder = false) {
        KorvanRecord* record = record_new(KorvanTableObjects);
        if (!record)
            fail();
        char key[48];
        std::snprintf(key, sizeof key, folder ? "photos/2008-%08zu/" : "photos/2008-%08zu.jpg", i);
        record_set_ref(record, KorvanAttrParent, rootId_);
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

    uint32_t rootId_ = 0;
    uint32_t bucketId_ = 0;
    std::vector<uint32_t> ids_;
};

struct Figures {
    explicit Figures(size_t count) {
        const std::string n = std::to_string(count);
        first = bench::Runs(n + " objects, first listing: longest GUI block", "ms");
        unchanged = bench::Runs(n + " objects, listed again unchanged", "ms");
        replacedFelt = bench::Runs(n + " objects, a tenth replaced: to the first paint", "ms");
        replaced = bench::Runs(n + " objects, a tenth replaced: longest GUI block", "ms");
        bySize = bench::Runs(n + " objects, click on \"Size\": to the painted view", "ms");
        bySizeLongest = bench::Runs(n + " objects, click on \"Size\": longest GUI block", "ms");
        byName = bench::Runs(n + " objects, click back on \"Name\": to the painted view", "ms");
        byNameLongest =
            bench::Runs(n + " objects, click back on \"Name\": longest GUI block", "ms");
        plainBySize = bench::Runs(
            n + " rows of Qt's own tree, smallest rows: click on \"Size\": longest GUI block", "ms");
        plainByName = bench::Runs(
            n + " rows of Qt's own tree, smallest rows: click back on \"Name\": longest GUI block",
            "ms");
        folders = bench::Runs(n + " folders, first listing: longest GUI block", "ms");
        animation = bench::Runs(n + " folders, longest animation step", "ms");
    }
    void print() const {
        for (const bench::Runs* runs :
             {&first, &unchanged, &replacedFelt, &replaced, &bySize, &bySizeLongest, &byName,
              &byNameLongest, &plainBySize, &plainByName, &folders, &animation})
            runs->print();
    }

    bench::Runs first{"", ""}, unchanged{"", ""}, replacedFelt{"", ""}, replaced{"", ""},
        bySize{"", ""}, bySizeLongest{"", ""}, byName{"", ""}, byNameLongest{"", ""},
        plainBySize{"", ""}, plainByName{"", ""}, folders{"", ""}, animation{"", ""};
};

// The page for the folder, on screen at the size of its form.
std::unique_ptr<BucketViewer> openPage(const Folder& folder) {
    auto page = std::make_unique<BucketViewer>(nullptr, folder.bucketId(), folder.rootId());
    page->resize(697, 647);
    page->show();
    return page;
}

// What the page does when a listing of the folder has finished.
void listingFinished(BucketViewer* page, const Folder& folder) {
    QMetaObject::invokeMethod(page, "objectListListingFinished", Q_ARG(uint, folder.rootId()),
                              Q_ARG(void*, nullptr));
}

// One run over a folder of count objects; false when the rows came out wrong.
bool runObjects(uint32_t account, size_t count, int serial, Figures* figures) {
    Folder folder(account, serial);
    for (size_t i = 0; i < count; ++i)
        folder.add(i);
    std::unique_ptr<BucketViewer> page;
    QTreeWidget* tree = nullptr;
    const auto rowsToCome = [&] { return tree->topLevelItemCount() < int(count); };
    const bench::Felt first = bench::feel(
        [&] {
            page = openPage(folder);
            tree = page->findChild<ListerTreeWidget*>();
        },
        rowsToCome);
    const bench::Felt unchanged =
        bench::feel([&] { listingFinished(page.get(), folder); }, rowsToCome);
    for (size_t i = 0; i < count / 10; ++i)
        folder.replace(i * 10, count + i);
    const bench::Felt replaced =
        bench::feel([&] { listingFinished(page.get(), folder); }, rowsToCome);
    QHeaderView* header = tree->header();
    bench::idle();
    const bench::Felt bySize = bench::feel([&] { bench::clickHeader(header, 2); });
    const bool sortedBySize = header->sortIndicatorSection() == 2;
    bench::idle();
    const bench::Felt byName = bench::feel([&] { bench::clickHeader(header, 0); });
    const bool sortedByName = header->sortIndicatorSection() == 0;
    // Keys by name: the rows' places now, sorted by name.
    std::unique_ptr<QTreeWidget> plain =
        bench::plainCopy(tree, [](const QTreeWidgetItem* item, int column, int place) -> quint64 {
            const auto* row = static_cast<const KorvanTreeWidgetItem*>(item);
            return column == 2 ? row->size : column == 1 ? quint64(row->lastModified) : quint64(place);
        });
    bench::turnAndPaint();
    bench::idle();
    const bench::Felt plainBySize = bench::feel([&] { bench::clickHeader(plain->header(), 2); });
    bench::idle();
    const bench::Felt plainByName = bench::feel([&] { bench::clickHeader(plain->header(), 0); });
    const bool plainSorted = plain->sortColumn() == 0 && plain->topLevelItemCount() == int(count);
    plain.reset();
    if (figures) {
        figures->first.add(first.longestMs);
        figures->unchanged.add(unchanged.longestMs);
        figures->replacedFelt.add(replaced.ms);
        figures->replaced.add(replaced.longestMs);
        figures->bySize.add(bySize.ms);
        figures->bySizeLongest.add(bySize.longestMs);
        figures->byName.add(byName.ms);
        figures->byNameLongest.add(byName.longestMs);
        figures->plainBySize.add(plainBySize.longestMs);
        figures->plainByName.add(plainByName.longestMs);
    }
    return tree->topLevelItemCount() == int(count) && sortedBySize && sortedByName && plainSorted;
}

// One run over a folder of count folders not yet listed, each with its
// loading placeholder: the merge, and the steps of the loading animation.
bool runFolders(uint32_t account, size_t count, int serial, Figures* figures) {
    Folder folder(account, serial);
    for (size_t i = 0; i < count; ++i)
        folder.add(i, true);
    std::unique_ptr<BucketViewer> page;
    QTreeWidget* tree = nullptr;
    const bench::Felt merged = bench::feel(
        [&] {
            page = openPage(folder);
            tree = page->findChild<ListerTreeWidget*>();
        },
        [&] { return tree->topLevelItemCount() < int(count); });
    double longestTick = 0;
    for (int tick = 0; tick < 12; ++tick) {
        const bench::Felt step =
            bench::feel([&] { QMetaObject::invokeMethod(page.get(), "updateAnimation"); });
        longestTick = std::max(longestTick, step.longestMs);
    }
    if (figures) {
        figures->folders.add(merged.longestMs);
        figures->animation.add(longestTick);
    }
    return tree->topLevelItemCount() == int(count);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bench::Cores cores;
    cores.keepForLibrary(); // the GUI thread and the threads Qt starts
    bench::TimedApplication app(argc, argv);
    bench::quietPlatform();
    // The store numbers the records; nothing is sent anywhere.
    korvan_set_setting("UpdateEndpoint", "");
    const uint32_t account = bench::startLibrary("127.0.0.1:9", "AKIDBENCH", "bench-secret");
    if (!account)
        return 1;
    // The account's buckets count as listed: the pages never ask for them.
    store_create_child_set(KorvanTableBuckets, account);
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::strtoull(argv[i], nullptr, 10));
    if (counts.empty())
        counts = {10000, 100000};
    std::printf("%d runs after %d warm-up, %s; %s\n", bench::runCount(), bench::warmUps(),
                bench::loadAverage().c_str(), cores.describe().c_str());
    bool right = true;
    int serial = 0;
    for (size_t count : counts) {
        Figures figures(count);
        for (int run = 0; run < bench::warmUps() + bench::runCount(); ++run) {
            Figures* counted = run >= bench::warmUps() ? &figures : nullptr;
            right = runObjects(account, count, ++serial, counted) && right;
            right = runFolders(account, count, ++serial, counted) && right;
        }
        figures.print();
    }
    korvan_shutdown();
    if (!right)
        std::fprintf(stderr, "some run ended with rows other than its records\n");
    return right ? 0 : 1;
}
