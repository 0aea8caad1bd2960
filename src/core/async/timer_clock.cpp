/*
 * Implements timers and elapsed time with Qt. Starting a timer yields a handle that owns a running
 * QTimer, whose timeout calls the given callback from the event loop. The handle and that timeout
 * lambda share a counter of callbacks in progress, which the destructor reads to choose how to
 * free the QTimer.
 */
#include "core/async/timer_clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

// A handle may be dropped by its own callback (a one-shot timer that clears
// itself): the QTimer then goes once its signal has returned.
class QtClockTimer : public ClockTimer {
public:
    QtClockTimer(std::chrono::milliseconds delay, bool periodic, std::function<void()> fire)
        : m_timer(new QTimer), m_firing(std::make_shared<int>(0)) {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!periodic);
        m_timer->setInterval(delay);
        QObject::connect(m_timer, &QTimer::timeout, [fire = std::move(fire), firing = m_firing] {
            ++*firing;
            fire();
            --*firing;
        });
        m_timer->start();
    }
    ~QtClockTimer() override {
        m_timer->stop();
        // Above zero, this destructor is running inside fire() while the QTimer is still emitting,
        // so the deletion is left to the event loop.
        if (*m_firing > 0)
            m_timer->deleteLater();
        else
            delete m_timer;
    }

private:
    QTimer* m_timer;
    // Shared because the lambda still decrements it after fire() may have destroyed this handle.
    std::shared_ptr<int> m_firing;
};

class QtTimerClock : public TimerClock {
public:
    QtTimerClock() { m_elapsed.start(); }
    qint64 nowMs() const override { return m_elapsed.elapsed(); }
    std::unique_ptr<ClockTimer> start(std::chrono::milliseconds delay, bool periodic,
                                      std::function<void()> fire) override {
        return std::make_unique<QtClockTimer>(delay, periodic, std::move(fire));
    }

private:
    QElapsedTimer m_elapsed;
};

}  // namespace

TimerClock& TimerClock::system() {
    static QtTimerClock clock;
    return clock;
}
