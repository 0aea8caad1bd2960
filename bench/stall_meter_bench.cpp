// The stall meter with nothing to do for two seconds: the longest gap the
// machine itself puts between timer ticks (other processes on the cores),
// the floor under every stall the screen benchmarks report.
#include "stall_meter.h"

#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

void BM_StallMeterIdle(benchmark::State& state) {
    bench::StallMeter meter;
    bench::LongestStall stall;
    for (auto _ : state) {
        meter.runUntilFinished([](const std::function<void()>& finish) { QTimer::singleShot(2000, finish); });
        stall.note(meter);
    }
    stall.report(state, "idle_stall");
}

}  // namespace

BENCHMARK(BM_StallMeterIdle)->Unit(benchmark::kMillisecond)->Iterations(3);
