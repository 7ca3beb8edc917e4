/*
 * Runs the program's own start-up and shutdown inside the test process. The constructor redirects
 * settings, secrets, message boxes and service endpoints; storeAccounts() then has to come before
 * start() if the program is to find the accounts. end() takes it all down again, called by the
 * destructor or by the constructor of a newer session, which finds the old one through a static
 * pointer. The static helpers search the live Qt widgets and keep no state.
 */
#include "program_session.h"

#include "recording_presenter.h"
#include "waits.h"

#include "korvan.h"
#include "korvan_tree_widget_item.h"
#include "korvan_window.h"
#include "message_center.h"
#include "startup.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

ProgramSession* ProgramSession::running_ = nullptr;

ProgramSession::ProgramSession(const std::string& s3Endpoint, const std::string& ec2Endpoint) {
    // Its presenter would go with this one's, and its stopping library
    // would take this one's settings along.
    if (running_)
        running_->end();
    running_ = this;
    // Has to precede the first QSettings object of the run, since setPath does not affect objects
    // that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    SecretStore::setInstance(&secrets_);
    presenter_ = RecordingPresenter::install();
    // Set here rather than in the settings, so that a test can start from
    // an empty settings directory.
    korvan_set_setting("S3Endpoint", s3Endpoint.c_str());
    korvan_set_setting("EC2Endpoint", ec2Endpoint.c_str());
    korvan_set_setting("SimpleDBEndpoint", "127.0.0.1:9");
    korvan_set_setting("UpdateEndpoint", "");
}

ProgramSession::~ProgramSession() {
    end();
    // A newer session that ended this one has already put itself here, and its pointer must stay.
    if (running_ == this)
        running_ = nullptr;
}

void ProgramSession::end() {
    if (ended_)
        return;
    // Set before the event loop runs below, so that the destructor of a session ended earlier by a
    // newer one does nothing more.
    ended_ = true;
    for (KorvanWindow* window : windows())
        window->close();
    // A timeout is only logged; the shutdown below goes ahead regardless.
    if (!QTest::qWaitFor([] { return KorvanWindow::count() == 0; }, korvan::test::kWaitBound))
        qWarning("main windows still open after the test");
    if (started_)
        korvan_shutdown();
    // Failures of operations that ended with the run are still queued: they
    // go to its own presenter, not to the next session's or to a real box
    // that would wait for a click.
    for (int i = 0; i < 100; ++i)
        MessageCenter::instance()->dispatch();
    MessagePresenter::setCurrent(nullptr);
    SecretStore::setInstance(nullptr);
}

QString ProgramSession::settingsFile() const {
    return dir_.path() + QStringLiteral("/Korvan/Korvan.conf");
}

QByteArray ProgramSession::settingsText() const {
    QFile file(settingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ProgramSession::storeAccounts(const QVector<StoredAccount>& accounts) {
    // Takes its organisation and application names from QCoreApplication, so those must be set by
    // now. Array entries are stored counting from 1: two accounts give Accounts/1/...,
    // Accounts/2/... and Accounts/size=2. The destructor writes pending changes out.
    QSettings settings;
    settings.beginWriteArray(QStringLiteral("Accounts"));
    for (int i = 0; i < accounts.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("AccountName"), accounts[i].name);
        settings.setValue(QStringLiteral("AccessKeyID"), accounts[i].accessKeyID);
        settings.setValue(QStringLiteral("SecretAccessKey"), accounts[i].secretAccessKey);
        settings.setValue(QStringLiteral("Protocol"), accounts[i].protocol);
    }
    settings.endArray();
}

bool ProgramSession::start(QString* error) {
    QString text;
    const bool started = startKorvan(&text);
    // Stays true once a start has succeeded, so a later failed one does not keep end() from
    // stopping the library.
    started_ = started_ || started;
    if (error)
        *error = text;
    return started;
}

QList<KorvanWindow*> ProgramSession::windows() {
    QList<KorvanWindow*> found;
    // Hidden windows are listed too, so a test may hide the main window and still find it here.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<KorvanWindow*>(widget))
            found << window;
    }
    return found;
}

QTreeWidget* ProgramSession::tree(QWidget* window) {
    return window->findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
}

QWidget* ProgramSession::workArea(QWidget* window) {
    return window->findChild<QWidget*>(QStringLiteral("widget"));
}

KorvanTreeWidgetItem* ProgramSession::accountNode(QWidget* window, const QString& name) {
    QTreeWidget* nodes = tree(window);
    for (int i = 0; i < nodes->topLevelItemCount(); ++i) {
        if (nodes->topLevelItem(i)->text(0) == name)
            return dynamic_cast<KorvanTreeWidgetItem*>(nodes->topLevelItem(i));
    }
    return nullptr;
}

// Takes null, so the result of accountNode() can be passed on unchecked.
KorvanTreeWidgetItem* ProgramSession::child(KorvanTreeWidgetItem* node, int kind) {
    if (!node)
        return nullptr;
    for (int i = 0; i < node->childCount(); ++i) {
        if (node->child(i)->type() == kind)
            return dynamic_cast<KorvanTreeWidgetItem*>(node->child(i));
    }
    return nullptr;
}
