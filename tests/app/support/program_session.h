// The program as the tests run it: its own start-up in this process, against
// a settings directory of the test's own, an in-memory secret store and
// message boxes that are recorded instead of shown.
#ifndef KORVAN_TESTS_PROGRAM_SESSION_H
#define KORVAN_TESTS_PROGRAM_SESSION_H

#include "platform/memory_secret_store.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <memory>
#include <string>

class KorvanTreeWidgetItem;
class KorvanWindow;
class QTreeWidget;
class QWidget;
class RecordingPresenter;

struct StoredAccount {
    QString name;
    QString accessKeyID;
    QString secretAccessKey;
    int protocol = 1; // 1: HTTP, as the local peers speak it
};

class ProgramSession {
  public:
    // The library is pointed at s3Endpoint and ec2Endpoint; nothing else is
    // reached (no update check). One session runs at a time: a session
    // still running (a suite's cleanup did not run after its init failed)
    // is ended first.
    ProgramSession(const std::string& s3Endpoint, const std::string& ec2Endpoint);
    // Ends the session.
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    bool valid() const { return dir_.isValid(); }
    QString settingsFile() const;
    QByteArray settingsText() const;
    // Writes the accounts as older settings held them (secrets in clear).
    void storeAccounts(const QVector<StoredAccount>& accounts);

    // The program's start-up; false with *error when the library refused.
    bool start(QString* error = nullptr);

    MemorySecretStore& secrets() { return secrets_; }
    RecordingPresenter* presenter() const { return presenter_; }

    // The main windows alive now.
    static QList<KorvanWindow*> windows();
    static QTreeWidget* tree(QWidget* window);
    static QWidget* workArea(QWidget* window);
    // The top-level node with that text, or null.
    static KorvanTreeWidgetItem* accountNode(QWidget* window, const QString& name);
    // The first child of that kind, or null.
    static KorvanTreeWidgetItem* child(KorvanTreeWidgetItem* node, int kind);

  private:
    // Closes every main window, waits until they are gone, stops the
    // library and takes its presenter and secret store away; once.
    void end();

    static ProgramSession* running_;

    QTemporaryDir dir_;
    MemorySecretStore secrets_;
    RecordingPresenter* presenter_ = nullptr;
    bool started_ = false;
    bool ended_ = false;
};

#endif
