// The images page over a large catalogue: image records are put into the
// store directly (as a listing of the public images of a region leaves
// them), then the page is built and its merge, filter and selection are
// timed. Prints milliseconds per step.
// Usage: images_page_bench [images]  (default: 20000)
#include "peer_bench.h"

#include "compute/ec2_images_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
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

EC2ImagesView* page = nullptr;

// The step and its turn of the event loop. When the page adds its rows over
// later turns, they run too: how many, the longest, and the whole.
double timed(const char* what, const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    QCoreApplication::processEvents();
    const double ms = bench::secondsSince(start) * 1000;
    std::printf("%-58s %9.1f ms\n", what, ms);
    int turns = 0;
    double longest = 0;
    while (page && page->addingRows()) {
        const auto turn = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        longest = std::max(longest, bench::secondsSince(turn) * 1000);
        ++turns;
    }
    if (turns > 0)
        std::printf("%-58s %9.1f ms (%d more turns, all %.1f ms)\n", "  longest later turn",
                    longest, turns, bench::secondsSince(start) * 1000);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000;
    // Nothing is listed: every table the page reads has its records already.
    const uint32_t account = bench::startLibrary("127.0.0.1:9", "AKIDBENCH", "bench-secret",
                                                 "EC2Endpoint");
    if (!account)
        return 1;
    for (int table : {KorvanTableImages, KorvanTableGroups, KorvanTableKeyPairs,
                      KorvanTableZones, KorvanTableInstances, KorvanTableAddresses})
        store_create_child_set(table, account);
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back(insertImage(account, i));
    insertNamed(KorvanTableGroups, account, "default");
    insertNamed(KorvanTableKeyPairs, account, "deploy");
    insertNamed(KorvanTableZones, account, "us-east-1a");
    insertInstances(account, count / 10);
    std::printf("%zu images, %zu instances\n", count, count / 10);

    timed("page built (every row created)", [&] { page = new EC2ImagesView(nullptr, account); });
    page->resize(1000, 600);
    page->show();
    QCoreApplication::processEvents();
    auto* tree = page->findChild<QTreeWidget*>("treeWidget");
    auto refresh = [&] { QMetaObject::invokeMethod(page, "refreshImagesList", Q_ARG(uint, account)); };
    timed("refresh, nothing changed", refresh);
    for (size_t i = 0; i < count; i += 2)
        store_delete(KorvanTableImages, ids[i], nullptr);
    timed("refresh, every other image gone", refresh);
    for (size_t i = 0; i < count; i += 2)
        ids[i] = insertImage(account, count + i);
    timed("refresh, as many new images", refresh);
    auto* filter = page->findChild<QLineEdit*>("filterLineEdit");
    timed("filter text typed (most rows hidden)", [&] { filter->setText("image-1"); });
    timed("filter text cleared (every row shown)", [&] { filter->clear(); });
    timed("\"Running\" checked", [&] { page->findChild<QCheckBox*>("runningCheckBox")->click(); });
    timed("\"Running\" unchecked", [&] { page->findChild<QCheckBox*>("runningCheckBox")->click(); });
    timed("\"My Images\" checked", [&] { page->findChild<QCheckBox*>("myImagesCheckBox")->click(); });
    timed("\"My Images\" unchecked",
          [&] { page->findChild<QCheckBox*>("myImagesCheckBox")->click(); });
    int next = 0;
    timed("100 selections", [&] {
        for (int i = 0; i < 100; ++i)
            tree->setCurrentItem(tree->topLevelItem(next++ * 97 % tree->topLevelItemCount()));
    });
    timed("sorted by owner", [&] { tree->sortByColumn(1, Qt::AscendingOrder); });
    timed("page deleted", [&] {
        delete page;
        page = nullptr;
    });
    korvan_shutdown();
    return tree ? 0 : 1;
}
