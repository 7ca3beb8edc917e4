// What the GUI benchmarks share: a click on a header section as the user
// makes it, a selection as a click makes it, and the turns of the event
// loop that follow a step, each ending with a paint, as the user sees them.
#ifndef KORVAN_BENCH_GUI_VIEW_STEPS_H
#define KORVAN_BENCH_GUI_VIEW_STEPS_H

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace bench {

// Drops the offscreen platform's notice that it cannot size windows to
// their hints, printed for every window shown.
inline void quietPlatform() {
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (!text.contains(QLatin1String("propagateSizeHints")))
                previous(type, context, text);
        });
}

inline double msSince(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

// One turn of the event loop and a paint of the view and its header.
inline void turnAndPaint(QTreeView* view) {
    QCoreApplication::processEvents();
    view->viewport()->repaint();
    view->header()->viewport()->repaint();
}

// The left button pressed and released over the middle of the section.
inline void clickHeader(QHeaderView* header, int section) {
    const QPoint point(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                       header->height() / 2);
    QWidget* target = header->viewport();
    const QPointF global = target->mapToGlobal(QPointF(point));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

struct Felt {
    double ms = 0;        // from the step to the first paint after it
    double longestMs = 0; // the longest turn of the GUI thread, that one included
    double allMs = 0;     // until nothing more was to come
};

// The step, the turn of the event loop that follows it and a paint (what
// the user waits for), then further turns while more() says work remains
// (rows still to come), each with its paint. view may be set by the step.
template <class View>
Felt feel(
    View* const& view, const std::function<void()>& step,
    const std::function<bool()>& more = [] { return false; }) {
    Felt felt;
    QElapsedTimer all;
    all.start();
    step();
    turnAndPaint(view);
    felt.ms = felt.longestMs = msSince(all);
    while (more()) {
        QElapsedTimer turn;
        turn.start();
        turnAndPaint(view);
        felt.longestMs = std::max(felt.longestMs, msSince(turn));
    }
    felt.allMs = msSince(all);
    return felt;
}

} // namespace bench

#endif
