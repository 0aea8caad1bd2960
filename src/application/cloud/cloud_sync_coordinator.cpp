/*
 * Schedules passes of the sync callback so that one drain at most runs at a time. Polls, local
 * changes and outside requests meet in requestSync, which either starts a drain or leaves a mark
 * in m_pending; the drain repeats its pass while that mark is set. The coroutines share the
 * m_alive flag and test it after waiting, before they touch the object again, since it may be
 * destroyed meanwhile. Results leave as signals, with running counts that tell listeners what
 * changed.
 */
#include "application/cloud/cloud_sync_coordinator.h"

#include "core/async/event_loop_turn.h"
#include "core/async/timer_clock.h"

#include <QPromise>
#include <QtCore/qfuture.h>
#include <qcoro/qcorofuture.h>

#include <exception>

namespace {

QString coordinatorFlag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A missing field or one of another type, such as 1 or "true", counts as false rather than
// throwing.
bool coordinatorTrue(const nlohmann::ordered_json& reply, const char* key) {
    const auto it = reply.find(key);
    return it != reply.end() && it->is_boolean() && it->get<bool>();
}

bool coordinatorNonEmptyList(const nlohmann::ordered_json& reply, const char* key) {
    const auto it = reply.find(key);
    return it != reply.end() && it->is_array() && !it->empty();
}

}  // namespace

CloudSyncCoordinator::CloudSyncCoordinator(CancelCallback cancelSync, DebugLogCallback debugLog, SyncCallback sync,
                                           TimerClock* clock, QObject* parent)
    : QObject(parent),
      m_cancelSync(std::move(cancelSync)),
      m_debugLog(std::move(debugLog)),
      m_sync(std::move(sync)),
      m_clock(clock ? clock : &TimerClock::system()) {
    Q_ASSERT(m_cancelSync && m_debugLog && m_sync);
}

// Suspended coroutines hold the flag by shared pointer, so they can still read it after the object
// is gone.
CloudSyncCoordinator::~CloudSyncCoordinator() { *m_alive = false; }

void CloudSyncCoordinator::setActive(bool active) {
    // Setting the same value again does nothing; otherwise each repeat would restart the poll
    // period and ask for another pass.
    if (m_disposed || active == m_active) return;
    m_active = active;
    emit activeChanged(active);
    _reschedule(QStringLiteral("lifecycle"));
}

void CloudSyncCoordinator::setEnabled(bool enabled) {
    if (m_disposed || enabled == m_enabled) return;
    m_enabled = enabled;
    _reschedule(QStringLiteral("link"));
}

void CloudSyncCoordinator::requestSync(const QString& reason) {
    if (!isRunning()) return;
    if (m_currentDrain || isPaused()) {
        // Any number of requests during a drain or a pause collapse into one follow-up pass, and
        // their reasons are dropped.
        m_pending = true;
        return;
    }
    // The pass about to start also covers a local change still waiting for its delay.
    m_debounceTimer.reset();
    _startDrain(reason);
}

void CloudSyncCoordinator::localChanged() {
    if (!isRunning()) return;
    if (m_currentDrain) {
        m_pending = true;
        return;
    }
    // Later changes do not push the timer back, so steady writing cannot postpone the pass for
    // ever: the delay runs from the first change.
    if (m_debounceTimer) return;
    m_debounceTimer = m_clock->singleShot(kDebounce, [this] {
        // Cleared here because requestSync may return early during a drain or pause, and a
        // leftover timer would keep later changes from starting a new one.
        m_debounceTimer.reset();
        requestSync(QStringLiteral("local_change"));
    });
}

void CloudSyncCoordinator::dispose() {
    if (m_disposed) return;
    // Set before the cancel callback, so a drain that wakes because of it already sees the
    // coordinator as disposed. The drain is not waited for.
    m_disposed = true;
    m_pending = false;
    m_pollTimer.reset();
    m_debounceTimer.reset();
    m_cancelSync();
}

void CloudSyncCoordinator::resume() {
    if (m_pauseCount == 0) return;
    // Pauses nest: with two open, the first resume only takes the count from 2 to 1, and the
    // second may start the pass that was held back. Surplus calls are ignored above.
    if (--m_pauseCount > 0) return;
    if (m_pending && !m_currentDrain && isRunning()) {
        m_pending = false;
        _startDrain(QStringLiteral("follow_up"));
    }
}

QCoro::Task<> CloudSyncCoordinator::currentDrain() const {
    if (!m_currentDrain) co_return;
    // A copy, because the drain clears m_currentDrain before it finishes the promise this waits
    // on.
    const QFuture<void> drain = *m_currentDrain;
    co_await drain;
}

void CloudSyncCoordinator::_reschedule(const QString& reason) {
    QCoro::Task<> logged = _log(QStringLiteral("coordinator: active=") + coordinatorFlag(m_active) +
                                QStringLiteral(" enabled=") + coordinatorFlag(m_enabled) + QStringLiteral(" in_flight=") +
                                coordinatorFlag(m_currentDrain.has_value()) + QStringLiteral(" reason=") + reason);
    // Not awaited: a QCoro task runs on after its handle is dropped.
    Q_UNUSED(logged);
    m_pollTimer.reset();
    m_debounceTimer.reset();
    if (isRunning()) {
        requestSync(reason);
        m_pollTimer = m_clock->periodic(kPollPeriod, [this] {
            // A poll during a drain is dropped, not marked as pending, so a long pass is not
            // followed by another merely because the period elapsed.
            if (!m_currentDrain) requestSync(QStringLiteral("poll"));
        });
        return;
    }
    // Switched off: a waiting follow-up is forgotten and the running pass is asked to stop.
    m_pending = false;
    m_cancelSync();
}

void CloudSyncCoordinator::_startDrain(const QString& reason) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Set before the coroutine below starts, as QCoro runs it at once up to its first suspension.
    m_currentDrain = promise->future();
    QCoro::Task<> drain = [](CloudSyncCoordinator* self, QString why, std::shared_ptr<bool> alive,
                             std::shared_ptr<QPromise<void>> done) -> QCoro::Task<> {
        co_await self->_drain(why, alive);
        // Cleared before the promise finishes, so whoever wakes on the future finds no drain
        // running. The promise finishes even when the object is gone, so waiters are not left
        // hanging.
        if (*alive) self->m_currentDrain.reset();
        done->finish();
    }(this, reason, m_alive, promise);
    Q_UNUSED(drain);
}

QCoro::Task<> CloudSyncCoordinator::_drain(QString reason, std::shared_ptr<bool> alive) {
    // The caller stores the drain before its body runs.
    co_await EventLoopTurn();
    if (!*alive) co_return;
    for (;;) {
        if (isPaused()) {
            // A long write job holds the connection: the pass runs when it ends.
            if (isRunning()) m_pending = true;
            co_return;
        }
        // Cleared before the pass, not after: a change made while it runs may come too late for
        // it, and its mark must survive to cause another round.
        m_pending = false;
        if (!isRunning()) co_return;
        const int n = ++m_runNo;
        QString failureText;
        try {
            co_await _log(QStringLiteral("coordinator: run=%1 reason=%2 start").arg(n).arg(reason));
            if (!*alive) co_return;
            if (!isRunning()) co_return;
            const std::optional<nlohmann::ordered_json> result = co_await m_sync();
            if (!*alive || m_disposed) co_return;
            emit passEnded();
            // Tested again because a slot of passEnded may dispose of or destroy the coordinator.
            if (!*alive || m_disposed) co_return;
            const bool schemaRefreshed = result && coordinatorTrue(*result, "schema_refreshed");
            const bool changed = result && (schemaRefreshed || coordinatorTrue(*result, "data_changed") ||
                                            coordinatorNonEmptyList(*result, "changes") ||
                                            coordinatorNonEmptyList(*result, "conflicts"));
            if (changed) {
                // Counts changing passes, and the second counter those of them that refreshed the
                // schema: three such passes with one refresh give 3 and 1.
                ++m_changeCount;
                if (schemaRefreshed) ++m_schemaRefreshCount;
                _publish(CloudSyncUpdate{m_changeCount, m_schemaRefreshCount});
            }
            co_await _log(QStringLiteral("coordinator: run=%1 complete changed=%2").arg(n).arg(coordinatorFlag(changed)));
        } catch (const std::exception& failure) {
            // Only kept here, since C++ allows no co_await inside a handler. An empty text would
            // pass for success below, so it is replaced.
            failureText = QString::fromUtf8(failure.what());
            if (failureText.isEmpty()) failureText = QStringLiteral("unknown failure");
        } catch (...) {
            failureText = QStringLiteral("unknown failure");
        }
        if (!*alive) co_return;
        // C++ keeps no stack trace with an exception: the log line ends with
        // an empty one.
        if (!failureText.isEmpty())
            co_await _log(QStringLiteral("coordinator: run=%1 error=%2 stack=").arg(n).arg(failureText));
        if (!*alive) co_return;
        if (!isRunning()) co_return;
        reason = QStringLiteral("follow_up");
        // A failure alone does not repeat the pass; without a pending request the next poll or
        // change tries again.
        if (!m_pending) co_return;
    }
}

QCoro::Task<> CloudSyncCoordinator::_log(QString message) {
    try {
        co_await m_debugLog(std::move(message));
    } catch (...) {
        // The log never stops the scheduler.
    }
}

void CloudSyncCoordinator::_publish(const CloudSyncUpdate& update) {
    m_lastUpdate = update;
    // Queued, so listeners run outside the drain's own steps, while m_lastUpdate is current at
    // once. Qt drops the call if the object is destroyed first; a dispose in between is caught
    // when it runs.
    QMetaObject::invokeMethod(
        this,
        [this, update] {
            if (!m_disposed) emit updates(update);
        },
        Qt::QueuedConnection);
}

// Emits at once, unlike _publish, and leaves the counters alone, so the next pass's update is
// still built from the coordinator's own counts.
void CloudSyncCoordinator::publishUpdate(const CloudSyncUpdate& update) {
    if (m_disposed) return;
    m_lastUpdate = update;
    emit updates(update);
}
