/*
 * Tests how a sync session shuts down, how it gathers many local changes into one pass, and what a
 * lock reply leaves in the log. The tests start work, then pump the Qt event loop until a
 * condition holds or real time runs out. Where a limit or delay is measured, the session gets a
 * manual clock that moves only through advance(), while the spins just let queued work run.
 * Results are read mainly from the requests the loopback server recorded, cleared beforehand where
 * only the later step should count.
 */
#include "cloud_sync_pass_fixture.h"

#include "application/cloud/cloud_sync_session.h"
#include "support/manual_timer_clock.h"
#include "support/wait_guard.h"

#include <QElapsedTimer>

#include <optional>

#include <gtest/gtest.h>

namespace {

// Calls `done` once more after the loop, so a condition met by the last batch of events still
// counts when the time is up.
bool sessionTestSpinUntil(const std::function<bool()>& done, int ms = kWaitGuardMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs a session's close without waiting for it; `ended` turns true when it
// has ended, `failure` holds what it raised.
struct BackgroundClose {
    bool ended = false;
    std::exception_ptr failure;
    std::optional<QCoro::Task<>> task;

    explicit BackgroundClose(CloudSyncSession& session) {
        // Session and owner are parameters, not captures: a coroutine keeps its parameters in its
        // frame, while captures would die with the temporary lambda. The frame holds just a
        // reference and a pointer, so both objects must stay in place until `ended` is true.
        task.emplace([](CloudSyncSession& s, BackgroundClose* self) -> QCoro::Task<> {
            try {
                co_await s.close();
            } catch (...) {
                self->failure = std::current_exception();
            }
            // Reached on both paths, so a close that raised also ends the wait; tests then look at
            // `failure`.
            self->ended = true;
        }(session, this));
    }
};

void sessionTestSpinFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A sync session over the linked test database and the loopback server.
class CloudSyncSessionTest : public CloudSyncPassTest {
protected:
    std::shared_ptr<CloudSyncSession> makeSession(std::chrono::milliseconds limit = std::chrono::seconds(5),
                                                  TimerClock* clock = nullptr) {
        CloudSyncSession::Options options;
        options.closeNetworkLimit = limit;
        options.clock = clock;
        return std::make_shared<CloudSyncSession>(makeService(), options);
    }
    // Keeps arrival order, so positions in the list tell which request came first.
    QStringList paths() const {
        QStringList out;
        for (const FakeCloudRequest& r : server->requests())
            if (r.path.startsWith(QLatin1String("cloud/"))) out << r.path;
        return out;
    }
};

TEST_F(CloudSyncSessionTest, CloseDuringAPassCancelsItThenSendsViewClosesAndGivesLeasesBack) {
    auto session = makeSession();
    CloudSyncService& service = session->service();
    const auto lock = runToEnd(service.lockRecord(QStringLiteral("orders"), SqlValue(7), std::nullopt));
    ASSERT_TRUE(lock.value && *lock.value && !(*lock.value)->locked);
    service.viewRecord(QStringLiteral("orders"), SqlValue(7));
    // The pass's answer is held until the test lets it go: a close that
    // waited for the pass instead of cancelling it would never end.
    server->setFault(QStringLiteral("cloud/sync"), FakeCloudFault::held());
    session->coordinator().setActive(true);
    // The pass's request must have arrived before the list is cleared; otherwise it could be taken
    // below for the one the close sends.
    ASSERT_TRUE(sessionTestSpinUntil([&] { return server->heldCount(QStringLiteral("cloud/sync")) == 1; }));
    server->clearRequests();

    BackgroundClose closing(*session);
    ASSERT_TRUE(sessionTestSpinUntil([&] { return closing.ended; })) << "the running pass was waited for, not cancelled";
    ASSERT_FALSE(closing.failure);
    EXPECT_EQ(server->heldCount(QStringLiteral("cloud/sync")), 1) << "the close ended only after the pass's answer";
    server->releaseHeld();
    EXPECT_TRUE(session->coordinator().isDisposed());
    EXPECT_TRUE(service.isDisposed());
    EXPECT_FALSE(session->coordinator().hasCurrentDrain());
    const QStringList order = paths();
    ASSERT_EQ(order.count(QStringLiteral("cloud/unlock")), 1) << order.join(u' ').toStdString();
    const qsizetype flush = order.indexOf(QStringLiteral("cloud/sync"));
    // indexOf gives -1 for a missing path, which would pass the order check below, so presence is
    // settled first.
    ASSERT_GE(flush, 0) << "the view close was not sent";
    EXPECT_LT(flush, order.indexOf(QStringLiteral("cloud/unlock")));
    const FakeCloudJson sent = server->requestsTo(QStringLiteral("cloud/sync")).front().json();
    // The empty default turns a missing key into size 0, a failed check instead of an exception.
    EXPECT_EQ(sent.value("view_close", FakeCloudJson::array()).size(), 1u) << sent.dump();
}

TEST_F(CloudSyncSessionTest, CloseAgainstAServerThatNeverAnswersEndsWithinItsLimit) {
    ManualTimerClock clock;
    auto session = makeSession(std::chrono::milliseconds(1500), &clock);
    CloudSyncService& service = session->service();
    // Three leases and one open view give the close several things to send. The limit covers them
    // together: separate 1500 ms waits, one after another, would outlast the single 1500 ms the
    // clock moves here.
    for (int id : {1, 2, 3}) {
        const auto lock = runToEnd(service.lockRecord(QStringLiteral("orders"), SqlValue(id), std::nullopt));
        ASSERT_TRUE(lock.value && *lock.value && !(*lock.value)->locked);
    }
    service.viewRecord(QStringLiteral("orders"), SqlValue(1));
    for (const char* path : {"cloud/sync", "cloud/unlock"})
        server->setFault(QLatin1String(path), FakeCloudFault::silent().keep());
    server->clearRequests();

    BackgroundClose closing(*session);
    // Time moves only once the close has a request at the server that will get no answer.
    ASSERT_TRUE(sessionTestSpinUntil([&] { return requestsTo("cloud/sync") >= 1; }));
    clock.advance(std::chrono::milliseconds(1499));
    // Real time for a close that gave up at 1499 ms to show itself; the session's clock stands
    // still meanwhile.
    sessionTestSpinFor(200);
    EXPECT_FALSE(closing.ended) << "the close gave up before its limit";
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(sessionTestSpinUntil([&] { return closing.ended; })) << "the close outlived its limit";
    ASSERT_FALSE(closing.failure);
    EXPECT_TRUE(service.isDisposed());
    const qsizetype seen = server->requests().size();
    sessionTestSpinFor(500);
    EXPECT_EQ(server->requests().size(), seen) << "requests went on after the close";
}

TEST_F(CloudSyncSessionTest, ABurstOfAThousandWritesWithinOneSecondGoesOutInOnePass) {
    ManualTimerClock clock;
    auto session = makeSession(std::chrono::seconds(5), &clock);
    CloudSyncCoordinator& coordinator = session->coordinator();
    coordinator.setActive(true);
    // Activation brings a pass of its own. It has to finish as run 1, so that run 2 can only come
    // from the burst.
    ASSERT_TRUE(sessionTestSpinUntil([&] { return coordinator.runNo() == 1 && !coordinator.hasCurrentDrain(); }));
    server->clearRequests();

    for (int i = 0; i < 1000; ++i) {
        write(QStringLiteral("burst-%1").arg(i), {{"title", "t"}, {"qty", i}});
        coordinator.localChanged();
        // Moves the clock after writes 100, 200 and so on up to 1000: ten steps of 99 ms, 990 ms
        // in all. The last hundred changes are reported at 891 ms, so a delay restarted by each
        // change would end at 1891 ms, not at the 1000 ms reached below.
        if (i % 100 == 99) clock.advance(std::chrono::milliseconds(99));
    }
    sessionTestSpinFor(100);
    EXPECT_EQ(requestsTo("cloud/sync"), 0) << "a pass started before the burst's second was up";
    clock.advance(std::chrono::milliseconds(10));
    ASSERT_TRUE(sessionTestSpinUntil([&] { return coordinator.runNo() == 2 && !coordinator.hasCurrentDrain(); }));
    // Leaves room for an unwanted third run to start before the number is checked again.
    sessionTestSpinFor(100);
    EXPECT_EQ(coordinator.runNo(), 2);
    EXPECT_EQ(unsentCount(), 0);
    // One pass may split its changes over several requests, so the run number proves the single
    // pass and the changes are summed over the requests.
    EXPECT_GE(requestsTo("cloud/sync"), 1);
    qsizetype sent = 0;
    for (const FakeCloudRequest& request : server->requestsTo(QStringLiteral("cloud/sync")))
        sent += request.json().value("changes", Json::array()).size();
    EXPECT_EQ(sent, 1000);
    waitForTask(session->close());
}

TEST_F(CloudSyncSessionTest, TheLeaseTokenOfALockReplyStaysOutOfTheLog) {
    setLogging(true);
    const auto lock = runToEnd(service->lockRecord(QStringLiteral("orders"), SqlValue(7), std::nullopt));
    ASSERT_TRUE(lock.value && *lock.value && (*lock.value)->leaseToken);
    const QString token = *(*lock.value)->leaseToken;
    ASSERT_TRUE(sessionTestSpinUntil([&] {
        return logLines().filter(QStringLiteral("lock: table=orders id=7")).size() == 1;
    }));
    const QString line = logLines().filter(QStringLiteral("lock: table=orders id=7")).front();
    // The field name must be there: it shows that the reply was logged, so the missing token below
    // means the value was left out.
    EXPECT_TRUE(line.contains(QStringLiteral("lease_token"))) << line.toStdString();
    EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

}  // namespace
