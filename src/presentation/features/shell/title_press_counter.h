#pragma once

#include <QList>

#include <functional>

// Counts the primary presses on the database title that start the hidden
// diagnostic export: the fourth press of a series whose first and last lie
// at most 0.9 seconds apart.
class TitlePressCounter {
public:
    // The current time in microseconds on a clock that only runs forward.
    using Clock = std::function<qint64()>;

    static constexpr qint64 kWindowMicroseconds = 900000;
    static constexpr int kPressesNeeded = 4;

    // `clock` defaults to the system's monotonic clock.
    explicit TitlePressCounter(Clock clock = {});

    // Records a press now; true (and the series starts over) when it
    // completes a series.
    bool registerPress();

    qsizetype recentPresses() const { return m_presses.size(); }

private:
    Clock m_clock;
    QList<qint64> m_presses;
};
