#include "page_parking.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QVector>
#include <QWidget>

#include <utility>

namespace {

QVector<QPointer<QWidget>>& parked() {
    static QVector<QPointer<QWidget>> pages;
    return pages;
}

} // namespace

namespace PageParking {

void park(QWidget* page) {
    if (!page)
        return;
    page->hide();
    for (const QPointer<QWidget>& waiting : parked()) {
        if (waiting == page)
            return;
    }
    parked().append(page);
}

bool deletingIsSafe() {
    // The program's own loop is level 1; a test that runs none, level 0.
    return !QApplication::activeModalWidget() && !QApplication::activePopupWidget() &&
           QThread::currentThread()->loopLevel() <= 1;
}

void deleteParkedPages() {
    if (parked().isEmpty() || !deletingIsSafe())
        return;
    const QVector<QPointer<QWidget>> pages = std::exchange(parked(), {});
    for (const QPointer<QWidget>& page : pages) {
        // A page that found a parent again is no longer ours to delete.
        if (page && !page->parent())
            delete page.data();
    }
}

int parkedCount() {
    int count = 0;
    for (const QPointer<QWidget>& page : parked())
        count += page ? 1 : 0;
    return count;
}

} // namespace PageParking
