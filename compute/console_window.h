// A window of its own with the console output of one instance. It asks for
// the output when it is built and shows the answer to that request alone,
// as plain text; a failed request shows its failure and can be asked
// again. Closing it cancels a request still running. It does not keep the
// program running once the last main window has closed.
#ifndef KORVAN_COMPUTE_CONSOLE_WINDOW_H
#define KORVAN_COMPUTE_CONSOLE_WINDOW_H

#include "request_tokens.h"

#include "korvan.h"

#include <QString>
#include <QWidget>

#include <memory>

class Ui_ConsoleWindowClass;

class ConsoleWindow : public QWidget {
    Q_OBJECT

  public:
    // Always top-level; its creator shows it (and sets WA_DeleteOnClose).
    ConsoleWindow(uint instanceRecordId, const QString& instanceID);
    ~ConsoleWindow() override;

  private slots:
    void updateConsole(KorvanConsoleOutput* output, size_t size, void* userdata);
    void requestFailed(const QString& message, unsigned long number, void* userdata);
    void askForOutput();

  private:
    std::unique_ptr<Ui_ConsoleWindowClass> ui_;
    uint instanceRecordId_;
    QString instanceID_;
    RequestTokens tokens_;
};

#endif
