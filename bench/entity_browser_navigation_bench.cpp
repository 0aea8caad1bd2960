// The entity browser moving over the 1M-row entity of BrowserFixture: a
// switch from the small entity to the large one, a reload of the shown view
// (after a bulk update or an import), and a column width stored from the
// grid. UI-thread stalls are measured by StallMeter; on a loaded machine the
// longest gap includes time other processes took, so the UI thread's own
// busy time is reported beside it.
#include "bench_support.h"
#include "browser_fixture.h"
#include "stall_meter.h"

#include "presentation/features/entity_browser/entity_browser_controller.h"

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <sys/resource.h>

namespace {

using bench::BrowserFixture;
using bench::BrowserGrid;
using bench::BrowserSession;
using bench::LongestStall;
using bench::ShownBrowser;
using bench::StallMeter;
using bench::threadCpuMs;

// The UI thread's context switches so far: voluntary (it waited, e.g. on
// the disk) and involuntary (the system gave its core to another thread).
struct Switches {
    long voluntary = 0;
    long involuntary = 0;

    static Switches now() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return {usage.ru_nvcsw, usage.ru_nivcsw};
    }
    Switches operator-(const Switches& earlier) const {
        return {voluntary - earlier.voluntary, involuntary - earlier.involuntary};
    }
};

void requireShown(const BrowserGrid& grid, const QString& entity, qsizetype rows) {
    if (grid.lastState().activeEntity != entity || grid.lastState().rows.size() != rows)
        throw std::runtime_error("the grid shows another entity or the wrong number of rows");
}

// Counts the row reads a controller starts: each one publishes a state that
// is loading rows, and each finished one a new dataRefresh.
class ReadCounter {
public:
    explicit ReadCounter(EntityBrowserController& controller) : m_last(controller.state()) {
        m_connection = QObject::connect(&controller, &EntityBrowserController::stream, &controller,
                                        [this](const EntityBrowserState& state) {
                                            if (state.loadingRows && !m_last.loadingRows) ++m_started;
                                            if (state.dataRefresh != m_last.dataRefresh) ++m_finished;
                                            m_last = state;
                                        });
    }
    ~ReadCounter() { QObject::disconnect(m_connection); }

    int started() const { return m_started; }
    int finished() const { return m_finished; }

private:
    EntityBrowserState m_last;
    int m_started = 0;
    int m_finished = 0;
    QMetaObject::Connection m_connection;
};

// Runs the event loop for `ms` milliseconds (queued states are delivered).
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// changeEntity from the 10k-row "city" to the 1M-row "deal", until the grid
// has painted the large entity's rows; then back to "city" (reported apart:
// the UI thread lets go of the 1M rows there).
void BM_BrowserChangeEntity(benchmark::State& state) {
    BrowserSession session;
    BrowserGrid grid;
    StallMeter meter;
    std::unique_ptr<EntityBrowserController> controller = session.controller(BrowserFixture::kTarget);
    grid.follow(*controller);
    meter.runUntilFinished([&](const std::function<void()>& finish) {
        grid.whenRowsShown(finish);
        controller->init();
    });
    requireShown(grid, BrowserFixture::kTarget, BrowserFixture::kTargets);
    const auto switchTo = [&](const QString& key) {
        return meter.runUntilFinished([&](const std::function<void()>& finish) {
            grid.whenRowsShown(finish);
            controller->changeEntity(key);
        });
    };
    // The first round is not timed (the large entity's Base preset is made
    // there), but its stalls count.
    LongestStall toLarge;
    LongestStall back;
    switchTo(BrowserFixture::kEntity);
    toLarge.note(meter);
    requireShown(grid, BrowserFixture::kEntity, BrowserFixture::kRows);
    switchTo(BrowserFixture::kTarget);
    back.note(meter);
    double toRows = 0;
    double resetMs = 0;
    for (auto _ : state) {
        toRows += switchTo(BrowserFixture::kEntity);
        toLarge.note(meter);
        resetMs = std::max(resetMs, grid.lastResetMs());
        requireShown(grid, BrowserFixture::kEntity, BrowserFixture::kRows);
        state.PauseTiming();
        switchTo(BrowserFixture::kTarget);
        back.note(meter);
        requireShown(grid, BrowserFixture::kTarget, BrowserFixture::kTargets);
        state.ResumeTiming();
    }
    toLarge.report(state, "stall", bench::kUiStallTargetMs);
    back.report(state, "back_stall", bench::kUiStallTargetMs);
    state.counters["to_rows_ms"] = toRows / static_cast<double>(state.iterations());
    state.counters["model_reset_ms"] = resetMs;
    grid.clear();
    controller->dispose();
}

// refreshCurrentView on the shown 1M rows with a record selected, until the
// grid has painted the rows read again (the selected record is read again
// within).
void BM_BrowserRefreshView(benchmark::State& state) {
    ShownBrowser browser;
    EntityBrowserController& controller = *browser.controller;
    const SqlValue selected(static_cast<qint64>(BrowserFixture::kRows / 2));
    controller.selectRow(selected);
    settle(100);
    if (controller.state().selectedId != selected || !controller.state().detailRecord)
        throw std::runtime_error("the record was not selected");
    LongestStall stall;
    double toRows = 0;
    double resetMs = 0;
    for (auto _ : state) {
        const int before = controller.state().formRefresh;
        toRows += browser.untilRowsShown([&] { controller.refreshCurrentView(); });
        stall.note(browser.meter);
        resetMs = std::max(resetMs, browser.grid.lastResetMs());
        requireShown(browser.grid, BrowserFixture::kEntity, BrowserFixture::kRows);
        if (controller.state().selectedId != selected || controller.state().formRefresh != before + 1)
            throw std::runtime_error("the selected record was not read again");
    }
    stall.report(state, "stall", bench::kUiStallTargetMs);
    state.counters["to_rows_ms"] = toRows / static_cast<double>(state.iterations());
    state.counters["model_reset_ms"] = resetMs;
}

// The slowest of some width changes, as the UI thread spent it.
struct SlowestChange {
    double wallMs = 0;
    double cpuMs = 0;
    Switches switches;
    double totalWallMs = 0;
    int count = 0;

    void note(double wall, double cpu, const Switches& during) {
        if (wall > wallMs) {
            wallMs = wall;
            switches = during;
        }
        cpuMs = std::max(cpuMs, cpu);
        totalWallMs += wall;
        ++count;
    }
    // "<name>_ms" (wall clock), "<name>_cpu_ms" (the UI thread's CPU time,
    // longest of any change), "<name>_avg_ms", and the slowest change's
    // waits and preemptions; the wall clock held to `target`.
    void report(benchmark::State& state, const std::string& name, bench::Target target) const {
        state.counters[name + "_ms"] = wallMs;
        state.counters[name + "_cpu_ms"] = cpuMs;
        if (count > 1) state.counters[name + "_avg_ms"] = totalWallMs / count;
        state.counters[name + "_waits"] = static_cast<double>(switches.voluntary);
        state.counters[name + "_preempted"] = static_cast<double>(switches.involuntary);
        bench::holdTo(state, name + "_ms", target);
    }
};

// A column width changed in the grid over the shown 1M rows: updatePreset
// with only one width different, until the stored preset reaches the grid.
// The first change of the session is reported apart (first_*): it does
// work once per session (its statements prepared) and is the slowest.
// Where wall clock exceeds CPU time, the waits (voluntary switches) and
// preemptions of its slowest change tell where the time went. Counters:
// the UI thread's time from the call to the preset delivered, the longest
// gap, and the row reads started (none expected). Then, as a check that the
// counter sees reads, one sort change, which must read the rows again.
void BM_BrowserWidthChange(benchmark::State& state) {
    ShownBrowser browser;
    EntityBrowserController& controller = *browser.controller;
    const ViewPreset original = controller.state().activePreset;
    const QString column = original.columns().value(1, original.columns().value(0));
    ReadCounter reads(controller);
    LongestStall stall;
    SlowestChange first;
    SlowestChange later;
    int step = 0;
    for (auto _ : state) {
        QMap<QString, double> widths = controller.state().activePreset.widths();
        const double width = 120.0 + (++step % 50);
        widths.insert(column, width);
        ViewPreset::Changes changes;
        changes.widths = widths;
        const ViewPreset wanted = controller.state().activePreset.copyWith(changes);
        double cpu = 0;
        QMetaObject::Connection delivered;
        const Switches before = Switches::now();
        const double wall = browser.meter.runUntilFinished([&](const std::function<void()>& finish) {
            delivered = QObject::connect(&controller, &EntityBrowserController::stream, &controller,
                                         [&, finish](const EntityBrowserState& shown) {
                                             if (shown.activePreset.widths().value(column) != width) return;
                                             cpu = threadCpuMs() - cpu;
                                             QObject::disconnect(delivered);
                                             finish();
                                         });
            cpu = threadCpuMs();
            controller.updatePreset(wanted);
        });
        (step == 1 ? first : later).note(wall, cpu, Switches::now() - before);
        stall.note(browser.meter);
    }
    // A read started late would show here.
    settle(100);
    first.report(state, "first_width", bench::kUiStallTargetMs);
    later.report(state, "width", bench::kUiStallTargetMs);
    state.counters["reads_started"] = reads.started();
    stall.report(state, "stall", bench::kUiStallTargetMs);
    if (controller.state().loadingRows || reads.finished() != 0)
        throw std::runtime_error("a width change read the rows");

    // The check: a sort change reads the rows; then the preset as it was.
    const auto resort = [&](const ViewPreset& preset) {
        browser.untilRowsShown([&] { controller.updatePreset(preset); });
    };
    ViewPreset::Changes sorted;
    sorted.sort = std::optional<SortSpec>(SortSpec{QStringLiteral("price"), false});
    resort(original.copyWith(sorted));
    resort(original);
    settle(50);
    if (reads.started() != 2) throw std::runtime_error("the read counter missed the sort change's reads");
    requireShown(browser.grid, BrowserFixture::kEntity, BrowserFixture::kRows);
}

}  // namespace

BENCHMARK(BM_BrowserChangeEntity)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_BrowserRefreshView)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_BrowserWidthChange)->Unit(benchmark::kMillisecond)->Iterations(30);
