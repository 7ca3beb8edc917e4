// The requests of an editing panel: reads of what it shows, and changes whose
// follow-up read answers with the change's token.
#include "panel_requests.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Operations as a test decides: every token the panel hands out runs until
// the test ends it; cancelled tokens end at once.
struct FakeOperations {
    QList<const void*> started;
    QSet<const void*> ended;
    QList<const void*> cancelled;

    void* start(void* token) {
        if (token)
            started.append(token);
        return token;
    }
    bool running(const void* token) const { return token && !ended.contains(token); }
    void cancel(const RequestTokens& tokens) {
        for (const void* token : started) {
            if (tokens.owns(token) && !ended.contains(token)) {
                cancelled.append(token);
                ended.insert(token);
            }
        }
    }
};

} // namespace

class PanelRequestsTest : public QObject {
    Q_OBJECT

  private:
    FakeOperations operations_;
    std::unique_ptr<PanelRequests> requests_;

  private slots:
    void init() {
        operations_ = FakeOperations{};
        requests_ = std::make_unique<PanelRequests>(
            nullptr, [this](const void* token) { return operations_.running(token); },
            [this](const RequestTokens& tokens) { operations_.cancel(tokens); });
    }

    void cleanup() { requests_.reset(); }

    void* show(const PanelRequests::Target& target) {
        return operations_.start(requests_->show(target));
    }
    void* startChange() { return operations_.start(requests_->change()); }

    void aNewTargetCancelsTheReadsButNotTheChanges() {
        void* first = show({1});
        QVERIFY(first);
        QVERIFY(requests_->isAwaited(first));
        void* change = startChange();
        QVERIFY(change);
        QVERIFY(operations_.cancelled.contains(first)); // a read before the change is stale
        QVERIFY(requests_->isAwaited(change));

        void* other = show({2});
        QVERIFY(other);
        QVERIFY(!operations_.cancelled.contains(change));
        QVERIFY(!requests_->isAwaited(change));
        QVERIFY(requests_->isAwaited(other));
        QVERIFY(requests_->owns(change) && requests_->owns(first) && requests_->owns(other));
    }

    // Back on a target whose change runs: no read that could answer with the
    // state from before the change; the change's follow-up is awaited.
    void comingBackWhileTheChangeRunsWaitsForItsFollowUp() {
        show({1});
        void* change = startChange();
        void* other = show({2});
        QCOMPARE(show({1}), nullptr);
        QVERIFY(operations_.cancelled.contains(other));
        QVERIFY(requests_->waitsForChange());
        QVERIFY(requests_->isAwaited(change));

        requests_->answered(change);
        QVERIFY(requests_->isAwaited(change)); // the answer is still the one shown
        // Once the change's follow-up came, the target reads afresh.
        show({2});
        void* again = show({1});
        QVERIFY(again && again != change);
    }

    void aChangeThatEndedWithoutItsFollowUpIsReadAgainAndReported() {
        show({7, 8});
        void* change = startChange();
        show({});
        QSignalSpy ended(requests_.get(), &PanelRequests::changeEnded);
        operations_.ended.insert(change); // failed: no follow-up answer
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended.first().at(0).value<void*>(), change);
        QCOMPARE(ended.first().at(1).value<PanelRequests::Target>(), (PanelRequests::Target{7, 8}));
        void* read = show({7, 8});
        QVERIFY(read && read != change);
    }

    void aFollowUpAnsweredEndsTheChangeWithoutAReport() {
        show({3});
        void* change = startChange();
        QSignalSpy ended(requests_.get(), &PanelRequests::changeEnded);
        requests_->answered(change);
        operations_.ended.insert(change);
        QVERIFY(!ended.wait(600));
    }

    void nothingShownReadsAndChangesNothing() {
        QCOMPARE(show({}), nullptr);
        QCOMPARE(startChange(), nullptr);
        QVERIFY(!requests_->isAwaited(nullptr));
        void* read = show({4});
        requests_->stopWaiting();
        QVERIFY(!requests_->isAwaited(read));
    }

    void theEndCancelsReadsOnly() {
        void* read = show({5});
        show({6});
        void* change = startChange();
        void* later = show({5});
        requests_.reset();
        QVERIFY(operations_.cancelled.contains(read));
        QVERIFY(operations_.cancelled.contains(later));
        QVERIFY(!operations_.cancelled.contains(change));
    }
};

QTEST_MAIN(PanelRequestsTest)
#include "panel_requests_test.moc"
