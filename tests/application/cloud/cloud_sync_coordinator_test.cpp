/*
 * Checks when a sync coordinator starts, merges, cancels and reports its passes, with time and
 * pass endings under the test's control. The harness gives the coordinator cancel, log and pass
 * callbacks and a manual clock; a pass then waits on a queued promise until the test or a cancel
 * ends it. Starts are read back from the log lines, so a scheduling script is judged by its list
 * of "reason@ms" entries. Two tables cover scheduling and the counting of changes in a reply, and
 * single tests cover update delivery, log text, dispose, drain and pause. A script has to settle
 * or advance after asking for a pass, because only a pass that has begun can be finished.
 */
#include "application/cloud/cloud_sync_coordinator.h"
#include "core/errors/app_exception.h"
#include "support/gtest_printers.h"
#include "support/manual_timer_clock.h"

#include <QPromise>
#include <QRegularExpression>
#include <QtCore/qfuture.h>
#include <qcoro/qcorofuture.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

using CoordinatorReply = std::optional<nlohmann::ordered_json>;
using namespace std::chrono_literals;

// A coordinator in virtual time whose passes the test ends by hand. A
// cancelled pass ends at once with no result, as the sync engine's does.
// Every pass start is noted as "reason@ms" at the virtual time it began.
class CoordinatorHarness {
public:
    CoordinatorHarness()
        : coordinator([this] { cancel(); }, [this](QString line) { return log(std::move(line)); },
                      [this] { return pass(); }, &clock) {
        QObject::connect(&coordinator, &CloudSyncCoordinator::updates,
                         [this](const CloudSyncUpdate& update) { updates.push_back(update); });
    }

    // Ends the oldest running pass with `reply` and lets the loop go on.
    void finish(CoordinatorReply reply = nlohmann::ordered_json::object()) {
        // A fatal assertion returns from this function only, so the calling script runs on after
        // the failure.
        ASSERT_FALSE(running.empty()) << "no pass is running";
        endOldest(std::move(reply));
        // Settling lets the coordinator react before the caller goes on. A follow-up pass has then
        // already begun, which is why scripts can call finish twice in a row.
        ManualTimerClock::settle();
    }
    void advance(std::chrono::milliseconds by) { clock.advance(by); }
    void settle() { ManualTimerClock::settle(); }

    // Declared before the coordinator, which receives its address: members are built in this order
    // and destroyed in reverse, so the clock outlives its user.
    ManualTimerClock clock;
    CloudSyncCoordinator coordinator;
    // Promises of passes that have not ended, oldest first.
    std::deque<std::shared_ptr<QPromise<CoordinatorReply>>> running;
    QStringList lines;
    QStringList starts;
    std::vector<CloudSyncUpdate> updates;
    // Counts calls of the cancel callback, not cancelled passes, so it also grows when no pass is
    // running.
    int cancels = 0;
    // Set this before the pass begins: the pass reads and clears it at its start, so only that one
    // pass throws.
    bool failNextPass = false;

private:
    void endOldest(CoordinatorReply reply) {
        auto promise = running.front();
        // The entry leaves the queue before the promise finishes, so a pass started in reaction
        // never sees the ended one at the front. The local pointer keeps the promise alive
        // meanwhile.
        running.pop_front();
        promise->addResult(std::move(reply));
        promise->finish();
    }
    void cancel() {
        ++cancels;
        // An empty result stands for a cancelled pass. With nothing queued the call is only
        // counted, which the dispose test uses to imitate an engine that ignores the cancel.
        if (!running.empty()) endOldest(std::nullopt);
    }
    QCoro::Task<> log(QString line) {
        static const QRegularExpression start(QStringLiteral("^coordinator: run=\\d+ reason=(\\S+) start$"));
        const auto match = start.match(line);
        // For example, "coordinator: run=1 reason=lifecycle start" logged at time 0 becomes
        // "lifecycle@0". Other lines do not match and go to the full log alone.
        if (match.hasMatch()) starts << match.captured(1) + QLatin1Char('@') + QString::number(clock.nowMs());
        lines << line;
        co_return;
    }
    QCoro::Task<CoordinatorReply> pass() {
        auto promise = std::make_shared<QPromise<CoordinatorReply>>();
        promise->start();
        running.push_back(promise);
        // The coroutine suspends on this future until endOldest or a test finishes the promise.
        // The promise is shared between the queue and this coroutine, so removing it from the
        // queue does not destroy it while the pass waits.
        const QFuture<CoordinatorReply> future = promise->future();
        const bool fail = std::exchange(failNextPass, false);
        CoordinatorReply reply = co_await future;
        // The error comes only after the promise has finished, so a failing pass also stays in
        // flight until the test ends it, and requests can arrive in between.
        if (fail) throw StateError(QStringLiteral("pass exploded"));
        co_return reply;
    }
};

// One row of the scheduling table: the script drives a fresh harness from time 0, and
// expectedStarts lists all pass starts in order, so an extra pass fails the test as a missing one
// does.
struct CoordinatorSchedulingCase {
    const char* name;
    std::function<void(CoordinatorHarness&)> script;
    QStringList expectedStarts;
    int expectedCancels;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// place of raw bytes.
void PrintTo(const CoordinatorSchedulingCase& c, std::ostream* out) { *out << c.name; }

const CoordinatorSchedulingCase kSchedulingCases[] = {
    {"two local changes 300 ms apart give one pass 1 s after the first",
     [](CoordinatorHarness& h) {
         h.coordinator.setActive(true);
         h.settle();
         h.finish();
         h.advance(2000ms);
         h.coordinator.localChanged();
         h.advance(300ms);
         h.coordinator.localChanged();
         // The first change at 2000 ms arms the timer and the one at 2300 ms leaves it alone. This
         // step stops at 2999 ms and the next millisecond starts the pass; a timer restarted by
         // the second change would fire at 3300 ms.
         h.advance(699ms);
         EXPECT_TRUE(h.running.empty()) << "the second change pushed the pass forward";
         h.advance(1ms);
         h.finish();
         // Runs on to 6000 ms, well past 3300 ms, to show that the second change gets no pass of
         // its own.
         h.advance(3000ms);
     },
     {"lifecycle@0", "local_change@3000"},
     0},
    {"a request while the 1 s timer is armed runs at once and drops the timer",
     [](CoordinatorHarness& h) {
         h.coordinator.setActive(true);
         h.settle();
         h.finish();
         h.coordinator.localChanged();
         h.advance(500ms);
         h.coordinator.requestSync(QStringLiteral("view_open"));
         h.settle();
         h.finish();
         // Moves to 2500 ms, past the 1000 ms at which the dropped timer would have fired.
         h.advance(2000ms);
     },
     {"lifecycle@0", "view_open@500"},
     0},
    {"three requests during a pass fold into one follow-up pass",
     [](CoordinatorHarness& h) {
         h.coordinator.setActive(true);
         h.settle();
         h.coordinator.requestSync(QStringLiteral("view_open"));
         h.coordinator.localChanged();
         h.coordinator.requestSync(QStringLiteral("edit_close"));
         h.advance(200ms);
         h.finish();
         // Ends the follow-up that began at 200 ms. Its reason is "follow_up", not that of any
         // request folded into it.
         h.finish();
         h.advance(2000ms);
     },
     {"lifecycle@0", "follow_up@200"},
     0},
    {"a poll tick during a pass is dropped",
     [](CoordinatorHarness& h) {
         h.coordinator.setActive(true);
         // The 10 s poll tick falls at 10000 ms, while the first pass is still in flight.
         h.advance(10500ms);
         h.finish();
         // Reaches 19500 ms. The next tick comes at 20000 ms and not at 20500 ms, because the
         // period does not restart when a pass ends.
         h.advance(9000ms);
         EXPECT_TRUE(h.running.empty()) << "the dropped tick came back as a follow-up";
         h.advance(500ms);
         h.finish();
     },
     {"lifecycle@0", "poll@20000"},
     0},
    {"active twice gives one pass; off and on gives a new pass and a new period",
     [](CoordinatorHarness& h) {
         h.coordinator.setActive(true);
         h.coordinator.setActive(true);
         h.settle();
         h.finish();
         h.advance(4000ms);
         // No pass is running here, yet the cancel callback is still called, hence the expected
         // count of 1.
         h.coordinator.setActive(false);
         h.coordinator.setActive(true);
         h.settle();
         h.finish();
         // Stops at 13999 ms. The period restarted at 4000 ms, so the next poll is due at 14000 ms
         // and the old tick at 10000 ms must not appear.
         h.advance(9999ms);
         EXPECT_TRUE(h.running.empty()) << "the old period survived";
         h.advance(1ms);
         h.finish();
     },
     {"lifecycle@0", "lifecycle@4000", "poll@14000"},
     1},
    {"going inactive mid-pass cancels it; coming back runs a pass at once",
     [](CoordinatorHarness& h) {
         h.coordinator.setActive(true);
         h.advance(100ms);
         h.coordinator.setActive(false);
         h.settle();
         EXPECT_TRUE(h.running.empty());
         h.advance(30000ms);
         h.coordinator.setActive(true);
         h.settle();
         h.finish(nlohmann::ordered_json{{"data_changed", true}});
     },
     {"lifecycle@0", "lifecycle@30100"},
     1},
    {"disabled stays disabled: no pass for requests, changes, activity or polls",
     [](CoordinatorHarness& h) {
         h.coordinator.setActive(true);
         h.settle();
         h.finish();
         h.coordinator.setEnabled(false);
         h.coordinator.requestSync(QStringLiteral("view_open"));
         h.coordinator.localChanged();
         h.coordinator.setActive(false);
         h.coordinator.setActive(true);
         // Spans six poll periods. The only pass ended before the switch-off, so all three
         // expected cancels come from switch calls made while idle.
         h.advance(60000ms);
         h.coordinator.setEnabled(false);
     },
     {"lifecycle@0"},
     3},
    {"a failing pass is logged and a request made meanwhile still runs",
     [](CoordinatorHarness& h) {
         h.failNextPass = true;
         // Leaves no trace in the expected starts: a request made while inactive is not kept for
         // the later activation.
         h.coordinator.requestSync(QStringLiteral("ignored_while_inactive"));
         h.coordinator.setActive(true);
         h.settle();
         h.coordinator.localChanged();
         h.finish();
         h.finish();
     },
     {"lifecycle@0", "follow_up@0"},
     0},
};

class CoordinatorSchedulingTest : public ::testing::TestWithParam<CoordinatorSchedulingCase> {};

TEST_P(CoordinatorSchedulingTest, StartsThePassesItShould) {
    const CoordinatorSchedulingCase& c = GetParam();
    CoordinatorHarness h;
    c.script(h);
    EXPECT_EQ(h.starts, c.expectedStarts) << h.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(h.cancels, c.expectedCancels);
    // A drain may remain only while a pass is still waiting to be ended.
    EXPECT_FALSE(h.coordinator.hasCurrentDrain() && h.running.empty()) << "a drain outlived its passes";
}

INSTANTIATE_TEST_SUITE_P(Table, CoordinatorSchedulingTest, ::testing::ValuesIn(kSchedulingCases));

// One reply and the counter values expected after a single pass returned it. A schema refresh
// raises both counters, and only a real boolean counts as data_changed, not the text "true".
struct CoordinatorChangeCase {
    const char* name;
    CoordinatorReply reply;
    int changeCount;
    int schemaRefreshCount;
};

void PrintTo(const CoordinatorChangeCase& c, std::ostream* out) { *out << c.name; }

class CoordinatorChangeTest : public ::testing::TestWithParam<CoordinatorChangeCase> {};

TEST_P(CoordinatorChangeTest, CountsWhatThePassChanged) {
    const CoordinatorChangeCase& c = GetParam();
    CoordinatorHarness h;
    h.coordinator.setActive(true);
    h.settle();
    h.finish(c.reply);
    EXPECT_EQ(h.coordinator.changeCount(), c.changeCount);
    EXPECT_EQ(h.coordinator.schemaRefreshCount(), c.schemaRefreshCount);
    const bool changed = c.changeCount > 0;
    EXPECT_EQ(h.lines.last(), QStringLiteral("coordinator: run=1 complete changed=") +
                                  (changed ? QStringLiteral("true") : QStringLiteral("false")));
    // Fatal on purpose, since front() below needs an element. A pass that changed nothing must
    // send no update at all.
    ASSERT_EQ(h.updates.size(), changed ? 1u : 0u);
    if (changed) {
        EXPECT_EQ(h.updates.front(), (CloudSyncUpdate{c.changeCount, c.schemaRefreshCount}));
        EXPECT_EQ(h.coordinator.lastUpdate(), h.updates.front());
    } else {
        EXPECT_FALSE(h.coordinator.lastUpdate().has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoordinatorChangeTest,
    ::testing::Values(CoordinatorChangeCase{"no result (skipped or cancelled)", std::nullopt, 0, 0},
                      CoordinatorChangeCase{"empty reply", nlohmann::ordered_json::object(), 0, 0},
                      CoordinatorChangeCase{"data changed", nlohmann::ordered_json{{"data_changed", true}}, 1, 0},
                      CoordinatorChangeCase{"data_changed as text", nlohmann::ordered_json{{"data_changed", "true"}}, 0, 0},
                      CoordinatorChangeCase{"schema rebuilt", nlohmann::ordered_json{{"schema_refreshed", true}}, 1, 1},
                      CoordinatorChangeCase{"incoming changes", nlohmann::ordered_json{{"changes", {1}}}, 1, 0},
                      CoordinatorChangeCase{"empty change list", nlohmann::ordered_json{{"changes", nlohmann::ordered_json::array()}},
                                 0, 0},
                      CoordinatorChangeCase{"conflicts", nlohmann::ordered_json{{"conflicts", {{{"id", "1"}}}}}, 1, 0}));

TEST(CloudSyncCoordinatorTest, CountersGrowAndUpdatesArriveInALaterStep) {
    CoordinatorHarness h;
    h.coordinator.setActive(true);
    h.settle();
    h.finish(nlohmann::ordered_json{{"data_changed", true}});
    h.coordinator.requestSync(QStringLiteral("view_open"));
    h.settle();
    h.finish(nlohmann::ordered_json{{"schema_refreshed", true}});
    h.coordinator.requestSync(QStringLiteral("view_open"));
    h.settle();
    // Listeners are told in a later step, not inside the pass's own step.
    ASSERT_FALSE(h.running.empty());
    // Ended by hand because finish would also settle, and that would deliver the update before it
    // can be checked.
    auto promise = h.running.front();
    h.running.pop_front();
    promise->addResult(CoordinatorReply(nlohmann::ordered_json{{"data_changed", true}}));
    promise->finish();
    // Pumps events only until the third change is counted, which stops between counting and
    // delivery. The limit of 200 rounds turns a lost result into a failed assertion instead of a
    // hang.
    for (int i = 0; i < 200 && h.coordinator.changeCount() < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    ASSERT_EQ(h.coordinator.changeCount(), 3) << h.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(h.updates.size(), 2u) << "the update was delivered in the pass's own step";
    h.settle();
    ASSERT_EQ(h.updates.size(), 3u);
    EXPECT_EQ(h.updates[0], (CloudSyncUpdate{1, 0}));
    EXPECT_EQ(h.updates[1], (CloudSyncUpdate{2, 1}));
    EXPECT_EQ(h.updates[2], (CloudSyncUpdate{3, 1}));
}

TEST(CloudSyncCoordinatorTest, LogsRescheduleRunAndErrorLines) {
    CoordinatorHarness h;
    h.coordinator.setActive(true);
    h.settle();
    h.coordinator.setEnabled(false);
    h.settle();
    // The whole log is compared in order: the switch-off is logged while run 1 is in flight, and
    // the cancelled run then completes as unchanged.
    EXPECT_EQ(h.lines, (QStringList{
                           QStringLiteral("coordinator: active=true enabled=true in_flight=false reason=lifecycle"),
                           QStringLiteral("coordinator: run=1 reason=lifecycle start"),
                           QStringLiteral("coordinator: active=true enabled=false in_flight=true reason=link"),
                           QStringLiteral("coordinator: run=1 complete changed=false"),
                       }));
    CoordinatorHarness failing;
    failing.failNextPass = true;
    failing.coordinator.setActive(true);
    failing.settle();
    failing.finish();
    // Matches a complete line, so nothing may follow "stack=".
    EXPECT_TRUE(failing.lines.contains(QStringLiteral("coordinator: run=1 error=pass exploded stack=")))
        << failing.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(failing.coordinator.hasCurrentDrain());
}

TEST(CloudSyncCoordinatorTest, DisposeMidPassCancelsSendsNothingAndEndsTheDrain) {
    CoordinatorHarness h;
    h.coordinator.setActive(true);
    h.settle();
    ASSERT_TRUE(h.coordinator.hasCurrentDrain());
    // Asks for a follow-up during the pass, which dispose has to discard.
    h.coordinator.localChanged();
    // The engine ignores the cancel here and still answers with changes.
    auto promise = h.running.front();
    // With the queue empty, the cancel callback counts the call but cannot end the pass; the local
    // pointer keeps the promise for a late answer.
    h.running.clear();
    h.coordinator.dispose();
    EXPECT_EQ(h.cancels, 1);
    promise->addResult(CoordinatorReply(nlohmann::ordered_json{{"data_changed", true}}));
    promise->finish();
    h.settle();
    EXPECT_FALSE(h.coordinator.hasCurrentDrain());
    EXPECT_TRUE(h.updates.empty());
    EXPECT_EQ(h.coordinator.changeCount(), 0);
    EXPECT_EQ(h.coordinator.runNo(), 1) << "the pending follow-up ran after dispose";
    // After dispose these calls must have no effect: the cancel count stays at 1 and no timer is
    // armed, even 60 s later.
    h.coordinator.setActive(false);
    h.coordinator.requestSync(QStringLiteral("view_open"));
    h.coordinator.dispose();
    h.advance(60000ms);
    EXPECT_EQ(h.cancels, 1);
    EXPECT_EQ(h.clock.armedCount(), 0);
}

TEST(CloudSyncCoordinatorTest, CurrentDrainCompletesWhenTheLoopEnds) {
    CoordinatorHarness h;
    bool waited = false;
    // Captures nothing and takes references as parameters, which the coroutine keeps in its own
    // frame. The coordinator and the flag must outlive the wait.
    auto idle = [](CloudSyncCoordinator& c, bool& done) -> QCoro::Task<> {
        co_await c.currentDrain();
        done = true;
    };
    QCoro::Task<> first = idle(h.coordinator, waited);
    EXPECT_TRUE(waited) << "no drain runs, yet the wait did not end at once";
    h.coordinator.setActive(true);
    h.settle();
    h.coordinator.requestSync(QStringLiteral("edit_idle"));
    waited = false;
    QCoro::Task<> second = idle(h.coordinator, waited);
    // Ends the first pass and, by settling, starts the requested follow-up, so the drain is still
    // going.
    h.finish();
    EXPECT_FALSE(waited) << "the wait ended before the follow-up pass";
    h.finish();
    EXPECT_TRUE(waited);
}

TEST(CloudSyncCoordinatorTest, APausedCoordinatorRunsTheHeldPassWhenTheLastPauseEnds) {
    CoordinatorHarness h;
    h.coordinator.pause();
    h.coordinator.pause();
    h.coordinator.setActive(true);
    h.settle();
    // A full poll period passes without a start while paused.
    h.advance(10000ms);
    EXPECT_TRUE(h.running.empty());
    // Pauses are counted: two calls of pause need two of resume, so this first one releases
    // nothing.
    h.coordinator.resume();
    h.settle();
    EXPECT_TRUE(h.running.empty());
    h.coordinator.resume();
    h.settle();
    h.finish();
    // The held activation runs once, at the time of the last resume, and as "follow_up" instead of
    // "lifecycle".
    EXPECT_EQ(h.starts, (QStringList{QStringLiteral("follow_up@10000")}));
}

}  // namespace
