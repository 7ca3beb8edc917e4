/*
 * Remembers what a command depends on and checks it afresh after a modal call. The command
 * registers its records, rows and conditions first; confirm, accepted and chooseFile then run
 * their modal step and call stillThere. No result is cached, so each call looks at the trees and
 * the store as they are at that moment.
 */
#include "asked_targets.h"

#include "korvan_tree_widget_item.h"
#include "record_copy.h"

#include "korvan.h"

#include <QDialog>

namespace {

// A table that cannot be read counts as not holding the record, so the command ends instead of
// going on unsure.
bool storeHolds(int table, uint parent, uint id) {
    RecordCopy records;
    if (!records.read(table, parent))
        return false;
    for (const KorvanRecord& record : records) {
        if (record.id == id)
            return true;
    }
    return false;
}

// A tree deleted in the meantime arrives here as null through the QPointer in Row, and counts as
// not showing the row.
bool treeShows(const QTreeWidget* tree, uint id) {
    for (int i = 0; tree && i < tree->topLevelItemCount(); ++i) {
        const auto* row = dynamic_cast<const KorvanTreeWidgetItem*>(tree->topLevelItem(i));
        if (row && row->recordId == id)
            return true;
    }
    return false;
}

} // namespace

AskedTargets::AskedTargets(uint account, StoreLookup lookup)
    : account_(account), lookup_(lookup ? std::move(lookup) : storeHolds) {}

bool AskedTargets::accountThere(uint account) {
    return AskedTargets(account).stillThere();
}

void AskedTargets::addRecord(int table, uint id) {
    records_.append(Record{table, id});
}

void AskedTargets::addRow(QTreeWidget* tree, uint recordId) {
    rows_.append(Row{tree, recordId});
}

// The condition runs after the modal loop, so what it refers to must still be alive then.
void AskedTargets::require(std::function<bool()> holds) {
    requirements_.append(std::move(holds));
}

bool AskedTargets::stillThere() const {
    // One failed condition ends the check, before the store is read.
    for (const std::function<bool()>& holds : requirements_) {
        if (!holds())
            return false;
    }
    for (const Row& row : rows_) {
        if (!treeShows(row.tree, row.id))
            return false;
    }
    // The account first: reading a table under an account that is gone
    // would report the failure in a box.
    if (account_ == 0 || !lookup_(KorvanTableAccounts, 0, account_))
        return false;
    for (const Record& record : records_) {
        if (!lookup_(record.table, account_, record.id))
            return false;
    }
    return true;
}

bool AskedTargets::confirm(const Prompt& prompt) const {
    // The order matters: the targets are checked after the box has closed, and not at all when the
    // answer is no.
    return MessagePresenter::current().question(prompt) && stillThere();
}

bool AskedTargets::accepted(QDialog& dialog) const {
    return dialog.exec() == QDialog::Accepted && stillThere();
}

QString AskedTargets::chooseFile(const FileChoice& choice) const {
    const QString path = MessagePresenter::current().chooseFile(choice);
    return !path.isEmpty() && stillThere() ? path : QString();
}
