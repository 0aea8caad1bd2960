// The stall meter with nothing to do for two seconds: the longest gap the
// machine itself puts between timer ticks (other processes on the cores),
// the floor under every stall the screen benchmarks report.
//
// And the stall meter beside a UI thread kept busy in slices of 30 ms of
// plain arithmetic for eight seconds, served by the event loop between
// slices, as the long write jobs slice their work: the floor under the
// stalls of those jobs. A thread that always wants the CPU also waits
// whenever the system takes its core away, which an idle thread seldom
// meets.
#include "stall_meter.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <functional>

namespace {

void BM_StallMeterIdle(benchmark::State& state) {
    bench::StallMeter meter;
    bench::LongestStall stall;
    for (auto _ : state) {
        meter.runUntilFinished([](const std::function<void()>& finish) { QTimer::singleShot(2000, finish); });
        stall.note(meter);
    }
    stall.report(state, "idle_stall", bench::kNoTarget);
}

// Runs slices of arithmetic of `sliceMs` each until `forMs` have passed,
// serving the event loop between slices as the long write jobs do; then
// calls `finish`.
QCoro::Task<> runBusySlices(int sliceMs, int forMs, std::function<void()> finish) {
    QElapsedTimer clock;
    clock.start();
    std::uint64_t sum = 0;
    while (clock.elapsed() < forMs) {
        const QDeadlineTimer slice(sliceMs);
        do {
            for (std::uint64_t i = 0; i < 10'000; ++i) sum += (i * i) ^ (sum >> 3);
        } while (!slice.hasExpired());
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    benchmark::DoNotOptimize(sum);
    finish();
}

void BM_StallMeterBusySlices(benchmark::State& state) {
    bench::StallMeter meter;
    bench::LongestStall stall;
    for (auto _ : state) {
        meter.runUntilFinished([](const std::function<void()>& finish) { runBusySlices(30, 8000, finish); });
        stall.note(meter);
    }
    stall.report(state, "busy_slices_stall", bench::kNoTarget);
}

}  // namespace

BENCHMARK(BM_StallMeterIdle)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StallMeterBusySlices)->Unit(benchmark::kMillisecond)->Iterations(2);
