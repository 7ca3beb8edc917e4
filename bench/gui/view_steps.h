// What the GUI benchmarks share: an application that clocks every event it
// handles (each is one block of the GUI thread: while it runs the window
// answers nothing), a click on a header section as the user makes it, and
// the turns of the event loop that follow a step, each ending with the
// paint of what changed, as the user sees them.
#ifndef KORVAN_BENCH_GUI_VIEW_STEPS_H
#define KORVAN_BENCH_GUI_VIEW_STEPS_H

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMouseEvent>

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

// Clocks the events it hands out: the longest since the last reset is the
// longest the GUI thread was blocked by one of them.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool done = QApplication::notify(receiver, event);
            --depth_;
            return done;
        }
        QElapsedTimer timer;
        timer.start();
        const bool done = QApplication::notify(receiver, event);
        --depth_;
        longestMs_ = std::max(longestMs_, msSince(timer));
        return done;
    }

    static double takeLongestMs() {
        auto* app = static_cast<TimedApplication*>(QCoreApplication::instance());
        const double longest = app->longestMs_;
        app->longestMs_ = 0;
        return longest;
    }

  private:
    int depth_ = 0;
    double longestMs_ = 0;
};

// One turn of the event loop, and the paint of what it left to update (a
// delayed layout of the view asks for its paint in the turn), as the
// window would show it.
inline void turnAndPaint() {
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

// The window left alone for a while, as between a user's steps: what it
// does when idle (timers due meanwhile) runs before the next step, not
// within it.
inline void idle(int ms = 200) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    double longestMs = 0; // the longest block of the GUI thread: the step or one event
    double allMs = 0;     // until nothing more was to come
    int laterTurns = 0;
};

// The step, the turn of the event loop that follows it and a paint (what
// the user waits for), then further turns while more() says work remains
// (rows still to come), each with its paint. Needs a TimedApplication.
inline Felt feel(
    const std::function<void()>& step, const std::function<bool()>& more = [] { return false; }) {
    Felt felt;
    TimedApplication::takeLongestMs();
    QElapsedTimer all;
    all.start();
    step();
    const double stepMs = msSince(all);
    turnAndPaint();
    felt.ms = msSince(all);
    while (more()) {
        turnAndPaint();
        ++felt.laterTurns;
    }
    felt.allMs = msSince(all);
    felt.longestMs = std::max(stepMs, TimedApplication::takeLongestMs());
    return felt;
}

} // namespace bench

#endif
