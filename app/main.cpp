/*
 * Starts the application and runs its event loop; a failed start shows the error and returns 1.
 */
#include "message_presenter.h"
#include "startup.h"

#include <QApplication>
#include <QString>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    setApplicationNames();
    QString error;
    if (!startKorvan(&error)) {
        MessagePresenter::current().warning(QStringLiteral("Korvan"), error);
        return 1;
    }
    return application.exec();
}
