// A picture of the images page for a person to look at: an account's
// images with one of its own selected and its launch permissions shown, on
// a virtual X display. Saved as ec2_images_view.png next to this test.
#include "support/compute_pages.h"
#include "support/program_session.h"
#include "support/recording_presenter.h"
#include "support/test_process.h"
#include "support/waits.h"

#include "compute/ec2_images_view.h"
#include "korvan_tree_widget_item.h"
#include "korvan_window.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace compute_pages;

namespace {

constexpr int kBound = korvan::test::kWaitBound;

} // namespace

// The image and its permissions are prepared at the peer first, then the page is built on the
// finished records, and the picture is taken once rows and permission list have both arrived.
class EC2ImagesViewScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void pageWithPermissions();
};

void EC2ImagesViewScreenshotTest::pageWithPermissions() {
    // Stops a run on another Qt platform, such as offscreen, before any session is started.
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "run on an X display (the CTest entry starts one with xvfb-run)");
    ComputeSession session;
    QVERIFY(session.started());
    const std::string image = korvan::test::xmlValue(
        session.call("RegisterImage",
                     {{"Name", "web"}, {"ImageLocation", "korvan-images/web.manifest.xml"}}),
        "imageId");
    // Two users get the permission, which is the count of rows the permission tree must show
    // later.
    session.call("ModifyImageAttribute", {{"ImageId", image},
                                          {"Attribute", "launchPermission"},
                                          {"OperationType", "add"},
                                          {"UserId.1", "111122223333"},
                                          {"UserId.2", "444455556666"}});
    // The peer was asked directly, so the program learns of the image from a listing; the page is
    // opened after that.
    QVERIFY(session.awaitRecord(KorvanTableImages, KorvanAttrServiceId,
                                QString::fromStdString(image)));
    QVERIFY(session.awaitRecord(KorvanTableGroups, KorvanAttrName, "default"));
    // The main window would otherwise share the small display with the page, which is moved to its
    // corner.
    ProgramSession::windows().first()->hide();

    EC2ImagesView page(nullptr, session.account());
    page.setWindowTitle("Korvan - Images");
    page.resize(1000, 580);
    page.move(0, 0);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page, kBound));
    auto* tree = page.findChild<QTreeWidget*>("treeWidget");
    // Rows are added over several turns of the event loop; a picture taken before the end would
    // show part of the list.
    QTRY_VERIFY_WITH_TIMEOUT(tree->topLevelItemCount() > 1 && !page.addingRows(), kBound);
    QTreeWidgetItem* own = nullptr;
    // Marks rows 0, 3, 6 and so on as favourites, to show both states of column 7. The own image
    // is left out even when its place is a multiple of 3.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == QString::fromStdString(image))
            own = tree->topLevelItem(i);
        else if (i % 3 == 0)
            tree->topLevelItem(i)->setCheckState(7, Qt::Checked);
    }
    QVERIFY(own);
    tree->setCurrentItem(own);
    tree->scrollToItem(own);
    auto* addUser = page.findChild<QToolButton*>("addUsertoolButton");
    // The add button comes on when the permission list has arrived, so the users can be counted
    // right after.
    QTRY_VERIFY_WITH_TIMEOUT(addUser->isEnabled(), kBound);
    auto* users = page.findChild<QTreeWidget*>("permissionsTreeWidget");
    QCOMPARE(users->topLevelItemCount(), 2);
    // Lets pending repaints happen before the picture is taken.
    QCoreApplication::processEvents();

    const QImage shot = saveScreenshot(&page, "ec2_images_view.png");
    QVERIFY(!shot.isNull());
    // A blank or unpainted page would have very few colours.
    QVERIFY(distinctColours(shot) > 16);
    // A message box means that some request failed on the way.
    QVERIFY(session.program().presenter()->boxes.isEmpty());
}

QTEST_MAIN(EC2ImagesViewScreenshotTest)
#include "ec2_images_view_screenshot_test.moc"
