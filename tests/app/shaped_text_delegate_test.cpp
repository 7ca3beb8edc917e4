// A list painted from kept glyphs looks as the style paints it: the same
// pixels for whole and cut-off texts, selected, current, focused and checked
// rows, and again after its font, a column's width or a text changed.
#include "shaped_text_delegate.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

using Change = std::function<void(QTreeWidget*)>;

void fill(QTreeWidget* tree) {
    tree->setColumnCount(3);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setColumnWidth(0, 140);
    tree->setColumnWidth(1, 90);
    const char* const texts[][2] = {
        {"ami-0123abcd", "catalogue/image-1.manifest.xml"},
        {"ami-7f7f7f7f", "short"},
        {"aki-00000001", "a location far longer than its column leaves room for"},
        {"", "no text in the first column"},
        {"ari-ffffffff", "WWWWWWWWWWWWWWWWWWWWWWWW"},
    };
    for (const auto& row : texts) {
        auto* item = new QTreeWidgetItem(tree);
        item->setText(0, row[0]);
        item->setText(1, row[1]);
        item->setCheckState(2, tree->topLevelItemCount() % 2 ? Qt::Checked : Qt::Unchecked);
    }
    tree->topLevelItem(1)->setSelected(true);
    tree->topLevelItem(2)->setSelected(true);
    tree->setCurrentItem(tree->topLevelItem(2), 0, QItemSelectionModel::NoUpdate);
}

// The same list twice: painted by the style, and from kept glyphs.
struct Lists {
    QTreeWidget style;
    QTreeWidget kept;
    ShapedTextDelegate* delegate = new ShapedTextDelegate(&kept);

    Lists() {
        kept.setItemDelegate(delegate);
        for (QTreeWidget* tree : {&style, &kept}) {
            fill(tree);
            tree->resize(360, 200);
            tree->show();
        }
    }
};

// Each list changed right before its painting: the active window and the
// focus are one list's at a time.
QImage painted(QTreeWidget* tree, const Change& change) {
    change(tree);
    return tree->viewport()->grab().toImage();
}

void comparePaintings(Lists& lists, const Change& change) {
    const QImage style = painted(&lists.style, change);
    const QImage kept = painted(&lists.kept, change);
    QVERIFY(!style.isNull());
    QCOMPARE(kept.size(), style.size());
    if (kept != style) {
        style.save("shaped_text_by_style.png");
        kept.save("shaped_text_kept.png");
        QFAIL("the list painted from kept glyphs differs from the style's painting");
    }
}

} // namespace

class ShapedTextDelegateTest : public QObject {
    Q_OBJECT

  private slots:
    void looksAsTheStylePaints_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("as filled") << Change([](QTreeWidget*) {});
        QTest::newRow("texts cut off")
            << Change([](QTreeWidget* tree) { tree->setColumnWidth(0, 45); });
        QTest::newRow("a larger font") << Change([](QTreeWidget* tree) {
            QFont font = tree->font();
            font.setPointSize(font.pointSize() + 5);
            tree->setFont(font);
        });
        QTest::newRow("a text changed")
            << Change([](QTreeWidget* tree) { tree->topLevelItem(0)->setText(0, "ami-changed"); });
        QTest::newRow("focused") << Change([](QTreeWidget* tree) {
            QApplication::setActiveWindow(tree);
            tree->setFocus();
            QVERIFY(QTest::qWaitForWindowActive(tree));
            QVERIFY(tree->hasFocus());
        });
    }

    void looksAsTheStylePaints() {
        QFETCH(Change, change);
        Lists lists;
        QVERIFY(QTest::qWaitForWindowExposed(&lists.kept));
        comparePaintings(lists, [](QTreeWidget*) {});
        if (QTest::currentTestFailed())
            return;
        comparePaintings(lists, change);
        // It painted from glyphs of its own, not through the style alone.
        QVERIFY(lists.delegate->shapedTexts() > 0);
    }
};

QTEST_MAIN(ShapedTextDelegateTest)
#include "shaped_text_delegate_test.moc"
