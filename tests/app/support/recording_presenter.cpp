#include "recording_presenter.h"

RecordingPresenter* RecordingPresenter::install() {
    auto presenter = std::make_unique<RecordingPresenter>();
    RecordingPresenter* installed = presenter.get();
    MessagePresenter::setCurrent(std::move(presenter));
    return installed;
}

void RecordingPresenter::warning(const QString& title, const QString& text) {
    boxes.append(RecordedBox{false, title, text});
    if (whileOpen)
        whileOpen(boxes.last());
}

bool RecordingPresenter::question(const QString& title, const QString& text) {
    boxes.append(RecordedBox{true, title, text});
    if (whileOpen)
        whileOpen(boxes.last());
    return answers.isEmpty() ? false : answers.takeFirst();
}
