#pragma once

#include "bench_support.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace bench {

// Measures how long the UI thread stays away from its event loop: a timer
// ticking every few milliseconds records the largest gap between two of its
// ticks. A gap is the longest the window could not repaint or react to
// input; with nothing else to do it stays close to the interval.
class StallMeter : public QObject {
public:
    explicit StallMeter(int intervalMs = 5);

    // Starts counting from now; forgets earlier gaps.
    void start();
    void stop();
    // The largest gap between ticks (or between start and the first tick,
    // and between the last tick and now while running), in milliseconds.
    double longestGapMs() const;
    // The UI thread's own CPU time within that gap: close to the gap when
    // the thread was busy, far below it when the system kept it waiting
    // (another process on the cores, a lock, a page fault on disk).
    double longestGapCpuMs() const { return static_cast<double>(m_longestCpuNs) / 1e6; }
    // The most CPU time the UI thread spent between two ticks: the longest
    // stretch of work that kept it from the event loop, whatever the
    // system added around it.
    double longestBusyMs() const { return static_cast<double>(m_longestBusyNs) / 1e6; }
    // When the longest gap ended, in milliseconds after start().
    double longestGapEndMs() const { return static_cast<double>(m_longestEndNs) / 1e6; }

    // Runs the event loop with the meter ticking: `begin` is called from the
    // loop (so work it does at once is measured as a stall), and the loop
    // runs until `finish` is called. Returns the milliseconds from `begin`
    // to `finish`; aborts the benchmark after `timeoutMs`.
    double runUntilFinished(const std::function<void(const std::function<void()>& finish)>& begin,
                            int timeoutMs = 120'000);

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    qint64 m_lastTickCpuNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestCpuNs = 0;
    qint64 m_longestEndNs = 0;
    qint64 m_longestBusyNs = 0;
};

// The longest stall over several measured runs, with its CPU time.
struct LongestStall {
    double ms = 0;
    double cpuMs = 0;
    double endMs = 0;
    double busyMs = 0;

    void note(const StallMeter& meter);
    // Sets the counters "<name>_ms" (the longest gap), "<name>_cpu_ms" (the
    // UI thread's CPU time in it), "<name>_end_ms" (when it ended) and
    // "<name>_busy_ms" (the longest busy stretch of any run), and holds the
    // longest gap to `target` (kUiStallTargetMs for the screens).
    void report(benchmark::State& state, const std::string& name, Target target) const;
    // The counters alone, for a caller that holds them to its target itself.
    void report(benchmark::State& state, const std::string& name) const;
};

}  // namespace bench
