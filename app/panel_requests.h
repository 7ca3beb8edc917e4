// The requests of a panel that shows something of the service and changes
// it: the reads of what it shows now, and the changes the user applied,
// whose follow-up read answers with the change's own token.
//
// A change runs on when the panel moves to other targets (one stopped
// half-way would leave part of the old and part of the new state); reads of
// earlier targets are cancelled. Coming back to targets whose change still
// runs starts no read, which could answer with the state from before the
// change: the panel waits for the change's follow-up instead.
//
//     void* token = requests_.show({groupId}); // null: nothing to read now
//     if (token)
//         korvan_get_ip_permissions(groupId, token);
//     ...
//     void* change = requests_.change();
//     korvan_set_ip_permissions(rules, count, groupId, change);
//     ...
//     void Page::rulesList(..., void* userdata) {
//         const bool awaited = requests_.isAwaited(userdata);
//         requests_.answered(userdata);
//         if (!awaited)
//             return; // an older request, or another page's
//
// GUI thread only.
#ifndef KORVAN_APP_PANEL_REQUESTS_H
#define KORVAN_APP_PANEL_REQUESTS_H

#include "request_tokens.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class PanelRequests : public QObject {
    Q_OBJECT

  public:
    // The ids of what the panel shows: one record, or several objects.
    using Target = QList<uint>;
    // Whether an operation started with the userdata is still unfinished.
    using RunningCheck = std::function<bool(const void*)>;
    // Cancels the unfinished operations started with the tokens.
    using Canceller = std::function<void(const RequestTokens&)>;

    // By default both look at the library's activities; pages whose calls
    // are replaceable in tests pass their own.
    explicit PanelRequests(QObject* parent = nullptr, RunningCheck running = {},
                           Canceller cancel = {});
    // Cancels the reads; changes finish.
    ~PanelRequests() override;

    // The panel now shows target (empty: nothing). Cancels the reads still
    // running. Returns the token to read target with, or null when there is
    // nothing to read: no target, or a change of target still runs and the
    // panel now waits for its follow-up.
    void* show(const Target& target);
    const Target& target() const { return target_; }
    // Whether the panel waits for the follow-up of a change of its target.
    bool waitsForChange() const;
    // Whether a change of target, shown now or not, has not ended yet.
    bool changeRuns(const Target& target) const;

    // A change of the shown target starts with the returned token, and the
    // panel waits for its follow-up. Null when nothing is shown.
    void* change();
    // The panel shows target and its change starts with the returned token
    // (a row's removal, whose command stays off while changeRuns).
    void* startChange(const Target& target);

    // The answer the panel waits for: a read of its target or the
    // follow-up of the target's latest change. Partial answers of one
    // request carry the same token.
    bool isAwaited(const void* userdata) const;
    // Any request of this panel, current or stale.
    bool owns(const void* userdata) const;
    // A change of this panel (its follow-up answers with its token).
    bool isChange(const void* userdata) const { return changes_.owns(userdata); }
    // The complete answer of userdata arrived (taken or not): the change it
    // follows is over.
    void answered(const void* userdata);
    // The panel waits for nothing any more (e.g. the user was shown a
    // failure); the target stays.
    void stopWaiting() { awaited_ = nullptr; }

  signals:
    // A change ended without a follow-up answer reaching answered() (it
    // failed, or its follow-up went to the store): the panel may read anew.
    void changeEnded(void* token, const PanelRequests::Target& target);

  private:
    void watchChanges();

    RunningCheck running_;
    Canceller cancel_;
    RequestTokens reads_;
    RequestTokens changes_;
    Target target_;
    const void* awaited_ = nullptr;
    // The latest change of each target, until it ends.
    QHash<Target, void*> runningChanges_;
    QTimer changeWatch_;
};

#endif
