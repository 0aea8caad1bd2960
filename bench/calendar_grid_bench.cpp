#include "bench_support.h"

#include "domain/meta/calendar_meta.h"
#include "presentation/widgets/calendar/calendar_lane_layout.h"
#include "presentation/widgets/calendar/week_time_grid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>

#include <cmath>
#include <random>

namespace {

// `count` events over one day from 08:00 to 20:00, starting on whole
// minutes and lasting 5 minutes to 2 hours: equal starts, touching ends
// and deep piles all occur.
QList<CalendarEventProjection> dayOfEvents(int count, int dayOffset = 0, int days = 1) {
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> startMinute(0, 12 * 60 - 1);
    std::uniform_int_distribution<int> length(1, 24);
    std::uniform_int_distribution<int> day(0, days - 1);
    QList<CalendarEventProjection> events;
    events.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int start = startMinute(random);
        const int date = 1 + dayOffset + day(random);
        CalendarEventProjection e;
        e.entityKey = QStringLiteral("visit");
        e.recordId = i;
        e.start = *DateTimeValue::local(2026, 6, date, 8, start);
        e.end = *DateTimeValue::local(2026, 6, date, 8, start + 5 * length(random));
        e.title = e.compactTitle = QStringLiteral("Visit %1").arg(i);
        e.success = i % 3 == 0 ? std::optional<bool>() : std::optional<bool>(i % 3 == 1);
        events.append(e);
    }
    return events;
}

// The heap lane layout of n events in one column beside the plain search
// that scans every lane of a cluster for each event. Reported per n log2 n
// so that the three sizes read alike when the layout grows as n log n.
void BM_LayoutEventRects(benchmark::State& state) {
    const int n = int(state.range(0));
    const QList<CalendarEventProjection> events = dayOfEvents(n);
    const CalendarTimeRange axis{*DateTimeValue::local(2026, 6, 1, 0), *DateTimeValue::local(2026, 6, 2, 0)};
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run([&] { benchmark::DoNotOptimize(layoutEventRects(events, axis, 5, LaneSearch::Heap)); },
                  [&] { benchmark::DoNotOptimize(layoutEventRects(events, axis, 5, LaneSearch::Scan)); });
    }
    timer.report(bench::kNoTarget);
    const double nLogN = double(n) * std::log2(double(n));
    state.counters["ours_ns_per_nlogn"] = state.counters["ours_ms"] * 1e6 / nLogN;
    state.counters["raw_ns_per_nlogn"] = state.counters["raw_ms"] * 1e6 / nLogN;
}

// One paint of a window's height (900 px, around noon) of the week grid's
// main section holding 2,000 timed events on 5-minute slots over whole days
// (288 rows of seven cells, 2,016 "+" buttons), as the screen asks for it;
// beside the same paint of the section without events, the floor of rows,
// cells and buttons alone. The figure held is the slowest of the paints,
// which must stay under 16 ms.
void BM_PaintWeekOfEvents(benchmark::State& state) {
    CalendarViewMeta view;
    view.workdayStartTime = QStringLiteral("00:00");
    view.workdayEndTime = QStringLiteral("00:00");
    view.slotMinutes = 5;
    const DateTimeValue weekStart = *DateTimeValue::local(2026, 6, 1);
    WeekTimeGrid grid;
    grid.setData(weekStart, dayOfEvents(2000, 0, 7), view, false, false);
    grid.resize(1700, 900);
    WeekTimeGrid empty;
    empty.setData(weekStart, {}, view, false, false);
    empty.resize(1700, 900);
    grid.show();
    empty.show();
    QApplication::processEvents();
    QWidget* section = grid.mainSection();
    QWidget* emptySection = empty.mainSection();
    const QRegion noon(QRect(0, 12 * 12 * 84, section->width(), 900));
    QPixmap target(section->width(), 900);
    double slowest = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                QElapsedTimer clock;
                clock.start();
                section->render(&target, QPoint(), noon);
                slowest = std::max(slowest, clock.nsecsElapsed() / 1e6);
            },
            [&] { emptySection->render(&target, QPoint(), noon); });
    }
    timer.report();
    state.counters["slowest_paint_ms"] = slowest;
    bench::holdTo(state, "slowest_paint_ms", 16.0);
}

}  // namespace

BENCHMARK(BM_LayoutEventRects)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintWeekOfEvents)->Unit(benchmark::kMillisecond)->MinTime(2.0);
