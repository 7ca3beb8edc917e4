// The account page: what it shows of the library's record, when Apply is
// enabled, and what Apply writes through.
#include "account_editor.h"
#include "account_manager.h"
#include "account_widget.h"
#include "message_center.h"
#include "platform/memory_secret_store.h"

#include "support/recorder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The widget owns the page, and the plain pointers are controls inside its child tree, so they
// stay usable as long as widget lives. Moving a Page hands on the ownership and leaves the
// pointers valid.
struct Page {
    std::unique_ptr<AccountWidget> widget;
    QLineEdit* name;
    QLineEdit* accessKey;
    QLineEdit* secret;
    QComboBox* protocol;
    QPushButton* apply;
};

// The controls are found by object name, so a control renamed in the page must be renamed here
// too. accountNumber is the library's record number, and a number without an account is allowed.
Page openPage(unsigned accountNumber)
{
    Page page{std::make_unique<AccountWidget>(nullptr, accountNumber), nullptr, nullptr, nullptr,
              nullptr, nullptr};
    page.name = page.widget->findChild<QLineEdit*>(QStringLiteral("accountNameLineEdit"));
    page.accessKey = page.widget->findChild<QLineEdit*>(QStringLiteral("accessKeyLineEdit"));
    page.secret = page.widget->findChild<QLineEdit*>(QStringLiteral("secretAccessKeyLineEdit"));
    page.protocol = page.widget->findChild<QComboBox*>(QStringLiteral("protocolComboBox"));
    page.apply = page.widget->findChild<QPushButton*>(QStringLiteral("applyPushButton"));
    return page;
}

// The library allocates the string and the caller releases it with free, so it is copied into a
// QString first. A failed read gives a null QString, which compares equal to an empty one.
QString stringAttribute(const KorvanRecord& record, int attribute)
{
    char* value = nullptr;
    if (korvan_record_get_string(&value, &record, attribute) != 0)
        return QString();
    QString text = QString::fromUtf8(value);
    free(value);
    return text;
}

// plainHttp stays -1 until an account is found, which keeps "no such account" apart from the real
// values 0 and 1.
struct AccountValues {
    QString name;
    QString accessKeyId;
    QString secretKey;
    int plainHttp = -1;
};

// Reads the record straight from the library instead of through AccountManager, so a test sees
// what really arrived there. If the query fails or no record has the number, the default values
// come back.
AccountValues libraryAccount(uint32_t number)
{
    KorvanRecord* records = nullptr;
    size_t count = 0;
    AccountValues values;
    if (korvan_get_records(&records, &count, KorvanTableAccounts, 0, nullptr) != 0)
        return values;
    for (size_t i = 0; i < count; ++i) {
        if (records[i].id != number)
            continue;
        int32_t plainHttp = -1;
        korvan_record_get_int(&plainHttp, &records[i], KorvanAttrPlainHttp);
        values = {stringAttribute(records[i], KorvanAttrName),
                  stringAttribute(records[i], KorvanAttrAccessKeyId),
                  stringAttribute(records[i], KorvanAttrSecretKey), plainHttp};
    }
    // The strings in values are copies by now, so the records can go. The early return above
    // happens when the query failed and there is nothing to free.
    korvan_free_records(records, count);
    return values;
}

} // namespace

// Each test, and each data row, starts with an empty settings directory and a newly started
// library. init() then provides account 1 without keys and account 2 complete and on plain HTTP.
class AccountPageTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaultAccountOpensOverHttps();
    void completeAccountOpensOverHttp();
    void applyIsEnabledOnlyByARealChange();
    void emptyingAFieldDisablesApply_data();
    void emptyingAFieldDisablesApply();
    void applyWritesThroughToTheLibrary();
    void valuesAppliedElsewhereReachAnUneditedPage();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    // Registered by address in initTestCase(), so it has to live as long as the test object.
    // init() does not replace it, unlike the settings directory.
    MemorySecretStore secrets_;
};

void AccountPageTest::initTestCase()
{
    // A QSettings built without arguments takes its location from these two names, so they are set
    // before the first one is made.
    QCoreApplication::setOrganizationName(QStringLiteral("Korvan"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvan"));
    SecretStore::setInstance(&secrets_);
}

void AccountPageTest::init()
{
    // Assigning a new directory destroys the previous one, which removes the files the test before
    // left on disk.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // setPath affects only QSettings objects created afterwards, so it comes before the account
    // manager loads.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_->path());
    // The order fixes the numbers the tests use: the library starts, load() makes account 1, and
    // the appended account becomes 2.
    QCOMPARE(korvan::test::initLibrary(), 0);
    AccountManager::instance()->load(); // account 1: "Untitled Account"
    AccountManager::instance()->appendAccount(QStringLiteral("Full"), QStringLiteral("AKIAFULL"),
                                              QStringLiteral("secret"), 1); // account 2
}

void AccountPageTest::cleanup()
{
    korvan_shutdown();
}

void AccountPageTest::defaultAccountOpensOverHttps()
{
    // The name is already filled in, so Apply depends on the two keys: one typed key is not
    // enough, both are.
    Page page = openPage(1);
    QCOMPARE(page.name->text(), QStringLiteral("Untitled Account"));
    QCOMPARE(page.accessKey->text(), QString());
    QCOMPARE(page.secret->text(), QString());
    QCOMPARE(page.protocol->currentText(), QStringLiteral("HTTPS"));
    QCOMPARE(page.secret->echoMode(), QLineEdit::Password);
    QVERIFY(!page.apply->isEnabled());

    QTest::keyClicks(page.accessKey, QStringLiteral("AKIA"));
    QVERIFY(!page.apply->isEnabled()); // the secret is still empty
    QTest::keyClicks(page.secret, QStringLiteral("s"));
    QVERIFY(page.apply->isEnabled());
}

void AccountPageTest::completeAccountOpensOverHttp()
{
    Page page = openPage(2);
    QCOMPARE(page.name->text(), QStringLiteral("Full"));
    QCOMPARE(page.accessKey->text(), QStringLiteral("AKIAFULL"));
    QCOMPARE(page.secret->text(), QStringLiteral("secret"));
    QCOMPARE(page.protocol->currentText(), QStringLiteral("HTTP"));
    QVERIFY(!page.apply->isEnabled());

    // An unknown number opens an empty page instead of failing. Index 0 of the protocol list is
    // HTTP, the reverse of the stored value, where 0 means HTTPS.
    Page missing = openPage(99);
    QCOMPARE(missing.name->text(), QString());
    QCOMPARE(missing.protocol->currentIndex(), 0);
}

void AccountPageTest::applyIsEnabledOnlyByARealChange()
{
    Page page = openPage(2);
    // Writing back the values already shown must not count as an edit.
    page.name->setText(page.name->text());
    page.protocol->setCurrentIndex(page.protocol->currentIndex());
    QVERIFY(!page.apply->isEnabled());

    page.protocol->setCurrentIndex(1); // the protocol alone is a change
    QVERIFY(page.apply->isEnabled());
    // Applying makes the current values the new starting point: Apply goes off, and the next
    // keystroke turns it on again.
    QTest::mouseClick(page.apply, Qt::LeftButton);
    QVERIFY(!page.apply->isEnabled());
    QTest::keyClick(page.name, Qt::Key_X);
    QVERIFY(page.apply->isEnabled());
}

// Qt Test pairs this with the test of the same name without "_data" and runs that once per row.
void AccountPageTest::emptyingAFieldDisablesApply_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("name") << QStringLiteral("accountNameLineEdit");
    QTest::newRow("access key") << QStringLiteral("accessKeyLineEdit");
    QTest::newRow("secret") << QStringLiteral("secretAccessKeyLineEdit");
}

void AccountPageTest::emptyingAFieldDisablesApply()
{
    QFETCH(QString, field);
    Page page = openPage(2);
    auto* edit = page.widget->findChild<QLineEdit*>(field);
    const QString text = edit->text();
    edit->clear();
    QVERIFY(!page.apply->isEnabled());
    // Retyping the old text still leaves Apply enabled: the page remembers that an edit took place
    // and does not compare the result with the stored value.
    QTest::keyClicks(edit, text);
    QVERIFY(page.apply->isEnabled());
}

void AccountPageTest::applyWritesThroughToTheLibrary()
{
    Page page = openPage(1);
    // The accented name checks the way through UTF-8, and the blanks around the secret check that
    // it is not trimmed.
    page.name->setText(QStringLiteral("Caf\u00e9"));
    page.accessKey->setText(QStringLiteral("AKIANEW"));
    page.secret->setText(QStringLiteral(" blank secret "));
    // Account 1 opened on HTTPS, so index 0 switches it to HTTP and the library must then hold
    // plainHttp 1. Index 1 below leads back to 0.
    page.protocol->setCurrentIndex(0);
    QTest::mouseClick(page.apply, Qt::LeftButton);

    AccountValues values = libraryAccount(1);
    QCOMPARE(values.name, QStringLiteral("Caf\u00e9"));
    QCOMPARE(values.accessKeyId, QStringLiteral("AKIANEW"));
    QCOMPARE(values.secretKey, QStringLiteral(" blank secret "));
    QCOMPARE(values.plainHttp, 1);

    page.protocol->setCurrentIndex(1);
    QTest::mouseClick(page.apply, Qt::LeftButton);
    QCOMPARE(libraryAccount(1).plainHttp, 0);

    QSettings settings;
    settings.beginReadArray(QStringLiteral("Accounts"));
    // The settings array counts from 0, so account 1 is entry 0. Protocol has the same sense as
    // plainHttp: 0 after the switch back to HTTPS.
    settings.setArrayIndex(0);
    QCOMPARE(settings.value(QStringLiteral("AccountName")).toString(), QStringLiteral("Caf\u00e9"));
    QCOMPARE(settings.value(QStringLiteral("Protocol")).toInt(), 0);
}

void AccountPageTest::valuesAppliedElsewhereReachAnUneditedPage()
{
    // Two pages on the same account: shown is left alone, while edited gets one typed character,
    // turning "Full" into "Full2".
    Page shown = openPage(2);
    Page edited = openPage(2);
    QTest::keyClick(edited.name, Qt::Key_2);

    AccountManager::instance()->updateAccount(2, QStringLiteral("Applied elsewhere"),
                                              QStringLiteral("AKIAFULL"),
                                              QStringLiteral("newer secret"), 0);
    // Emitted by hand to tell both open pages that the accounts changed.
    emit MessageCenter::instance()->accountListChanged();

    QCOMPARE(shown.name->text(), QStringLiteral("Applied elsewhere"));
    QCOMPARE(shown.secret->text(), QStringLiteral("newer secret"));
    QCOMPARE(shown.protocol->currentText(), QStringLiteral("HTTPS"));
    // Refilling a page from the library is not an edit, so Apply stays off.
    QVERIFY(!shown.apply->isEnabled());
    QCOMPARE(edited.name->text(), QStringLiteral("Full2")); // the user's edit stays
}

QTEST_MAIN(AccountPageTest)
#include "account_page_test.moc"
