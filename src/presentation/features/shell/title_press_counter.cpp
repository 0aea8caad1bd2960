/*
 * Detects a quick run of presses by keeping the times of recent ones and dropping those outside
 * the window.
 */
#include "presentation/features/shell/title_press_counter.h"

#include <QElapsedTimer>

TitlePressCounter::TitlePressCounter(Clock clock) : m_clock(std::move(clock)) {
    if (!m_clock) {
        m_clock = [] {
            // One timer serves all counters using the default clock. It starts at the first
            // reading and gives microseconds.
            static QElapsedTimer timer = [] {
                QElapsedTimer started;
                started.start();
                return started;
            }();
            return timer.nsecsElapsed() / 1000;
        };
    }
}

bool TitlePressCounter::registerPress() {
    const qint64 now = m_clock();
    // A press exactly at the edge of the window still counts.
    m_presses.removeIf([now](qint64 press) { return now - press > kWindowMicroseconds; });
    m_presses.append(now);
    if (m_presses.size() < kPressesNeeded) return false;
    // The next run starts from nothing.
    m_presses.clear();
    return true;
}
