// What a page's command acts on, looked at again once the question or the
// modal dialog it opens has returned.
//
// MessageCenter delivers its signals inside every modal loop: meanwhile the
// account may have been removed (its records go with it at once, its page's
// rows stay until the page is parked), a listing may have swept the rows,
// or the page may have lost its bucket. A command whose targets went ends
// there: no library call (which would only report "Key not found."), no
// box, no setting.
//
//     AskedTargets asked(accountNumber);
//     asked.addRecord(KorvanTableVolumes, volume);
//     asked.addRow(ui->volumesTreeWidget, volume);
//     if (!asked.confirm(prompt))
//         return; // No, or the volume went while the box was open
//     korvan_delete_volume(volume, ...);
//
// The store is read parents first: the account's tables only while the
// account is still there, so that no look starts a listing or reports an
// error. GUI thread only.
#ifndef KORVAN_APP_ASKED_TARGETS_H
#define KORVAN_APP_ASKED_TARGETS_H

#include "message_presenter.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include <functional>

class QDialog;

class AskedTargets {
  public:
    // Whether the store holds the record id in the table under the parent.
    using StoreLookup = std::function<bool(int table, uint parent, uint id)>;

    // account: the account record the targets belong to (0: none, which is
    // never there). By default the store is the library's; tests pass their
    // own.
    explicit AskedTargets(uint account, StoreLookup lookup = {});

    // Whether the account record is still in the library's store. A page
    // lives on while a modal loop runs after its account was removed: its
    // slots that follow every account's lists read its own only while it is.
    static bool accountThere(uint account);

    uint account() const { return account_; }
    // A record of one of the account's tables (a bucket, a volume ...).
    void addRecord(int table, uint id);
    // A top-level row of the page's tree, by record id.
    void addRow(QTreeWidget* tree, uint recordId);
    // Page state that must still hold, e.g. that the page still shows the
    // list the command edits.
    void require(std::function<bool()> holds);

    // Whether every target is still there.
    bool stillThere() const;

    // Yes, and the targets still there once the box has closed.
    bool confirm(const Prompt& prompt) const;
    // Accepted, and the targets still there once the dialog has closed.
    bool accepted(QDialog& dialog) const;
    // The chosen path; empty when the chooser was cancelled or the targets
    // went while it was open.
    QString chooseFile(const FileChoice& choice) const;

  private:
    struct Record {
        int table;
        uint id;
    };
    struct Row {
        QPointer<QTreeWidget> tree;
        uint id;
    };

    uint account_;
    StoreLookup lookup_;
    QList<Record> records_;
    QList<Row> rows_;
    QList<std::function<bool()>> requirements_;
};

#endif
