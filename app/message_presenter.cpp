#include "message_presenter.h"

#include <QMessageBox>

namespace {

std::unique_ptr<MessagePresenter>& installed() {
    static std::unique_ptr<MessagePresenter> presenter;
    return presenter;
}

} // namespace

MessagePresenter::~MessagePresenter() = default;

MessagePresenter& MessagePresenter::current() {
    std::unique_ptr<MessagePresenter>& presenter = installed();
    if (!presenter)
        presenter = std::make_unique<BoxPresenter>();
    return *presenter;
}

void MessagePresenter::setCurrent(std::unique_ptr<MessagePresenter> presenter) {
    installed() = std::move(presenter);
}

void BoxPresenter::warning(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool BoxPresenter::question(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}
