/*
 * Measures event loop stalls by comparing wall and thread CPU clocks at each timer tick. start()
 * sets the baselines, tick() updates the maxima and stop() closes the last gap. runUntilFinished()
 * wraps one asynchronous step in that cycle, after which LongestStall can fold the result into its
 * maxima over several runs.
 */
#include "stall_meter.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

qint64 threadCpuNs() { return static_cast<qint64>(threadCpuMs() * 1e6); }

}  // namespace

StallMeter::StallMeter(int intervalMs) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
}

void StallMeter::start() {
    m_clock.start();
    m_lastTickNs = 0;
    // The thread's CPU clock does not restart with m_clock, so its current reading is the
    // baseline.
    m_lastTickCpuNs = threadCpuNs();
    m_longestNs = 0;
    m_longestCpuNs = 0;
    m_longestEndNs = 0;
    m_longestBusyNs = 0;
    m_timer.start();
}

void StallMeter::stop() {
    if (!m_timer.isActive()) return;
    // Counts the gap still open, so a stall lasting right up to the stop is not lost.
    tick();
    m_timer.stop();
}

void StallMeter::tick() {
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    if (now - m_lastTickNs > m_longestNs) {
        m_longestNs = now - m_lastTickNs;
        m_longestCpuNs = cpu - m_lastTickCpuNs;
        m_longestEndNs = now;
    }
    // Tracked apart from the longest gap: gaps of 40 ms with 2 ms of CPU and 30 ms with 29 ms give
    // a longest gap of 40 but a busy stretch of 29.
    m_longestBusyNs = std::max(m_longestBusyNs, cpu - m_lastTickCpuNs);
    m_lastTickNs = now;
    m_lastTickCpuNs = cpu;
}

double StallMeter::longestGapMs() const {
    qint64 longest = m_longestNs;
    if (m_timer.isActive()) longest = std::max(longest, m_clock.nsecsElapsed() - m_lastTickNs);
    return static_cast<double>(longest) / 1e6;
}

double StallMeter::runUntilFinished(const std::function<void(const std::function<void()>& finish)>& begin,
                                    int timeoutMs) {
    QEventLoop loop;
    QElapsedTimer elapsed;
    bool finished = false;
    qint64 tookNs = 0;
    // Refers to this call's locals, so no copy of it may be called after runUntilFinished()
    // returns.
    const auto finish = [&] {
        if (finished) return;
        finished = true;
        tookNs = elapsed.nsecsElapsed();
        loop.quit();
    };
    QTimer::singleShot(0, &loop, [&] {
        elapsed.start();
        begin(finish);
    });
    // With the loop as context object, this timeout dies with it and cannot fire during a later
    // run.
    QTimer::singleShot(timeoutMs, &loop, [&] {
        if (finished) return;
        std::fprintf(stderr, "benchmark step did not finish within %d ms\n", timeoutMs);
        std::abort();
    });
    start();
    if (!finished) loop.exec();
    stop();
    return static_cast<double>(tookNs) / 1e6;
}

void LongestStall::note(const StallMeter& meter) {
    busyMs = std::max(busyMs, meter.longestBusyMs());
    // Gap, CPU time and end time are replaced together so they describe one stall; busyMs may come
    // from another run.
    if (meter.longestGapMs() <= ms) return;
    ms = meter.longestGapMs();
    cpuMs = meter.longestGapCpuMs();
    endMs = meter.longestGapEndMs();
}

void LongestStall::report(benchmark::State& state, const std::string& name, Target target) const {
    report(state, name);
    holdTo(state, name + "_ms", target);
}

void LongestStall::report(benchmark::State& state, const std::string& name) const {
    state.counters[name + "_ms"] = ms;
    state.counters[name + "_cpu_ms"] = cpuMs;
    state.counters[name + "_end_ms"] = endMs;
    state.counters[name + "_busy_ms"] = busyMs;
}

}  // namespace bench
