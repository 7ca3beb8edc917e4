/*
 * Keeps one presenter for the whole program and provides the default one, built on modal Qt
 * dialogs. The overloads taking two strings wrap them in a parentless Prompt and call the virtual
 * overload, so a replaced presenter receives those calls too. Each dialog runs a nested event loop
 * in exec(), during which its parent may be deleted and take the dialog along; a QPointer
 * therefore holds it and is checked before the dialog is touched again.
 */
#include "message_presenter.h"

#include <QFileDialog>
#include <QPointer>

namespace {

std::unique_ptr<MessagePresenter>& installed() {
    static std::unique_ptr<MessagePresenter> presenter;
    return presenter;
}

// The button pressed, or Cancel when the box went with its parent.
QMessageBox::StandardButton runBox(const Prompt& prompt, QMessageBox::StandardButtons buttons) {
    // On the heap with the parent as owner: the parent may be deleted while
    // the box runs, and the box must then go with it, not twice.
    QPointer<QMessageBox> box =
        new QMessageBox(prompt.icon, prompt.title, prompt.text, buttons, prompt.parent);
    // Under the default, Qt::AutoText, a text that looks like HTML would be rendered as markup.
    box->setTextFormat(Qt::PlainText);
    const int button = box->exec();
    if (!box)
        return QMessageBox::Cancel;
    delete box.data();
    return static_cast<QMessageBox::StandardButton>(button);
}

} // namespace

MessagePresenter::~MessagePresenter() = default;

void MessagePresenter::warning(const QString& title, const QString& text) {
    warning(Prompt{nullptr, QMessageBox::Warning, title, text});
}

bool MessagePresenter::question(const QString& title, const QString& text) {
    return question(Prompt{nullptr, QMessageBox::Question, title, text});
}

MessagePresenter& MessagePresenter::current() {
    std::unique_ptr<MessagePresenter>& presenter = installed();
    // Empty on the first call and after setCurrent(nullptr).
    if (!presenter)
        presenter = std::make_unique<BoxPresenter>();
    return *presenter;
}

// The old presenter is destroyed here, so a reference obtained earlier from current() dangles
// afterwards.
void MessagePresenter::setCurrent(std::unique_ptr<MessagePresenter> presenter) {
    installed() = std::move(presenter);
}

void BoxPresenter::warning(const Prompt& prompt) {
    runBox(prompt, QMessageBox::Ok);
}

bool BoxPresenter::question(const Prompt& prompt) {
    // Cancel, the result when the box went with its parent, counts as no.
    return runBox(prompt, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString BoxPresenter::chooseFile(const FileChoice& choice) {
    QPointer<QFileDialog> dialog =
        new QFileDialog(choice.parent, choice.caption, choice.directory, choice.filter);
    dialog->setViewMode(QFileDialog::Detail);
    switch (choice.mode) {
    case FileChoice::OpenFile:
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        break;
    case FileChoice::SaveFile:
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        break;
    case FileChoice::Directory:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        break;
    }
    const int result = dialog->exec();
    if (!dialog)
        return QString();
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    // selectedFiles() may name an entry even after a cancel, so the dialog's result is tested as
    // well.
    return result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString();
}
