// A picture of the access-control editor for a person to look at: a bucket
// whose policy grants its owner everything, all users read and the log
// delivery group write, with the upload policy list, on a virtual X
// display. Saved as acp_widget.png next to this test.
#include "support/peered_session.h"
#include "support/program_session.h"
#include "support/test_process.h"
#include "support/recording_presenter.h"
#include "support/storage_pages.h"
#include "support/waits.h"

#include "peers/moto_peer.h"

#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "startup.h"
#include "storage/acp_widget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace storage_pages;

namespace {

constexpr int kBound = korvan::test::kWaitBound;

// The handler is registered before the click, because the click opens a modal dialog and comes
// back after it has closed. When addGroup returns, the new row is in the table.
void addGroup(AcpWidget* editor, int index) {
    whenModal([index](QDialog* dialog) {
        dialog->findChild<QComboBox*>("groupComboBox")->setCurrentIndex(index);
        dialog->findChild<QPushButton*>("okButton")->click();
    });
    editor->findChild<QAbstractButton*>("addGroupAcpToolButton")->click();
}

} // namespace

class AcpWidgetScreenshotTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void editorWithGrants();
};

void AcpWidgetScreenshotTest::initTestCase() {
    prepareTestProcess();
}

void AcpWidgetScreenshotTest::editorWithGrants() {
    // The picture is meant to show real rendering on an X display, so another platform plugin,
    // such as offscreen, fails the test at once.
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "run on an X display (the CTest entry starts one with xvfb-run)");
    PeeredSession session("Production");
    QVERIFY(session.started());
    const uint account = session.account();
    QCOMPARE(korvan_create_bucket("website", KorvanLocationUS, account, nullptr), 0);
    // The create call returning 0 means that the request was accepted. The bucket gets its record
    // id later, and bucketId gives 0 until then.
    QTRY_VERIFY_WITH_TIMEOUT(bucketId(account, "website") != 0, kBound);

    // Declared after the session, so the window and the editor in it are destroyed before the
    // session ends.
    QWidget window;
    window.setWindowTitle("Access Policy");
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new AcpWidget(&window);
    layout->addWidget(editor);
    window.resize(640, 240);
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kBound));
    editor->setMode(AcpWidget::BucketMode);
    editor->setBucket(new QVector<uint>{bucketId(account, "website")}, "website");
    // The table becomes enabled once the bucket's policy has been read, and rows can be added from
    // then on.
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    addGroup(editor, 1); // All Users
    addGroup(editor, 2); // Log Delivery
    // Permission columns count from 1: Read, Write, Read ACP, Write ACP. All Users ends as 1000
    // and Log Delivery as 0110.
    permissionBox(editor, rowOf(editor, "All Users"), 1)->click();
    permissionBox(editor, rowOf(editor, "Log Delivery"), 2)->click();
    permissionBox(editor, rowOf(editor, "Log Delivery"), 3)->click();
    editor->findChild<QAbstractButton*>("applyPushButton")->click();
    // Apply disables the table at once, so this waits for the reading that follows the save.
    QTRY_VERIFY_WITH_TIMEOUT(enabled(editor, "tableWidget"), kBound);
    // The owner's own grant plus the two groups.
    QCOMPARE(table(editor)->rowCount(), 3);
    editor->findChild<QComboBox*>("aclComboBox")->setCurrentIndex(1);
    table(editor)->selectRow(rowOf(editor, "All Users"));
    // Lets pending selection and paint events run before the picture is taken.
    QCoreApplication::processEvents();

    const QImage shot = saveScreenshot(&window, "acp_widget.png");
    QVERIFY(!shot.isNull());
    // A blank or unpainted window has few colours, so more than 16 shows that something was drawn.
    QVERIFY(distinctColours(shot) > 16);
    QVERIFY(session.program().presenter()->boxes.isEmpty());
}

QTEST_MAIN(AcpWidgetScreenshotTest)
#include "acp_widget_screenshot_test.moc"
