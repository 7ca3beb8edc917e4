// The command slots of the instances page: each turns one action on the
// selected instance (or its selected volume) into one start call, after a
// question or a dialog where the action needs one. None changes the trees:
// the listing that follows each change refreshes the page.
#include "instances_view.h"

#include "associate_address_dialog.h"
#include "attach_volume_dialog.h"
#include "console_window.h"
#include "record_combo_box.h"
#include "run_instance_dialog.h"
#include "secure_shell.h"

#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_presenter.h"
#include "record_copy.h"
#include "ui_InstancesView.h"

AskedTargets InstancesView::askedAbout(uint instance) const {
    AskedTargets asked(accountNumber);
    asked.addRecord(KorvanTableInstances, instance);
    asked.addRow(ui->treeWidget, instance);
    return asked;
}

void InstancesView::confirmAndSend(const QString& question,
                                   int (*send)(const uint32_t*, size_t, void*)) {
    // The box is asked also with no instance selected; nothing is sent then.
    KorvanTreeWidgetItem* row = selectedInstance();
    // The ID is copied before the box opens, because a refresh during the question may delete the
    // row and leave the pointer dangling. Below this line the row is not touched again; 0 stands
    // for no selection.
    const uint instance = row ? row->recordId : 0;
    // Refreshes run while the box is open: the row may be gone, and the
    // selection may have moved to another instance than the one asked about.
    if (!askedAbout(instance).confirm(Prompt{nullptr, QMessageBox::NoIcon, QString(), question}))
        return;
    // The send functions take an array of IDs and its length, so the one instance goes out as a
    // list of one.
    const uint32_t ids[] = {instance};
    send(ids, 1, nullptr);
}

void InstancesView::rebootInstance() {
    confirmAndSend(tr("Are you sure you want to reboot the instance?"), korvan_reboot_instances);
}

void InstancesView::terminateInstance() {
    confirmAndSend(tr("Are you sure you want to terminate the instance?"),
                   korvan_terminate_instances);
}

void InstancesView::addressButtonClicked() {
    KorvanTreeWidgetItem* row = selectedInstance();
    if (!row)
        return;
    // secondaryId is the record ID of the associated address, set by refreshInstanceList, and 0
    // when there is none. The same value picks the button's text in validateUI, so the click does
    // what the label says. Disassociating sends its request at once, without a question.
    if (row->secondaryId != 0) {
        korvan_disassociate_address(row->secondaryId, nullptr);
        return;
    }
    // Copied out of the row before the dialog runs its event loop, in which a refresh may delete
    // the row.
    const uint instance = row->recordId;
    AssociateAddressDialog dialog(this, accountNumber);
    AskedTargets asked = askedAbout(instance);
    if (!asked.accepted(dialog))
        return;
    // The address is known only once the dialog is accepted, so it joins the targets here. The
    // check that follows then covers the instance and the chosen address together, just before the
    // request names both.
    asked.addRecord(KorvanTableAddresses, dialog.addressID());
    if (asked.stillThere())
        korvan_associate_address(instance, dialog.addressID(), nullptr);
}

void InstancesView::console() {
    KorvanTreeWidgetItem* row = selectedInstance();
    if (!row)
        return;
    // Created without a parent and not kept in a member, so the window has to delete itself on
    // closing, which the attribute below arranges. It receives the record ID and the ID text, not
    // the row, which a refresh may remove while the window is open.
    auto* window = new ConsoleWindow(row->recordId, row->text(InstanceIdColumn));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

void InstancesView::launchSSH() {
    KorvanTreeWidgetItem* row = selectedInstance();
    if (!row)
        return;
    // The instance row knows its key pair by name alone. The loop below looks for the record of
    // that name to get the fingerprint, which privateKey takes along with the name. With no match
    // keyText stays empty, and the launch is tried all the same.
    const QString keyName = row->text(KeyColumn);
    QString keyText;
    RecordCopy keyPairs;
    if (keyPairs.read(KorvanTableKeyPairs, accountNumber)) {
        for (const KorvanRecord& keyPair : keyPairs) {
            if (KorvanUtils::stringValue(&keyPair, KorvanAttrName) == keyName) {
                keyText = KorvanUtils::privateKey(
                    keyName, KorvanUtils::stringValue(&keyPair, KorvanAttrFingerprint));
                break;
            }
        }
    }
    QString error;
    QString warning;
    const bool started =
        SecureShell::launch(row->text(DnsNameColumn), keyName, keyText, &error, &warning);
    // Warning and error are independent: a launch that succeeded can still have a warning to show,
    // and a failed one can show two boxes, the warning first.
    if (!warning.isEmpty())
        MessagePresenter::current().warning(
            Prompt{this, QMessageBox::Warning, tr("Launch SSH"), warning});
    if (!started)
        MessagePresenter::current().warning(
            Prompt{this, QMessageBox::Warning, tr("Launch SSH"), error});
}

void InstancesView::runMore() {
    KorvanTreeWidgetItem* row = selectedInstance();
    if (!row)
        return;
    RunInstanceDialog dialog(this, accountNumber, row->recordId, true);
    dialog.exec();
}

void InstancesView::attach() {
    KorvanTreeWidgetItem* row = selectedInstance();
    if (!row)
        return;
    const uint instance = row->recordId;
    // Zone and instance ID are taken from the row now, since the row may be gone by the time the
    // dialog closes.
    const QString zone = row->text(ZoneColumn);
    AttachVolumeDialog dialog(this);
    RecordCopy volumes;
    if (volumes.read(KorvanTableVolumes, accountNumber)) {
        for (const KorvanRecord& volume : volumes) {
            // The same test as in validateVolumeUI, which enables the Attach button by counting
            // these volumes. With an available volume in the instance's zone, an available one in
            // another zone and an attached one in the same zone, just the first is offered.
            if (KorvanUtils::stringValue(&volume, KorvanAttrZone) == zone &&
                KorvanUtils::intValue(&volume, KorvanAttrStatus) == KorvanVolumeAvailable)
                RecordComboBox::append(dialog.volumeComboBox(),
                                       KorvanUtils::stringValue(&volume, KorvanAttrServiceId),
                                       volume.id);
        }
    }
    AskedTargets asked = askedAbout(instance);
    if (!asked.accepted(dialog))
        return;
    // As with an address, the volume is added after the choice is made, so that both ends of the
    // attachment are checked before the request.
    asked.addRecord(KorvanTableVolumes, dialog.volumeID());
    if (asked.stillThere())
        korvan_attach_volume(dialog.volumeID(), instance, dialog.device().toUtf8().constData(),
                             nullptr);
}

void InstancesView::detach() {
    KorvanTreeWidgetItem* row = selectedInstance();
    if (!row)
        return;
    // The details show the volumes of the selected instance, so the volume comes from the second
    // tree and the instance from the first. An empty selection, or an item of another class, gives
    // null and ends the command.
    const QList<QTreeWidgetItem*> volumes = ui->volumesTreeWidget->selectedItems();
    auto* volume = volumes.isEmpty() ? nullptr : dynamic_cast<KorvanTreeWidgetItem*>(volumes.first());
    if (!volume)
        return;
    korvan_detach_volume(volume->recordId, row->recordId, nullptr);
}
