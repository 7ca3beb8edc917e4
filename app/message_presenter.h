// How the program shows its message boxes and file choosers. Every box and
// chooser of the shell and of the pages goes through the current presenter,
// so that tests record them and answer them instead of blocking on them.
//
// Boxes show plain text (the texts carry service messages and names of
// buckets and keys). A page passes itself as parent, so that its box is
// modal to its window and goes with it; null gives a box of its own.
// GUI thread only.
#ifndef MESSAGE_PRESENTER_H
#define MESSAGE_PRESENTER_H

#include <QMessageBox>
#include <QString>

#include <memory>

class QWidget;

// One box: its parent (null for none), icon (NoIcon for none), title (empty
// for none) and text.
struct Prompt {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

// One file chooser. OpenFile asks for an existing file, SaveFile for a file
// name to write, Directory for a directory to write into (a download).
struct FileChoice {
    enum Mode { OpenFile, SaveFile, Directory };
    QWidget* parent = nullptr;
    Mode mode = OpenFile;
    QString caption;
    QString directory; // where the chooser starts; empty for the default
    QString filter;    // e.g. "All Files (*)"; empty for every file
};

class MessagePresenter {
  public:
    virtual ~MessagePresenter();

    // A box with the single button OK; returns once it is closed.
    virtual void warning(const Prompt& prompt) = 0;
    // A box with the buttons Yes and No; true for Yes.
    virtual bool question(const Prompt& prompt) = 0;
    // A modal file chooser; the chosen path, or empty when it was cancelled.
    virtual QString chooseFile(const FileChoice& choice) = 0;

    // Parentless boxes of the shell: a warning icon, a question icon.
    void warning(const QString& title, const QString& text);
    bool question(const QString& title, const QString& text);

    // The presenter in use: message boxes and file dialogs unless replaced.
    static MessagePresenter& current();
    // Tests: replaces the presenter; null restores the real boxes. Not while
    // a box of the old presenter is open.
    static void setCurrent(std::unique_ptr<MessagePresenter> presenter);
};

// Modal QMessageBox and QFileDialog.
class BoxPresenter : public MessagePresenter {
  public:
    using MessagePresenter::question;
    using MessagePresenter::warning;
    void warning(const Prompt& prompt) override;
    bool question(const Prompt& prompt) override;
    QString chooseFile(const FileChoice& choice) override;
};

#endif
