// The calendar screen over the encrypted 1M-row calendar fixture, in a real
// window on the offscreen platform, its loads on the worker read connection:
// opened in week mode, next pressed ten times 50 ms apart, then month and
// year, then a save followed by the host's data refresh. A 5 ms timer
// records the UI thread's longest gap in each step; the month step also
// reports the UI thread's CPU time from the click until the month of about
// 11k events stands painted. No overtaken load of the quick presses may be
// applied: every applied result must belong to the period shown when it
// arrives (a load that ends before the next press is applied), and the
// shown events to the final week; that is checked after each step, outside
// its measured time. The raw baseline of the reads is the calendar
// fixture's own query benchmark (BM_CalendarEventsOfRange); this one holds UI
// budgets, the month's printed beside plain list widgets holding the same
// titles (month_raw_ui_ms).
#include "bench_support.h"
#include "calendar_fixture.h"
#include "stall_meter.h"

#include "application/calendar/calendar_view_reads.h"
#include "core/prefs/memory_preference_store.h"
#include "core/utils/date_helpers.h"
#include "data/db/record_reader.h"
#include "presentation/features/calendar/calendar_readonly_view.h"
#include "presentation/features/calendar/calendar_view_controller.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QListWidget>
#include <QMap>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace {

constexpr double kMonthUiTargetMs = 50;
constexpr int kNextPresses = 10;
constexpr int kPressGapMs = 50;
// After a load ends, the phase runs this much longer so that the window
// paints the result within it.
constexpr qint64 kPaintSettleMs = 30;

// Runs `action` from the event loop with the meter ticking and ends once
// `done` has held for kPaintSettleMs; the meter's longest gap is then that
// of this step alone.
double calendarViewStep(bench::StallMeter& meter, const std::function<void()>& action,
                        const std::function<bool()>& done) {
    QTimer poll;
    poll.setInterval(2);
    QElapsedTimer doneFor;
    return meter.runUntilFinished([&](const std::function<void()>& finish) {
        QObject::connect(&poll, &QTimer::timeout, [&, finish] {
            if (!done()) {
                doneFor.invalidate();
                return;
            }
            if (!doneFor.isValid()) doneFor.start();
            if (doneFor.elapsed() >= kPaintSettleMs) {
                poll.stop();
                finish();
            }
        });
        action();
        poll.start();
    });
}

// Every event of `data` overlaps `load`, the range the period shown when it
// arrived loads: no overtaken load's events stand there.
bool calendarViewDataFitsPeriod(const CalendarViewData& data, const CalendarTimeRange& load) {
    const qint64 from = load.start.microsecondsSinceEpoch();
    const qint64 to = load.end.microsecondsSinceEpoch();
    for (const CalendarEventProjection& event : data.read.events) {
        if (event.start.microsecondsSinceEpoch() >= to || event.end.microsecondsSinceEpoch() <= from) return false;
    }
    return !data.read.events.isEmpty();
}

bool calendarViewShowsItsPeriod(const CalendarViewController& controller) {
    return controller.data() && calendarViewDataFitsPeriod(*controller.data(), controller.period().load);
}

// The results a view applies, each with the load range of the period shown
// when it arrived; checked after a step, so that the check's own time (a
// look at every event) is not counted as the view's.
class CalendarViewArrivals {
public:
    void note(const CalendarViewController& controller) {
        if (!controller.data() || controller.data() == m_lastSeen) return;
        m_lastSeen = controller.data();
        m_pending.append({controller.data(), controller.period().load});
        ++m_applied;
    }
    // The results noted since the last call that do not belong to their
    // period: an overtaken load's.
    int takeStale() {
        int stale = 0;
        for (const auto& [data, load] : std::as_const(m_pending))
            if (!calendarViewDataFitsPeriod(*data, load)) ++stale;
        m_pending.clear();
        return stale;
    }
    int applied() const { return m_applied; }
    void resetApplied() { m_applied = 0; }

private:
    std::shared_ptr<const CalendarViewData> m_lastSeen;
    QList<std::pair<std::shared_ptr<const CalendarViewData>, CalendarTimeRange>> m_pending;
    int m_applied = 0;
};

// The raw side of the month's UI time: the titles of the month's events,
// by their start date, put into one plain list widget per day (at most 42)
// in a grid, shown and painted in a window of the view's size; the UI
// thread's CPU time from building the window until it is painted and gone.
double plainMonthUiMs(const CalendarViewData& data) {
    QMap<std::tuple<qint64, int, int>, QStringList> byDay;
    for (const CalendarEventProjection& event : data.read.events) {
        const DateTimeValue::Fields f = event.start.fields();
        byDay[{f.year, f.month, f.day}].append(event.title);
    }
    QList<QStringList> days = byDay.values();
    if (days.size() > 42) days.resize(42);
    const double cpuBefore = bench::threadCpuMs();
    {
        QWidget window;
        window.resize(1280, 800);
        auto* grid = new QGridLayout(&window);
        for (int i = 0; i < days.size(); ++i) {
            auto* list = new QListWidget(&window);
            list->setUniformItemSizes(true);
            list->addItems(days[i]);
            grid->addWidget(list, i / 7, i % 7);
        }
        window.show();
        QApplication::processEvents();
        window.repaint();
    }
    return bench::threadCpuMs() - cpuBefore;
}

void BM_CalendarViewNavigation(benchmark::State& state) {
    bench::CalendarFixture& f = bench::CalendarFixture::get();
    auto reader = std::make_shared<RecordReader>(f.path);
    reader->warmUp();
    auto reads = std::make_shared<CalendarViewReads>(reader, *f.exec);
    // Wednesday 5 March 2025, noon: the fixture holds events all around.
    const std::function<DateTimeValue()> clock = [] { return *DateTimeValue::local(2025, 3, 5, 12); };

    bench::StallMeter meter;
    bench::LongestStall stall;
    double openStall = 0, nextStall = 0, monthStall = 0, yearStall = 0, refreshStall = 0;
    double monthUiMs = 0, plainMonthMs = 0, monthEvents = 0, yearEvents = 0, refreshMs = 0;
    int appliedAfterPresses = 0;
    int staleApplied = 0;
    int dataRefresh = 0;
    for (auto _ : state) {
        MemoryPreferenceStore prefs;
        CalendarReadonlyView view(prefs, clock);
        view.resize(1280, 800);
        view.show();
        CalendarViewController& controller = view.controller();
        CalendarViewArrivals arrivals;
        QObject::connect(&controller, &CalendarViewController::changed, &view, [&] { arrivals.note(controller); });
        CalendarViewInputs inputs;
        inputs.reads = reads;
        inputs.registry = f.meta;
        inputs.dataRefresh = dataRefresh;
        inputs.stateScope = f.path;
        inputs.activeEntityKey = QStringLiteral("booking");
        const auto loaded = [&] { return !controller.loading() && controller.data() != nullptr; };
        const auto button = [&](const char* name) {
            auto* found = view.findChild<QAbstractButton*>(QLatin1String(name));
            if (!found) throw std::runtime_error(std::string("no toolbar button ") + name);
            return found;
        };

        calendarViewStep(
            meter, [&] { view.setInputs(inputs); }, loaded);
        stall.note(meter);
        openStall = std::max(openStall, meter.longestGapMs());
        if (controller.state().mode != CalendarDisplayMode::Week || !calendarViewShowsItsPeriod(controller)) {
            state.SkipWithError("the week did not open");
            break;
        }

        int presses = 0;
        const DateTimeValue firstAnchor = controller.state().anchor;
        arrivals.takeStale();
        arrivals.resetApplied();
        calendarViewStep(
            meter,
            [&] {
                for (int i = 0; i < kNextPresses; ++i) {
                    QTimer::singleShot(i * kPressGapMs, &view, [&] {
                        button("next")->click();
                        ++presses;
                    });
                }
            },
            [&] { return presses == kNextPresses && loaded(); });
        stall.note(meter);
        nextStall = std::max(nextStall, meter.longestGapMs());
        appliedAfterPresses = std::max(appliedAfterPresses, arrivals.applied());
        const int stale = arrivals.takeStale();
        staleApplied = std::max(staleApplied, stale);
        if (stale > 0) {
            state.SkipWithError("an overtaken load was applied");
            break;
        }
        if (controller.state().anchor.microsecondsSinceEpoch() <= firstAnchor.microsecondsSinceEpoch() ||
            !calendarViewShowsItsPeriod(controller)) {
            state.SkipWithError("the tenth week is not what is shown");
            break;
        }

        const double cpuBefore = bench::threadCpuMs();
        calendarViewStep(
            meter, [&] { button("mode_month")->click(); }, loaded);
        monthUiMs = std::max(monthUiMs, bench::threadCpuMs() - cpuBefore);
        stall.note(meter);
        monthStall = std::max(monthStall, meter.longestGapMs());
        monthEvents = static_cast<double>(controller.data()->read.events.size());
        if (controller.state().mode != CalendarDisplayMode::Month || !calendarViewShowsItsPeriod(controller) ||
            arrivals.takeStale() > 0) {
            state.SkipWithError("the month did not open");
            break;
        }
        plainMonthMs = std::max(plainMonthMs, plainMonthUiMs(*controller.data()));

        calendarViewStep(
            meter, [&] { button("mode_year")->click(); }, loaded);
        stall.note(meter);
        yearStall = std::max(yearStall, meter.longestGapMs());
        yearEvents = static_cast<double>(controller.data()->read.events.size());
        if (controller.state().mode != CalendarDisplayMode::Year || !calendarViewShowsItsPeriod(controller) ||
            arrivals.takeStale() > 0) {
            state.SkipWithError("the year did not open");
            break;
        }

        // A save on the main connection, then the host's refresh: the year
        // loads again and shows the new booking.
        const CalendarTimeRange year = controller.period().period;
        const qint64 before = controller.data()->read.events.size();
        const std::shared_ptr<const CalendarViewData> shownBefore = controller.data();
        const qint64 saved = f.exec->rawInsert(
            QStringLiteral("INSERT INTO booking (title, starts_at, ends_at, client) VALUES ('Saved', ?, ?, 1)"),
            {formatStorageDateTime(*DateTimeValue::fromMicrosecondsSinceEpoch(
                 year.start.microsecondsSinceEpoch() + 40LL * 86'400'000'000, false)),
             formatStorageDateTime(*DateTimeValue::fromMicrosecondsSinceEpoch(
                 year.start.microsecondsSinceEpoch() + 40LL * 86'400'000'000 + 3'600'000'000, false))});
        inputs.dataRefresh = ++dataRefresh;
        refreshMs = std::max(refreshMs, calendarViewStep(
                                            meter, [&] { view.setInputs(inputs); },
                                            [&] { return loaded() && controller.data() != shownBefore; }));
        stall.note(meter);
        refreshStall = std::max(refreshStall, meter.longestGapMs());
        const qint64 after = controller.data()->read.events.size();
        f.exec->rawDelete(QStringLiteral("DELETE FROM booking WHERE id = ?"), {saved});
        if (after != before + 1) {
            state.SkipWithError("the refresh did not show the saved booking");
            break;
        }
    }
    reader->closeNow();
    QCoreApplication::processEvents();

    state.counters["open_stall_ms"] = openStall;
    state.counters["next_stall_ms"] = nextStall;
    state.counters["month_stall_ms"] = monthStall;
    state.counters["year_stall_ms"] = yearStall;
    state.counters["refresh_stall_ms"] = refreshStall;
    state.counters["refresh_ms"] = refreshMs;
    // Loads that end before the next press are applied (they were the
    // latest then); an overtaken one never is.
    state.counters["applied_after_presses"] = appliedAfterPresses;
    state.counters["stale_applied"] = staleApplied;
    state.counters["month_events"] = monthEvents;
    state.counters["year_events"] = yearEvents;
    state.counters["month_ui_ms"] = monthUiMs;
    // The same titles in plain list widgets: what the machine takes for the
    // month's widgets alone.
    state.counters["month_raw_ui_ms"] = plainMonthMs;
    bench::holdTo(state, "month_ui_ms", kMonthUiTargetMs);
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

}  // namespace

BENCHMARK(BM_CalendarViewNavigation)->Unit(benchmark::kMillisecond)->Iterations(3);
