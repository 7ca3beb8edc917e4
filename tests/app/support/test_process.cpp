#include "test_process.h"

#include "startup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QWidget>

void prepareTestProcess() {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    setApplicationNames();
}

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

QImage saveScreenshot(QWidget* window, const QString& fileName) {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QImage shot = screen.copy(window->frameGeometry());
    const QString file = QCoreApplication::applicationDirPath() + "/" + fileName;
    if (!shot.save(file))
        return QImage();
    qInfo("screenshot: %s", qPrintable(file));
    return shot;
}
