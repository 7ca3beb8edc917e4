/*
 * Hands out the tokens for reads and changes and remembers in awaited_ the one whose answer the
 * panel may take. show() and change() both cancel the earlier reads first. runningChanges_ holds
 * the latest change of each target, so that coming back to a target finds it; an entry goes when
 * answered() gets its token, or when show() or the timer's poll finds its operation ended.
 */
#include "panel_requests.h"

#include "korvan_utils.h"

namespace {

// How often running changes are looked for while there are any.
constexpr int kChangeWatchInterval = 250;

bool libraryRuns(const void* userdata) {
    return userdata && !KorvanUtils::operationsOf({userdata}).isEmpty();
}

void libraryCancels(const RequestTokens& tokens) {
    tokens.cancelOperations();
}

} // namespace

PanelRequests::PanelRequests(QObject* parent, RunningCheck running, Canceller cancel)
    : QObject(parent), running_(running ? std::move(running) : libraryRuns),
      cancel_(cancel ? std::move(cancel) : libraryCancels) {
    changeWatch_.setInterval(kChangeWatchInterval);
    connect(&changeWatch_, &QTimer::timeout, this, &PanelRequests::watchChanges);
}

PanelRequests::~PanelRequests() {
    cancel_(reads_);
}

void* PanelRequests::show(const Target& target) {
    cancel_(reads_);
    reads_.clear();
    target_ = target;
    awaited_ = nullptr;
    if (target.isEmpty())
        return nullptr;
    void* change = runningChanges_.value(target);
    if (change && running_(change)) {
        awaited_ = change;
        return nullptr;
    }
    // The change may have ended since the last poll. Dropping its entry here means no changeEnded
    // follows for it, and the read started now fetches the state instead.
    runningChanges_.remove(target);
    void* token = reads_.next();
    awaited_ = token;
    return token;
}

bool PanelRequests::waitsForChange() const {
    return awaited_ && changes_.owns(awaited_);
}

bool PanelRequests::changeRuns(const Target& target) const {
    void* change = runningChanges_.value(target);
    return change && running_(change);
}

void* PanelRequests::change() {
    if (target_.isEmpty())
        return nullptr;
    // A read still running would answer with the state before the change.
    cancel_(reads_);
    reads_.clear();
    void* token = changes_.next();
    // Replaces an earlier change of the same target, which is not cancelled; its late answer
    // matches neither an entry nor awaited_.
    runningChanges_.insert(target_, token);
    awaited_ = token;
    changeWatch_.start();
    return token;
}

void* PanelRequests::startChange(const Target& target) {
    // The read token can be ignored: no call has used it yet, and change() clears the reads. For
    // an empty target change() returns null.
    show(target);
    return change();
}

bool PanelRequests::isAwaited(const void* userdata) const {
    // Without the null test, a null userdata would match while nothing is awaited.
    return userdata && userdata == awaited_;
}

bool PanelRequests::owns(const void* userdata) const {
    return reads_.owns(userdata) || changes_.owns(userdata);
}

void PanelRequests::answered(const void* userdata) {
    for (auto it = runningChanges_.begin(); it != runningChanges_.end(); ++it) {
        if (it.value() == userdata) {
            runningChanges_.erase(it);
            break;
        }
    }
    if (runningChanges_.isEmpty())
        changeWatch_.stop();
}

void PanelRequests::watchChanges() {
    QList<QPair<void*, Target>> ended;
    for (auto it = runningChanges_.begin(); it != runningChanges_.end();) {
        if (running_(it.value())) {
            ++it;
            continue;
        }
        ended.append({it.value(), it.key()});
        it = runningChanges_.erase(it);
    }
    if (runningChanges_.isEmpty())
        changeWatch_.stop();
    // Emitted only after the loop, because a slot may call show() or change() and so alter the
    // hash being walked. The timer is stopped before that, so a change begun in a slot starts it
    // again.
    for (const auto& change : ended)
        emit changeEnded(change.first, change.second);
}
