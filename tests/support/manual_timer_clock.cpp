/*
 * Keeps the armed timers in a map by id and fires them on virtual time only. start() adds an entry
 * and returns a handle whose destruction removes it. advance() and step() share one loop that
 * picks the earliest due timer, moves the clock to its moment and calls it.
 */
#include "support/manual_timer_clock.h"

#include <QCoreApplication>
#include <QEventLoop>

class ManualTimerClock::Handle : public ClockTimer {
public:
    Handle(ManualTimerClock* clock, quint64 id) : m_clock(clock), m_id(id) {}
    // Erasing an id that is already gone, as after a single shot has fired, does nothing. The
    // clock must outlive its handles.
    ~Handle() override { m_clock->m_timers.erase(m_id); }

private:
    ManualTimerClock* m_clock;
    quint64 m_id;
};

std::unique_ptr<ClockTimer> ManualTimerClock::start(std::chrono::milliseconds delay, bool periodic,
                                                    std::function<void()> fire) {
    const quint64 id = m_nextId++;
    m_lastDelay = delay;
    const qint64 ms = delay.count();
    // A period of at least 1 keeps a zero-delay periodic timer from staying due for ever and
    // trapping _fireDue.
    m_timers[id] = Armed{m_now + ms, periodic ? std::max<qint64>(ms, 1) : 0,
                         std::make_shared<std::function<void()>>(std::move(fire))};
    return std::make_unique<Handle>(this, id);
}

void ManualTimerClock::settle() {
    // Posted work may post more (a coroutine resumed by a queued call
    // queues its next step), so run until nothing is left.
    for (int round = 0; round < 50; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void ManualTimerClock::advance(std::chrono::milliseconds by) { _fireDue(by, true); }

void ManualTimerClock::step(std::chrono::milliseconds by) { _fireDue(by, false); }

void ManualTimerClock::_fireDue(std::chrono::milliseconds by, bool settleBetween) {
    const qint64 target = m_now + by.count();
    if (settleBetween) settle();
    for (;;) {
        // Searched afresh each time, since a callback may start or cancel timers. Ids rise with
        // each start, so the strict comparison lets the earlier-started timer win a tie.
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due)) next = it;
        if (next == m_timers.end()) break;
        m_now = next->second.due;
        // The callback may destroy its own handle and with it the map entry, so the function is
        // held here and the entry is updated before the call.
        const std::shared_ptr<std::function<void()>> fire = next->second.fire;
        if (next->second.period > 0)
            next->second.due += next->second.period;
        else
            m_timers.erase(next);
        (*fire)();
        if (settleBetween) settle();
    }
    m_now = target;
}
