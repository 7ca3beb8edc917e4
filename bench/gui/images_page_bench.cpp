// The images page over a large catalogue, on screen: image records are put
// into the store directly (as a listing of the public images of a region
// leaves them), then the page is built and its merges, filter, sorting and
// selection are timed. For each step: the time from the step to the first
// paint after it, and when the page adds its rows over later turns of the
// event loop, the longest of those turns (each with its paint). Beside the
// page's selections, the same selections in Qt's own tree of the same rows
// and texts with its own painting (gui/plain_tree.h): the least a
// QTreeWidget takes for them.
// Usage: images_page_bench [images]  (default: 20000)
// KORVAN_BENCH_RUNS sets the runs that count (at least 5).
#include "gui/plain_tree.h"
#include "gui/view_steps.h"
#include "peer_bench.h"
#include "run_figures.h"

#include "compute/ec2_images_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kOwner = "206029621532";

uint32_t insertImage(uint32_t account, size_t i) {
    char id[32];
    std::snprintf(id, sizeof id, "ami-%08x", static_cast<unsigned>(i * 2654435761u));
    const std::string location = "catalogue/image-" + std::to_string(i) + ".manifest.xml";
    KorvanRecord* image = record_new(KorvanTableImages);
    const uint32_t recordId = image->id;
    record_set_ref(image, KorvanAttrAccount, account);
    record_set_string(image, KorvanAttrServiceId, id);
    record_set_string(image, KorvanAttrOwnerId, i % 50 == 0 ? kOwner : "801119661308");
    record_set_string(image, KorvanAttrImageLocation, location.c_str());
    record_set_int(image, KorvanAttrState, 0);
    record_set_int(image, KorvanAttrIsPublic, i % 50 == 0 ? 0 : 1);
    record_set_int(image, KorvanAttrArchitecture, int(i % 2));
    record_set_int(image, KorvanAttrKind, 0);
    store_insert(image, nullptr);
    return recordId;
}

void insertNamed(int table, uint32_t account, const char* name) {
    KorvanRecord* record = record_new(table);
    record_set_ref(record, KorvanAttrAccount, account);
    record_set_string(record, KorvanAttrName, name);
    if (table == KorvanTableGroups)
        record_set_string(record, KorvanAttrGroupOwnerId, kOwner);
    store_insert(record, nullptr);
}

void insertInstances(uint32_t account, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        char image[32];
        std::snprintf(image, sizeof image, "ami-%08x", static_cast<unsigned>(i * 7 * 2654435761u));
        KorvanRecord* instance = record_new(KorvanTableInstances);
        record_set_ref(instance, KorvanAttrAccount, account);
        record_set_string(instance, KorvanAttrServiceId, ("i-" + std::to_string(i)).c_str());
        record_set_string(instance, KorvanAttrImageId, image);
        store_insert(instance, nullptr);
    }
}

// The figures of every step, in the order of the first run.
class Figures {
  public:
    void add(const std::string& step, double ms) {
        auto found = runs_.find(step);
        if (found == runs_.end()) {
            order_.push_back(step);
            found = runs_.emplace(step, bench::Runs(step, "ms")).first;
        }
        found->second.add(ms);
    }
    void print() const {
        for (const std::string& step : order_)
            runs_.at(step).print();
    }

  private:
    std::vector<std::string> order_;
    std::map<std::string, bench::Runs> runs_;
};

struct Page {
    uint32_t account = 0;
    std::vector<uint32_t>* ids = nullptr;
    Figures* figures = nullptr; // null in a warm-up
    std::unique_ptr<EC2ImagesView> page;
    QTreeWidget* tree = nullptr;

    void timed(const std::string& what, const std::function<void()>& step) {
        const bench::Felt felt = bench::feel(step, [this] { return page && page->addingRows(); });
        if (!figures)
            return;
        figures->add(what + ": to the first paint", felt.ms);
        figures->add(what + ": longest block", felt.longestMs);
        if (felt.laterTurns > 0)
            figures->add(what + ": until every row is in", felt.allMs);
    }
};

// 100 rows far apart made current in turn, each painted before the next.
void selectHundred(Page& p, QTreeWidget* tree, const std::string& what) {
    double longest = 0;
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < 100; ++i) {
        QTreeWidgetItem* row = tree->topLevelItem(i * 97 % tree->topLevelItemCount());
        const bench::Felt felt = bench::feel([&] { tree->setCurrentItem(row); });
        longest = std::max(longest, felt.longestMs);
    }
    if (p.figures) {
        p.figures->add(what + ", each painted", bench::msSince(all));
        p.figures->add(what + ": longest block", longest);
    }
}

void runOnce(Page& p, size_t count) {
    std::vector<uint32_t>& ids = *p.ids;
    p.timed("page built (every row created)", [&] {
        p.page = std::make_unique<EC2ImagesView>(nullptr, p.account);
        p.page->resize(1000, 600);
        p.page->show();
        p.tree = p.page->findChild<QTreeWidget*>("treeWidget");
    });
    auto refresh = [&] {
        QMetaObject::invokeMethod(p.page.get(), "refreshImagesList", Q_ARG(uint, p.account));
    };
    p.timed("refresh, nothing changed", refresh);
    for (size_t i = 0; i < count; i += 2)
        store_delete(KorvanTableImages, ids[i], nullptr);
    p.timed("refresh, every other image gone", refresh);
    for (size_t i = 0; i < count; i += 2)
        ids[i] = insertImage(p.account, count + i);
    p.timed("refresh, as many new images", refresh);
    auto* filter = p.page->findChild<QLineEdit*>("filterLineEdit");
    p.timed("filter text typed (most rows hidden)", [&] { filter->setText("image-1"); });
    p.timed("filter text cleared (every row shown)", [&] { filter->clear(); });
    auto* running = p.page->findChild<QCheckBox*>("runningCheckBox");
    p.timed("\"Running\" checked", [&] { running->click(); });
    p.timed("\"Running\" unchecked", [&] { running->click(); });
    auto* mine = p.page->findChild<QCheckBox*>("myImagesCheckBox");
    p.timed("\"My Images\" checked", [&] { mine->click(); });
    p.timed("\"My Images\" unchecked", [&] { mine->click(); });
    selectHundred(p, p.tree, "100 selections");
    {
        // Keyed by place: the copy keeps the page's order.
        std::unique_ptr<QTreeWidget> plain = bench::plainCopy(
            p.tree, [](const QTreeWidgetItem*, int, int place) -> quint64 { return quint64(place); });
        bench::turnAndPaint();
        selectHundred(p, plain.get(), "Qt's own tree of the same rows: 100 selections");
    }
    QHeaderView* header = p.tree->header();
    const char* const columns[] = {"owner", "location", "state",    "architecture",
                                   "type",  "public",   "favorite", "ID"};
    const int sections[] = {1, 2, 3, 4, 5, 6, 7, 0};
    for (int i = 0; i < 8; ++i)
        p.timed(std::string("click on the header: sorted by ") + columns[i],
                [&] { bench::clickHeader(header, sections[i]); });
    p.timed("page deleted", [&] {
        p.page.reset();
        p.tree = nullptr;
    });
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const bench::Cores cores;
    cores.keepForLibrary(); // the GUI thread and the threads Qt starts
    bench::TimedApplication app(argc, argv);
    bench::quietPlatform();
    const size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
    // Nothing is listed: every table the page reads has its records already.
    const uint32_t account =
        bench::startLibrary("127.0.0.1:9", "AKIDBENCH", "bench-secret", "EC2Endpoint");
    if (!account)
        return 1;
    for (int table : {KorvanTableImages, KorvanTableGroups, KorvanTableKeyPairs, KorvanTableZones,
                      KorvanTableInstances, KorvanTableAddresses})
        store_create_child_set(table, account);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back(insertImage(account, i));
    insertNamed(KorvanTableGroups, account, "default");
    insertNamed(KorvanTableKeyPairs, account, "deploy");
    insertNamed(KorvanTableZones, account, "us-east-1a");
    insertInstances(account, count / 10);
    std::printf("%zu images, %zu instances; %d runs after %d warm-up, %s; %s\n", count, count / 10,
                bench::runCount(), bench::warmUps(), bench::loadAverage().c_str(),
                cores.describe().c_str());

    Figures figures;
    for (int run = 0; run < bench::warmUps() + bench::runCount(); ++run) {
        Page page;
        page.account = account;
        page.ids = &ids;
        page.figures = run >= bench::warmUps() ? &figures : nullptr;
        runOnce(page, count);
    }
    figures.print();
    korvan_shutdown();
    return 0;
}
