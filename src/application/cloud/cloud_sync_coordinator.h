#pragma once

#include "application/cloud/cloud_sync_update.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class TimerClock;

// Decides when the sync passes of one open database run: once when it
// becomes active, every 10 s while idle, 1 s after the first of a burst of
// local changes, and once more right after a running pass when anything asked
// for a pass meanwhile. It runs (starts passes) only while active, enabled
// and not disposed. Everything happens on the UI thread.
class CloudSyncCoordinator : public QObject {
    Q_OBJECT
public:
    // One pass: the pass's reply map, or none when it was skipped or
    // cancelled. It should not fail; a failure is logged and the loop goes on.
    using SyncCallback = std::function<QCoro::Task<std::optional<nlohmann::ordered_json>>()>;
    // One line of the cloud sync log; its failures are swallowed.
    using DebugLogCallback = std::function<QCoro::Task<>(QString)>;
    // Cancels the pass in progress, if any.
    using CancelCallback = std::function<void()>;

    static constexpr std::chrono::milliseconds kPollPeriod{10000};
    static constexpr std::chrono::milliseconds kDebounce{1000};

    // All three callbacks are required. `clock` (not owned) gives the timers;
    // the process clock when none.
    CloudSyncCoordinator(CancelCallback cancelSync, DebugLogCallback debugLog, SyncCallback sync,
                         TimerClock* clock = nullptr, QObject* parent = nullptr);
    ~CloudSyncCoordinator() override;

    bool isEnabled() const { return m_enabled; }
    bool isActive() const { return m_active; }
    bool isDisposed() const { return m_disposed; }
    bool isRunning() const { return !m_disposed && m_active && m_enabled; }

    // Passes that changed something since the coordinator was made, and
    // those of them that rebuilt the structure from a cloud dump.
    int changeCount() const { return m_changeCount; }
    int schemaRefreshCount() const { return m_schemaRefreshCount; }
    // Passes started so far.
    int runNo() const { return m_runNo; }

    // Ignored when disposed or unchanged; otherwise reschedules ("lifecycle").
    void setActive(bool active);
    // Ignored when disposed or unchanged; otherwise reschedules ("link"). The
    // settings' unlink passes false, which lasts until the database closes.
    void setEnabled(bool enabled);
    // Asks for a pass now: folded into one follow-up pass when a drain runs;
    // otherwise the 1 s timer is dropped and a drain starts.
    void requestSync(const QString& reason);
    // After a record write: a pass 1 s after the first change of a burst
    // (later changes do not push it back), or one follow-up pass when a
    // drain runs.
    void localChanged();
    // Final: no pass starts any more, the timers stop, the running pass is
    // cancelled and `updates` sends nothing more.
    void dispose();

    // Whether a drain (the loop of passes) is running.
    bool hasCurrentDrain() const { return m_currentDrain.has_value(); }
    // Completes when the running drain has ended; at once when none runs.
    QCoro::Task<> currentDrain() const;

    // The last update sent on `updates`; none before the first.
    const std::optional<CloudSyncUpdate>& lastUpdate() const { return m_lastUpdate; }
    // Keeps `update` as the last one and sends it on `updates` at once, as
    // if a pass had produced it; the counters stay as they are.
    void publishUpdate(const CloudSyncUpdate& update);

    // While paused (a long write job holds the connection) no pass starts:
    // requests are kept as one pending pass that runs when the last pause
    // ends. Pauses nest, each ended by one resume.
    void pause() { ++m_pauseCount; }
    void resume();
    bool isPaused() const { return m_pauseCount > 0; }

signals:
    // One event after each pass that changed something, delivered in a
    // later event-loop step.
    void updates(const CloudSyncUpdate& update);
    // The active flag changed (before the passes are rescheduled).
    void activeChanged(bool active);
    // A pass ended, whatever it did (sent at once, from the drain).
    void passEnded();

private:
    void _reschedule(const QString& reason);
    void _startDrain(const QString& reason);
    QCoro::Task<> _drain(QString reason, std::shared_ptr<bool> alive);
    QCoro::Task<> _log(QString message);
    void _publish(const CloudSyncUpdate& update);

    CancelCallback m_cancelSync;
    DebugLogCallback m_debugLog;
    SyncCallback m_sync;
    TimerClock* m_clock;
    std::unique_ptr<ClockTimer> m_pollTimer;
    std::unique_ptr<ClockTimer> m_debounceTimer;
    std::optional<QFuture<void>> m_currentDrain;
    bool m_active = false;
    bool m_enabled = true;
    bool m_disposed = false;
    bool m_pending = false;
    int m_changeCount = 0;
    int m_schemaRefreshCount = 0;
    int m_runNo = 0;
    int m_pauseCount = 0;
    std::optional<CloudSyncUpdate> m_lastUpdate;
    // Set to false when the coordinator goes; a drain suspended in a pass
    // checks it before it touches the coordinator again.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
