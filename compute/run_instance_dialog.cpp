/*
 * Builds a launch form from an account's stored records and starts the instances itself. The
 * constructor settles how the image is to be found, and fillLists then resolves it while filling
 * the lists. dataComboBoxChanged keeps the chosen file's path in dataFilePath_, and readUserData
 * opens that file only at launch. On OK, run checks that its targets still exist, reads the user
 * data, gathers the choices and calls the library; it accepts the dialog only when that call
 * succeeds.
 */
#include "run_instance_dialog.h"

#include "record_combo_box.h"

#include "asked_targets.h"
#include "dialog_size.h"
#include "korvan_tree_widget_item.h"
#include "korvan_utils.h"
#include "message_presenter.h"
#include "record_copy.h"
#include "ui_RunInstanceDialog.h"

#include "korvan.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QVector>

namespace {

// Positions of the entries in the data combo box; the form has to list them in this order.
constexpr int kDataNone = 0;
constexpr int kDataFile = 1;
constexpr int kDataText = 2;
constexpr int kInstanceTypeCount = 5;

void warn(const QString& title, const QString& text) {
    MessagePresenter::current().warning(Prompt{nullptr, QMessageBox::Warning, title, text});
}

} // namespace

RunInstanceDialog::RunInstanceDialog(QWidget* parent, uint accountNumber, uint recordId,
                                     bool fromInstance)
    : QDialog(parent), ui_(std::make_unique<Ui_RunInstanceDialogClass>()),
      accountNumber_(accountNumber) {
    // An instance names its image by a text id, not by a record id, so imageRecordId_ stays 0 on
    // this path until fillLists finds the image with that text.
    if (fromInstance) {
        RecordCopy instances;
        if (instances.read(KorvanTableInstances, accountNumber_)) {
            for (const KorvanRecord& instance : instances) {
                if (instance.id == recordId)
                    imageIdToMatch_ = KorvanUtils::stringValue(&instance, KorvanAttrImageId);
            }
        }
    } else {
        imageRecordId_ = recordId;
    }
    ui_->setupUi(this);
    fixDialogSize(this);
    ui_->groupTreeWidget->header()->hide();
    // Needs the widgets from setupUi and the image id or record id settled above.
    fillLists();
    connect(ui_->okPushButton, &QPushButton::clicked, this, &RunInstanceDialog::run);
    connect(ui_->cancelPushButton, &QPushButton::clicked, this, &RunInstanceDialog::cancel);
    connect(ui_->dataComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &RunInstanceDialog::dataComboBoxChanged);
}

RunInstanceDialog::~RunInstanceDialog() = default;

void RunInstanceDialog::fillLists() {
    RecordCopy images;
    if (images.read(KorvanTableImages, accountNumber_)) {
        for (const KorvanRecord& image : images) {
            const QString serviceId = KorvanUtils::stringValue(&image, KorvanAttrServiceId);
            // Matches by record id or, for an instance, by the image's text id. The empty check
            // keeps an instance without an image id from matching an image whose own id is empty.
            // A match shows the text id and fixes the record id that run later launches; without
            // one, imageRecordId_ keeps its value.
            if (image.id == imageRecordId_ ||
                (!imageIdToMatch_.isEmpty() && serviceId == imageIdToMatch_)) {
                ui_->imageIDLineEdit->setText(serviceId);
                imageRecordId_ = image.id;
            }
            // Kernels and ramdisks each go to a list of their own; an image of another kind is not
            // offered for choice.
            const int kind = KorvanUtils::intValue(&image, KorvanAttrKind);
            if (kind == KorvanImageKernel)
                RecordComboBox::append(ui_->kernelComboBox, serviceId, image.id);
            else if (kind == KorvanImageRamdisk)
                RecordComboBox::append(ui_->ramdiskComboBox, serviceId, image.id);
        }
    }

    RecordCopy keyPairs;
    if (keyPairs.read(KorvanTableKeyPairs, accountNumber_)) {
        for (const KorvanRecord& keyPair : keyPairs)
            RecordComboBox::append(ui_->keyPairComboBox,
                                   KorvanUtils::stringValue(&keyPair, KorvanAttrName), keyPair.id);
    }

    RecordComboBox::appendAvailableZones(ui_->zoneComboBox, accountNumber_);

    RecordCopy groups;
    if (groups.read(KorvanTableGroups, accountNumber_)) {
        for (const KorvanRecord& group : groups) {
            auto* row = new KorvanTreeWidgetItem(KorvanItemGroup);
            row->recordId = group.id;
            const QString name = KorvanUtils::stringValue(&group, KorvanAttrName);
            row->setText(0, name);
            // Setting a check state is also what makes the check box appear, so the unchecked
            // groups need it as well.
            row->setCheckState(0, name == QLatin1String("default") ? Qt::Checked : Qt::Unchecked);
            // The tree takes ownership of the row.
            ui_->groupTreeWidget->addTopLevelItem(row);
        }
    }
}

// Runs on each change of the choice, including those it makes itself: setCurrentIndex(kDataNone)
// enters it again before returning, so the index is read afresh at the end rather than kept in a
// variable.
void RunInstanceDialog::dataComboBoxChanged() {
    QComboBox* data = ui_->dataComboBox;
    ui_->dataTextBrowser->setEnabled(data->currentIndex() == kDataText);
    // Leaving the text choice discards what was typed.
    if (data->currentIndex() != kDataText)
        ui_->dataTextBrowser->setPlainText(QString());
    if (data->currentIndex() == kDataFile) {
        dataFilePath_ = MessagePresenter::current().chooseFile(
            FileChoice{this, FileChoice::OpenFile, tr("Open File"), QString(), tr("All Files (*)")});
        // A file of exactly 4096 bytes passes, one of 4097 is refused. A cancelled file choice
        // leaves an empty path and also falls back to no data.
        if (!dataFilePath_.isEmpty() && QFileInfo(dataFilePath_).size() > kMaximumDataSize) {
            warn(tr("The selected file is too large."), tr("The maximum data size is 4096 bytes."));
            dataFilePath_.clear();
            data->setCurrentIndex(kDataNone);
        } else if (dataFilePath_.isEmpty()) {
            data->setCurrentIndex(kDataNone);
        }
    }
    // Shows the file's name in place of the prompt, and puts the prompt back as soon as another
    // entry is current.
    if (data->currentIndex() == kDataFile && !dataFilePath_.isEmpty())
        data->setItemText(kDataFile, QFileInfo(dataFilePath_).fileName());
    else
        data->setItemText(kDataFile, tr("Select File..."));
}

bool RunInstanceDialog::readUserData(QByteArray* data) {
    // The choice decides before the path does: dataFilePath_ may still hold an earlier file after
    // a switch to text or to none, and is then ignored.
    const int choice = ui_->dataComboBox->currentIndex();
    if (choice == kDataText) {
        // The text as typed, without a terminating zero byte.
        *data = ui_->dataTextBrowser->toPlainText().toUtf8();
        return true;
    }
    // No user data is a success, with *data left as the caller passed it.
    if (choice != kDataFile || dataFilePath_.isEmpty())
        return true;
    // The bytes as they are (no line-end translation); the file may have
    // changed since it was chosen, so its size is checked again.
    QFile file(dataFilePath_);
    if (!file.open(QIODevice::ReadOnly)) {
        warn(tr("The selected file cannot be read."),
             tr("%1: %2").arg(QFileInfo(dataFilePath_).fileName(), file.errorString()));
        return false;
    }
    // One byte beyond the limit is enough to tell that a file is too large: a big file yields 4097
    // bytes here and is refused without being loaded whole.
    const QByteArray bytes = file.read(kMaximumDataSize + 1);
    // Asked before the bytes are used, since a failed read can return a part or nothing, which
    // would pass for a short or empty file.
    if (file.error() != QFileDevice::NoError) {
        warn(tr("The selected file cannot be read."),
             tr("%1: %2").arg(QFileInfo(dataFilePath_).fileName(), file.errorString()));
        return false;
    }
    if (bytes.size() > kMaximumDataSize) {
        warn(tr("The selected file is too large."), tr("The maximum data size is 4096 bytes."));
        return false;
    }
    *data = bytes;
    return true;
}

void RunInstanceDialog::run() {
    // The store may have lost the account or the image while the dialog
    // was open: the launch is dropped, with nothing to report.
    AskedTargets asked(accountNumber_);
    if (imageRecordId_ != 0)
        asked.addRecord(KorvanTableImages, imageRecordId_);
    // Comes before the user data is read, so a launch that is dropped shows no file warning.
    if (!asked.stillThere()) {
        reject();
        return;
    }
    QByteArray userData;
    if (!readUserData(&userData)) {
        // The dialog stays open for another choice.
        ui_->dataComboBox->setCurrentIndex(kDataNone);
        return;
    }

    QVector<uint32_t> groups;
    for (int i = 0; i < ui_->groupTreeWidget->topLevelItemCount(); ++i) {
        auto* row = dynamic_cast<KorvanTreeWidgetItem*>(ui_->groupTreeWidget->topLevelItem(i));
        // Records the ids of the ticked groups in tree order; with none ticked, the library gets a
        // count of 0.
        if (row && row->checkState(0) == Qt::Checked)
            groups << row->recordId;
    }
    // The position in the combo box serves directly as the instance type, so the entries must keep
    // the order of the library's values. An index outside 0 to 4, such as -1 for no selection,
    // becomes KorvanInstanceM1Small.
    int instanceType = ui_->instanceTypeComboBox->currentIndex();
    if (instanceType < 0 || instanceType >= kInstanceTypeCount)
        instanceType = KorvanInstanceM1Small;
    const int count = ui_->countSpinBox->value();

    // Combo boxes without a choice pass 0 through currentRecordId. Empty user data goes as null
    // with size 0, because constData alone gives a non-null pointer even for an empty array.
    const int started = korvan_run_instances(
        count, count, RecordComboBox::currentRecordId(ui_->keyPairComboBox), groups.constData(),
        size_t(groups.size()), userData.isEmpty() ? nullptr : userData.constData(),
        size_t(userData.size()), instanceType, RecordComboBox::currentRecordId(ui_->zoneComboBox),
        imageRecordId_, RecordComboBox::currentRecordId(ui_->kernelComboBox),
        RecordComboBox::currentRecordId(ui_->ramdiskComboBox), nullptr, 0, nullptr);
    // Refused at once: the library reports why, and the choices (typed user
    // data among them) stay for the user to mend.
    if (started != KorvanErrorNone)
        return;
    // Reached only when the launch was started; it closes the dialog with the accepted result,
    // where cancel and a vanished target give the rejected one.
    accept();
}

void RunInstanceDialog::cancel() {
    reject();
}
