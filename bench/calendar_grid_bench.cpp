#include "bench_support.h"

#include "domain/meta/calendar_meta.h"
#include "presentation/utils/display_date.h"
#include "presentation/widgets/calendar/calendar_event_colors.h"
#include "presentation/widgets/calendar/calendar_lane_layout.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"
#include "presentation/widgets/calendar/time_grid_geometry.h"
#include "presentation/widgets/calendar/time_grid_section.h"
#include "presentation/widgets/calendar/week_time_grid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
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

// The week grid's main section holding 2,000 timed events on 5-minute
// slots over whole days (288 rows of seven cells, 2,016 "+" buttons) in a
// window 1700 wide, beside the same section without events: the floor of
// rows, cells and buttons alone. Each paint covers a window's height
// (900 px) around noon, as the screen asks for it.
struct WeekPaintFixture {
    CalendarViewMeta view;
    DateTimeValue weekStart = *DateTimeValue::local(2026, 6, 1);
    QList<CalendarEventProjection> events = dayOfEvents(2000, 0, 7);
    WeekTimeGrid grid;
    WeekTimeGrid empty;
    QPixmap target;
    QRegion noon;
    double slowestMs = 0;
    double slowestCpuMs = 0;

    WeekPaintFixture() {
        view.workdayStartTime = QStringLiteral("00:00");
        view.workdayEndTime = QStringLiteral("00:00");
        view.slotMinutes = 5;
        grid.setData(weekStart, events, view, false, false);
        grid.resize(1700, 900);
        empty.setData(weekStart, {}, view, false, false);
        empty.resize(1700, 900);
        grid.show();
        empty.show();
        QApplication::processEvents();
        // The window's surface exists before any paint that is measured, as
        // a shown window's backing store does: its pages are touched here.
        target = QPixmap(grid.mainSection()->width(), 900);
        target.fill(Qt::white);
        noon = QRegion(QRect(0, 12 * 12 * 84, grid.mainSection()->width(), 900));
    }
    // One paint of the events, noting the slowest in wall and thread time.
    void paintEvents() {
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = bench::threadCpuMs();
        grid.mainSection()->render(&target, QPoint(), noon);
        slowestCpuMs = std::max(slowestCpuMs, bench::threadCpuMs() - cpuStart);
        slowestMs = std::max(slowestMs, clock.nsecsElapsed() / 1e6);
    }
    void paintEmpty() { empty.mainSection()->render(&target, QPoint(), noon); }
    // The tiles that meet the area painted, as a plain widget would draw
    // them over that floor: each a rounded box in its colours, its times
    // and title written in the grid's fonts, wrapped and clipped to it.
    struct PlainTile {
        QRectF box;
        EventColors colors;
        QString times;
        QString title;
    };
    QList<PlainTile> plainTiles;
    void collectPlainTiles() {
        const TimeGridSection& section = *grid.mainSection();
        const TimeGridSectionSpec& spec = section.spec();
        const DisplayDateContext context = DisplayDateContext::current();
        const QRectF area = noon.boundingRect();
        for (int c = 0; c < spec.columns.size(); ++c) {
            for (const CalendarEventRect& rect : section.columnRects(c)) {
                const QRectF box =
                    drawnTileBox(eventTileBox(rect.top, rect.height, rect.lane, rect.laneCount,
                                              spec.timeColumnWidth + c * spec.columnWidth, spec.columnWidth));
                if (!box.intersects(area)) continue;
                const CalendarEventProjection& event = spec.columns[c].events[rect.index];
                plainTiles.append({box, eventColors(event, false, DateTimeValue::nowLocal()),
                                   eventTimeRange(context, event), event.title});
            }
        }
    }
    void paintPlain() {
        paintEmpty();
        QPainter painter(&target);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, -noon.boundingRect().top());
        QFont times = grid.mainSection()->font();
        times.setPixelSize(11);
        QFont title = times;
        title.setPixelSize(12);
        title.setWeight(QFont::DemiBold);
        for (const PlainTile& tile : std::as_const(plainTiles)) {
            painter.setClipRect(tile.box);
            painter.setPen(QPen(tile.colors.border, 1));
            painter.setBrush(tile.colors.fill);
            painter.drawRoundedRect(tile.box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            const QRectF inner = tile.box.adjusted(6, 5, -6, -4);
            painter.setFont(times);
            painter.setPen(tile.colors.secondaryText);
            painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, tile.times);
            painter.setFont(title);
            painter.setPen(tile.colors.text);
            painter.drawText(inner.adjusted(0, 14, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, tile.title);
        }
    }
    // The figure held is the slowest paint, which must stay under 16 ms; its
    // thread time beside it tells the paint's own work from time the system
    // took the core away.
    void report(benchmark::State& state) const {
        state.counters["slowest_paint_ms"] = slowestMs;
        state.counters["slowest_paint_cpu_ms"] = slowestCpuMs;
        bench::holdTo(state, "slowest_paint_ms", 16.0);
    }
};

// Repaints of the same events (hover, focus, a tooltip closing, the window
// uncovered).
void BM_PaintWeekOfEvents(benchmark::State& state) {
    WeekPaintFixture f;
    f.paintEvents();  // the tiles' first paint is measured below
    f.slowestMs = f.slowestCpuMs = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) timer.run([&] { f.paintEvents(); }, [&] { f.paintEmpty(); });
    timer.report();
    f.report(state);
}

// The first paint after the events are set again (a reload of the visible
// range), beside the same floor with the same tiles drawn over it plainly:
// a rounded box per tile in the area, its times and title written with
// QPainter::drawText in the grid's fonts. The floor alone, as before, is
// reported as floor_ms.
void BM_PaintWeekOfEventsAfterDataChange(benchmark::State& state) {
    WeekPaintFixture f;
    f.collectPlainTiles();
    bench::RatioTimer timer(state);
    double floorMs = 0;
    int floors = 0;
    for (auto _ : state) {
        timer.run([&] { f.paintEvents(); }, [&] { f.paintPlain(); },
                  [&] { f.grid.setData(f.weekStart, f.events, f.view, false, false); });
        QElapsedTimer clock;
        clock.start();
        f.paintEmpty();
        floorMs += clock.nsecsElapsed() / 1e6;
        ++floors;
    }
    state.counters["floor_ms"] = floors ? floorMs / floors : 0;
    state.counters["plain_tiles"] = double(f.plainTiles.size());
    timer.report();
    f.report(state);
}

}  // namespace

BENCHMARK(BM_LayoutEventRects)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintWeekOfEvents)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PaintWeekOfEventsAfterDataChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);
