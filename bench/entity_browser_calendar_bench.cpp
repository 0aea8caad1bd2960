// The entity browser page switching its centre between the table and the
// calendar with the centre toggle, over the encrypted 1M-row calendar
// fixture (the "booking" table and its calendar view), in a real window on
// the offscreen platform. A 5 ms timer records the UI thread's longest gap
// in each switch: to the calendar until its week of about 1.9k events stands
// painted (the first switch makes the calendar screen, later ones show it
// again and load its events), and back to the table until the grid shows
// the million rows again. The table's rows must not be read again by any
// switch: the controller's row reads (its published states) and the
// statements run on the browser's worker connection are both counted.
// The raw figure beside it is the shown week's events read by raw SQLCipher
// in the same run (the loader's own statement, every column read), for a
// ratio of the switch's UI time to the read it waits for.
#include "bench_support.h"
#include "calendar_fixture.h"
#include "stall_meter.h"

#include "application/calendar/calendar_event_repo.h"
#include "application/calendar/calendar_view_reads.h"
#include "application/presets/table_view_choices.h"
#include "application/records/browser_reads.h"
#include "application/records/browser_record_store.h"
#include "core/prefs/memory_preference_store.h"
#include "data/db/record_reader.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/calendar/calendar_readonly_view.h"
#include "presentation/features/calendar/calendar_view_controller.h"
#include "presentation/features/entity_browser/center_view_toggle.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/features/entity_browser/entity_browser_page.h"
#include "presentation/features/shell/entity_calendar_pane.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/record_table_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

constexpr int kBrowserCalendarSwitches = 3;
// After a switch is done the step runs this much longer, so that the window
// paints within it.
constexpr qint64 kBrowserCalendarPaintMs = 30;

// The browser's tables for the calendar fixture's file, as a template
// database has them: the metadata of "region", "client" and "booking" and
// the preset tables. Written once per run; the fixture's other users do not
// read them.
void describeCalendarFixtureForBrowser(bench::CalendarFixture& f) {
    static bool described = false;
    if (described) return;
    described = true;
    MetaRepo meta(*f.exec);
    meta.ensureSchema();
    meta.ensureAppMeta();
    SyncLogStore(*f.exec).ensureSchema();
    f.exec->rawUpdate(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, "
        "name TEXT NOT NULL, preset_uid TEXT, sort_order INTEGER, columns_json TEXT, widths_json TEXT, "
        "filters_json TEXT, group_by_json TEXT, totals_json TEXT, sort_json TEXT, collapsed_json TEXT, "
        "is_template INTEGER NOT NULL DEFAULT 0, created_at TEXT, updated_at TEXT);"
        "CREATE TABLE IF NOT EXISTS view_preset_active (entity_key TEXT PRIMARY KEY, preset_id INTEGER NOT NULL);"));
    bench::rawExec(f.db->connection()->handle(),
                   "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field, sidebar_order, "
                   "default_sort_field, default_sort_asc, search_fields) VALUES "
                   "('booking', 'booking', 'Bookings', 'id', 'title', 1, 'id', 1, '[\"title\"]'),"
                   "('client', 'client', 'Clients', 'id', 'name', 2, 'id', 1, '[\"name\"]'),"
                   "('region', 'region', 'Regions', 'id', 'title', 3, 'id', 1, '[\"title\"]');"
                   "INSERT INTO meta_field(entity_key, name, label, type, is_hidden, is_readonly, sort_order) VALUES "
                   "('booking', 'id', 'ID', 'int', 1, 1, 0), ('booking', 'title', 'Title', 'text', 0, 0, 1),"
                   "('booking', 'starts_at', 'Starts', 'datetime', 0, 0, 2),"
                   "('booking', 'ends_at', 'Ends', 'datetime', 0, 0, 3),"
                   "('booking', 'client', 'Client', 'int', 0, 0, 4),"
                   "('client', 'id', 'ID', 'int', 1, 1, 0), ('client', 'name', 'Name', 'text', 0, 0, 1),"
                   "('client', 'region', 'Region', 'int', 0, 0, 2),"
                   "('region', 'id', 'ID', 'int', 1, 1, 0), ('region', 'title', 'Title', 'text', 0, 0, 1);"
                   "INSERT INTO meta_lookup(entity_key, field_name, lookup_entity, label_field) VALUES "
                   "('booking', 'client', 'client', 'name'), ('client', 'region', 'region', 'title');");
}

// Counts every statement a connection starts (sqlite3_trace_v2 on it).
int countBrowserStatement(unsigned, void* counter, void*, void*) {
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
    return 0;
}

// Counts the row reads a controller starts and ends, from its states.
class BrowserRowReads {
public:
    explicit BrowserRowReads(EntityBrowserController& controller) : m_last(controller.state()) {
        m_connection = QObject::connect(&controller, &EntityBrowserController::stream, &controller,
                                        [this](const EntityBrowserState& state) {
                                            if (state.loadingRows && !m_last.loadingRows) ++m_started;
                                            if (state.readGeneration != m_last.readGeneration) ++m_generations;
                                            m_last = state;
                                        });
    }
    ~BrowserRowReads() { QObject::disconnect(m_connection); }

    int started() const { return m_started; }
    int generations() const { return m_generations; }

private:
    EntityBrowserState m_last;
    int m_started = 0;
    int m_generations = 0;
    QMetaObject::Connection m_connection;
};

// Runs `action` from the event loop with the meter ticking until `done` has
// held for kBrowserCalendarPaintMs.
void browserCalendarStep(bench::StallMeter& meter, const std::function<void()>& action,
                         const std::function<bool()>& done) {
    QTimer poll;
    poll.setInterval(2);
    QElapsedTimer doneFor;
    meter.runUntilFinished([&](const std::function<void()>& finish) {
        QObject::connect(&poll, &QTimer::timeout, [&, finish] {
            if (!done()) {
                doneFor.invalidate();
                return;
            }
            if (!doneFor.isValid()) doneFor.start();
            if (doneFor.elapsed() >= kBrowserCalendarPaintMs) {
                poll.stop();
                finish();
            }
        });
        action();
        poll.start();
    });
}

// The raw read of the events of `range`: the loader's own statement for the
// fixture's source, prepared, bound and stepped through with every column
// read.
double rawCalendarRangeMs(bench::CalendarFixture& f, const CalendarRange& range) {
    CalendarEventRepo repo(*f.exec, f.meta);
    const auto query = repo.sourceQuery(f.meta["booking"], f.view.sources[0], std::nullopt, range, true);
    if (!query) throw std::runtime_error("no query for the fixture's source");
    sqlite3* db = f.db->connection()->handle();
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = query->sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    int index = 1;
    for (const SqlValue& value : query->args) {
        if (value.isInteger()) {
            sqlite3_bind_int64(stmt, index, *value.asInteger());
        } else if (value.isReal()) {
            sqlite3_bind_double(stmt, index, *value.asReal());
        } else if (value.isText()) {
            const QByteArray text = value.asText()->toUtf8();
            sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(stmt, index);
        }
        ++index;
    }
    benchmark::DoNotOptimize(bench::stepAllRows(stmt));
    sqlite3_finalize(stmt);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void BM_BrowserCalendarSwitch(benchmark::State& state) {
    bench::CalendarFixture& f = bench::CalendarFixture::get();
    describeCalendarFixtureForBrowser(f);

    // The browser's own worker connection, its statements counted.
    auto statements = std::make_shared<std::atomic<int>>(0);
    auto browserReader = std::make_shared<RecordReader>(f.path, [statements](const QString& file) {
        std::shared_ptr<SqliteDb> db = SqliteDb::openEncrypted(file, true);
        sqlite3_trace_v2(db->connection()->handle(), SQLITE_TRACE_STMT, &countBrowserStatement, statements.get());
        return db;
    });
    browserReader->warmUp();
    auto calendarReader = std::make_shared<RecordReader>(f.path);
    calendarReader->warmUp();
    Sqlite3Executor& exec = *f.exec;
    MemoryPreferenceStore prefs;
    auto registry = std::make_shared<const MetaRegistry>(MetaRepo(exec).loadRegistry());
    EntityRepo entityRepo(exec, registry, prefs);
    PresetDbRepo presetRepo(exec);
    SharedPrefsUiStateRepo uiState(prefs, f.path);

    bench::StallMeter meter;
    bench::LongestStall toCalendar, toTable, firstCalendar;
    double toCalendarCpu = 0, toTableCpu = 0;
    int rowReadsStarted = 0, rowGenerations = 0, browserStatements = 0;
    double rawMs = 0;
    int weekEvents = 0;
    for (auto _ : state) {
        auto controller = std::make_unique<EntityBrowserController>(EntityBrowserController::Dependencies{
            BrowserRecordStore(entityRepo), TableViewChoices(presetRepo, uiState), registry,
            BrowserReads(browserReader, entityRepo), QStringLiteral("booking"),
            std::make_shared<const EntityBrowserMessages>(),
            [](const QString& text) { std::fprintf(stderr, "browser message: %s\n", qPrintable(text)); }});
        EntityBrowserPage::Options options;
        options.calendarPane = EntityCalendarPane::factory(prefs);
        options.calendarReads = [&] { return std::make_shared<CalendarViewReads>(calendarReader, exec); };
        options.calendarStateScope = f.path;
        QWidget window;
        window.resize(1280, 800);
        auto* page = new EntityBrowserPage(*controller, registry, options, &window);
        page->resize(window.size());
        window.show();

        const auto rowsShown = [&] {
            return page->centerMode() == CenterViewMode::grid && page->grid() &&
                   page->grid()->recordModel()->rowCount() == bench::CalendarFixture::kRows &&
                   !page->grid()->showsProgress();
        };
        QElapsedTimer wait;
        wait.start();
        while (!rowsShown()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (wait.elapsed() > 120'000) throw std::runtime_error("the page never showed the rows");
        }
        const auto calendarShown = [&] {
            auto* pane = dynamic_cast<EntityCalendarPane*>(page->calendarPane());
            if (!pane || page->centerMode() != CenterViewMode::calendar) return false;
            const CalendarViewController& calendar = pane->view()->controller();
            return !calendar.loading() && calendar.data() && pane->view()->child() &&
                   calendar.state().mode == CalendarDisplayMode::Week;
        };
        const auto choose = [&](CenterViewMode mode) { page->centerToggle()->segment(mode)->click(); };

        BrowserRowReads reads(*controller);
        const int statementsBefore = statements->load();
        for (int i = 0; i < kBrowserCalendarSwitches; ++i) {
            double cpu = bench::threadCpuMs();
            browserCalendarStep(meter, [&] { choose(CenterViewMode::calendar); }, calendarShown);
            toCalendarCpu = std::max(toCalendarCpu, bench::threadCpuMs() - cpu);
            (i == 0 ? firstCalendar : toCalendar).note(meter);
            cpu = bench::threadCpuMs();
            browserCalendarStep(meter, [&] { choose(CenterViewMode::grid); }, rowsShown);
            toTableCpu = std::max(toTableCpu, bench::threadCpuMs() - cpu);
            toTable.note(meter);
        }
        rowReadsStarted = std::max(rowReadsStarted, reads.started());
        rowGenerations = std::max(rowGenerations, reads.generations());
        browserStatements = std::max(browserStatements, statements->load() - statementsBefore);

        auto* pane = dynamic_cast<EntityCalendarPane*>(page->calendarPane());
        const CalendarViewController& calendar = pane->view()->controller();
        weekEvents = int(calendar.data()->read.events.size());
        const CalendarTimeRange load = calendar.period().load;
        rawMs = rawCalendarRangeMs(f, CalendarRange{load.start, load.end});

        delete page;
        controller->dispose();
        QCoreApplication::processEvents();
    }
    browserReader->closeNow();
    calendarReader->closeNow();
    QCoreApplication::processEvents();

    state.counters["week_events"] = weekEvents;
    state.counters["to_calendar_cpu_ms"] = toCalendarCpu;
    state.counters["to_table_cpu_ms"] = toTableCpu;
    state.counters["raw_week_read_ms"] = rawMs;
    state.counters["to_calendar_to_raw"] = rawMs > 0 ? toCalendarCpu / rawMs : 0;
    // Both must stay 0: no switch reads the table's rows again.
    state.counters["row_reads"] = rowReadsStarted + rowGenerations;
    state.counters["browser_statements"] = browserStatements;
    if (rowReadsStarted + rowGenerations + browserStatements > 0)
        state.SkipWithError("a switch read the table's rows again");
    firstCalendar.report(state, "first_calendar_stall", bench::kUiStallTargetMs);
    toCalendar.report(state, "calendar_stall", bench::kUiStallTargetMs);
    toTable.report(state, "table_stall", bench::kUiStallTargetMs);
}

}  // namespace

BENCHMARK(BM_BrowserCalendarSwitch)->Unit(benchmark::kMillisecond)->Iterations(2);
