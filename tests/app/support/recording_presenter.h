// A message presenter that records every box instead of showing it.
#ifndef KORVAN_TESTS_RECORDING_PRESENTER_H
#define KORVAN_TESTS_RECORDING_PRESENTER_H

#include "message_presenter.h"

#include <QList>
#include <QString>
#include <QVector>

#include <functional>

struct RecordedBox {
    bool question = false;
    QString title;
    QString text;
};

class RecordingPresenter : public MessagePresenter {
  public:
    // Installs a new recording presenter as the current one.
    static RecordingPresenter* install();

    void warning(const QString& title, const QString& text) override;
    bool question(const QString& title, const QString& text) override;

    QVector<RecordedBox> boxes;
    // Answers of the next questions, in order; No once they run out.
    QList<bool> answers;
    // Runs while a box is "open" (as a modal loop would run the timers).
    std::function<void(const RecordedBox&)> whileOpen;
};

#endif
