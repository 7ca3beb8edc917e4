/*
 * Shows one instance's console output and keeps the window in step with its current request.
 * askForOutput resets the view and starts a request with a new token; the answer or the failure
 * comes back through MessageCenter signals, and the token tells this window's current request from
 * others. After a failure the button for asking again appears, which leads back to askForOutput.
 */
#include "console_window.h"

#include "message_center.h"
#include "ui_ConsoleWindow.h"

ConsoleWindow::ConsoleWindow(uint instanceRecordId, const QString& instanceID)
    : QWidget(nullptr), ui_(std::make_unique<Ui_ConsoleWindowClass>()),
      instanceRecordId_(instanceRecordId), instanceID_(instanceID) {
    ui_->setupUi(this);
    // Console windows close with the program, not keep it open.
    setAttribute(Qt::WA_QuitOnClose, false);
    // font() returns a copy, so it must be set again. The hint makes Qt prefer a monospaced font
    // when it has to substitute one, which keeps columns aligned.
    QFont font = ui_->textBrowser->font();
    font.setStyleHint(QFont::TypeWriter);
    ui_->textBrowser->setFont(font);
    // The output is the instance's text, never markup: no links to follow,
    // no images to load.
    ui_->textBrowser->setOpenLinks(false);
    ui_->textBrowser->setOpenExternalLinks(false);
    ui_->textBrowser->setUndoRedoEnabled(false);
    connect(MessageCenter::instance(), &MessageCenter::consoleOutput, this,
            &ConsoleWindow::updateConsole);
    connect(MessageCenter::instance(), &MessageCenter::errorOccured, this,
            &ConsoleWindow::requestFailed);
    connect(ui_->askAgainPushButton, &QPushButton::clicked, this, &ConsoleWindow::askForOutput);
    // Comes last, because the result arrives through the connections made above.
    askForOutput();
}

void ConsoleWindow::askForOutput() {
    ui_->askAgainPushButton->hide();
    ui_->textBrowser->clear();
    setWindowTitle(tr("Console output of ") + instanceID_ + QStringLiteral(" (") + tr("loading") +
                   QStringLiteral(")"));
    // A start call that fails reports its failure with the token too.
    korvan_get_console_output(instanceRecordId_, tokens_.next());
}

void ConsoleWindow::requestFailed(const QString& message, unsigned long, void* userdata) {
    // The signal reaches each open console window, so failures of other requests are skipped here.
    if (!tokens_.isCurrent(userdata))
        return;
    // This request is over; asking again takes a new token.
    tokens_.clear();
    setWindowTitle(tr("Console output of ") + instanceID_ + QStringLiteral(" (") + tr("failed") +
                   QStringLiteral(")"));
    ui_->textBrowser->setPlainText(message);
    ui_->askAgainPushButton->show();
}

// Disconnecting before cancelling keeps any signal raised by the cancellation from reaching a
// window that is being destroyed.
ConsoleWindow::~ConsoleWindow() {
    disconnect(MessageCenter::instance(), nullptr, this, nullptr);
    tokens_.cancelOperations();
}

// Unlike a null record, which is ignored, a record whose text is null counts as an answer and
// shows an empty console.
void ConsoleWindow::updateConsole(KorvanConsoleOutput* output, size_t, void* userdata) {
    if (!tokens_.isCurrent(userdata) || !output)
        return;
    ui_->askAgainPushButton->hide();
    setWindowTitle(tr("Console output of ") + instanceID_);
    ui_->textBrowser->setPlainText(QString::fromUtf8(output->output ? output->output : ""));
}
