/*
 * Stores a copy of each prompt's data, then either opens the real box or chooser (modal) or runs
 * the test's callback and returns the next prepared answer.
 */
#include "recording_presenter.h"

RecordingPresenter* RecordingPresenter::install() {
    auto presenter = std::make_unique<RecordingPresenter>();
    // Taken before the move, which leaves the unique_ptr empty.
    RecordingPresenter* installed = presenter.get();
    MessagePresenter::setCurrent(std::move(presenter));
    return installed;
}

void RecordingPresenter::warning(const Prompt& prompt) {
    // The parent pointer turns null when the widget dies; the extra flag still tells that case
    // from a box without a parent.
    boxes.append(RecordedBox{false, prompt.title, prompt.text, prompt.icon, prompt.parent,
                             prompt.parent != nullptr});
    if (whileOpen)
        whileOpen(boxes.last());
}

bool RecordingPresenter::question(const Prompt& prompt) {
    boxes.append(RecordedBox{true, prompt.title, prompt.text, prompt.icon, prompt.parent,
                             prompt.parent != nullptr});
    if (modal)
        return BoxPresenter().question(prompt);
    if (whileOpen)
        whileOpen(boxes.last());
    // Read after the callback, which may therefore still add the answer.
    return answers.isEmpty() ? false : answers.takeFirst();
}

QString RecordingPresenter::chooseFile(const FileChoice& choice) {
    choices.append(RecordedChoice{choice.mode, choice.caption, choice.directory, choice.filter,
                                  choice.parent, choice.parent != nullptr});
    if (modal)
        return BoxPresenter().chooseFile(choice);
    if (whileChoosing)
        whileChoosing(choices.size() - 1);
    return files.isEmpty() ? QString() : files.takeFirst();
}
