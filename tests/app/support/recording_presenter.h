// A message presenter that records every box and file chooser instead of
// showing it, and answers them from lists the test fills.
#ifndef KORVAN_TESTS_RECORDING_PRESENTER_H
#define KORVAN_TESTS_RECORDING_PRESENTER_H

#include "message_presenter.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

struct RecordedBox {
    bool question = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Null when the box had no parent, or once the parent is gone.
    QPointer<QWidget> parent;
    bool hadParent = false;
};

struct RecordedChoice {
    FileChoice::Mode mode = FileChoice::OpenFile;
    QString caption;
    QString directory;
    QString filter;
    QPointer<QWidget> parent;
    bool hadParent = false;
};

class RecordingPresenter : public MessagePresenter {
  public:
    // Installs a new recording presenter as the current one.
    static RecordingPresenter* install();

    using MessagePresenter::question;
    using MessagePresenter::warning;
    void warning(const Prompt& prompt) override;
    bool question(const Prompt& prompt) override;
    QString chooseFile(const FileChoice& choice) override;

    QVector<RecordedBox> boxes;
    QVector<RecordedChoice> choices;
    // Answers of the next questions, in order; No once they run out.
    QList<bool> answers;
    // Paths the next file choosers return, in order; cancelled (empty) once
    // they run out.
    QStringList files;
    // Run while a box or a chooser is "open" (as a modal loop would run the
    // timers and the signals); whileChoosing gets the choice's index.
    std::function<void(const RecordedBox&)> whileOpen;
    std::function<void(int)> whileChoosing;
    // Questions and file choosers are shown as the program shows them, in
    // a modal loop of their own that the test answers from a timer;
    // answers, files and the callbacks above are then not used. Warnings
    // are recorded only.
    bool modal = false;
};

#endif
