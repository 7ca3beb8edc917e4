// What the tests of the compute service page share: the program started
// against its own compute and storage peers with one account, the page
// opened once its first lists are in, and the page's lists and buttons read
// back as text.
#ifndef KORVAN_TESTS_EC2_SERVICE_PAGE_H
#define KORVAN_TESTS_EC2_SERVICE_PAGE_H

#include "support/program_session.h"
#include "support/waits.h"

#include "peers/moto_peer.h"

#include "compute/ec2_service_view.h"

#include <QIcon>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class KorvanTreeWidgetItem;
class QTreeWidget;
class QWidget;

namespace ec2_service_page {

constexpr int kBound = korvan::test::kWaitBound;

QTreeWidget* tree(QWidget* page, const char* name);
bool isOn(QWidget* page, const char* name);
// The rows of a list, one "column 0|column 1|..." text each, in order.
QStringList rows(QWidget* page, const char* name);
// The row whose column 0 reads text, or null.
KorvanTreeWidgetItem* rowNamed(QWidget* page, const char* name, const QString& text);
void select(QWidget* page, const char* name, const QString& text);
void click(QWidget* page, const char* name);
QImage picture(const QIcon& icon);
// The Query parameters of a logged request (query and form body).
QMap<QString, QString> paramsOf(const korvan::test::MotoRequest& request);
// The rule changes sent since the log held `from` requests, as
// "Action source protocol from-to" ("Action source" when they name no
// protocol).
QStringList ruleChanges(korvan::test::MotoPeer& peer, size_t from);
size_t recordCount(int table, uint account);
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

} // namespace ec2_service_page

// The base of the page's suites: a fresh session for every test function.
class EC2ServicePageTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

  protected:
    uint account() const;
    // The page, shown, once the lists that never loaded have come in.
    std::unique_ptr<EC2ServiceView> openPage();
    // Selects the group and waits until its rules are in.
    void showRules(EC2ServiceView* page, const QString& group);
    QStringList boxTexts() const;

    std::unique_ptr<korvan::test::MotoPeer> s3_;
    std::unique_ptr<korvan::test::MotoPeer> ec2_;
    std::unique_ptr<ProgramSession> session_;
};

#endif
