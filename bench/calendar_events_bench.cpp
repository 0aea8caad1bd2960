// Calendar event loading over an encrypted 1M-row source spread over ten
// years, beside raw SQLCipher doing the same work in the same run: a week, a
// month grid (six weeks) and a year without card texts. The source's card
// shows a lookup and a dotted path. The plain load that reads every row with
// a start and decides each in memory is timed once beside them for
// comparison (whole_table_ms).
//
// The raw side runs the same statements (the largest span from start to end,
// the range query, and for the cards the same chunked key lists over the
// looked-up table for each of the two paths), reads every column, turns the
// two date texts into local times and moments, keeps the rows that overlap
// the range and builds the same events with the same texts, sorted by start
// and title. It is the work the load cannot leave out, written straight
// against the SQLite API: what the figures measure is the load's own cost on
// top of it.
#include "bench_support.h"
#include "calendar_fixture.h"

#include "application/calendar/calendar_event_repo.h"
#include "application/records/temporal_overlap_window.h"
#include "core/utils/local_zone_hold.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace {

using bench::CalendarFixture;

sqlite3_stmt* calendarRawPrepare(sqlite3* db, const QString& sql) {
    sqlite3_stmt* stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    return stmt;
}

void calendarRawBind(sqlite3_stmt* stmt, const SqlArgs& args) {
    int index = 1;
    for (const SqlValue& value : args) {
        if (value.isInteger())
            sqlite3_bind_int64(stmt, index, *value.asInteger());
        else if (value.isReal())
            sqlite3_bind_double(stmt, index, *value.asReal());
        else if (value.isText()) {
            const QByteArray text = value.asText()->toUtf8();
            sqlite3_bind_text(stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        } else
            sqlite3_bind_null(stmt, index);
        ++index;
    }
}

int calendarRawColumn(sqlite3_stmt* stmt, const char* name) {
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
        if (qstrcmp(sqlite3_column_name(stmt, c), name) == 0) return c;
    return -1;
}

QString calendarRawText(sqlite3_stmt* stmt, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                             sqlite3_column_bytes(stmt, column));
}

// A stored "YYYY-MM-DDTHH:MM:SS" as the local time it names.
std::optional<DateTimeValue> calendarRawDate(sqlite3_stmt* stmt, int column) {
    const auto* c = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!c || sqlite3_column_bytes(stmt, column) != 19) return std::nullopt;
    const auto n = [c](int at, int count) {
        int v = 0;
        for (int i = at; i < at + count; ++i) v = v * 10 + (c[i] - '0');
        return v;
    };
    return DateTimeValue::local(n(0, 4), n(5, 2), n(8, 2), n(11, 2), n(14, 2), n(17, 2));
}

// The chunked key-list statements of one looked-up column, as the load
// writes them, each prepared once and kept (as our executor keeps its
// statements).
class CalendarRawLookup {
public:
    CalendarRawLookup(sqlite3* db, QString column) : m_db(db), m_column(std::move(column)) {}
    ~CalendarRawLookup() {
        for (auto& [count, stmt] : m_statements) sqlite3_finalize(stmt);
    }
    CalendarRawLookup(const CalendarRawLookup&) = delete;
    CalendarRawLookup& operator=(const CalendarRawLookup&) = delete;

    // Calls `take(key, stmt)` for each found key.
    template <typename Take>
    void read(const std::vector<qint64>& keys, Take take) {
        constexpr size_t chunk = 500;
        for (size_t from = 0; from < keys.size(); from += chunk) {
            const size_t count = std::min(chunk, keys.size() - from);
            sqlite3_stmt*& stmt = m_statements[count];
            if (!stmt) {
                QString list;
                for (size_t i = 0; i < count; ++i) list += i == 0 ? QStringLiteral("(?)") : QStringLiteral(", (?)");
                stmt = calendarRawPrepare(
                    m_db, QStringLiteral("WITH k(id) AS (VALUES %1) SELECT k.id AS k, t.\"%2\" AS v FROM k JOIN "
                                         "\"client\" t ON t.\"id\" = k.id")
                              .arg(list, m_column));
            }
            for (size_t i = 0; i < count; ++i) sqlite3_bind_int64(stmt, int(i) + 1, keys[from + i]);
            while (sqlite3_step(stmt) == SQLITE_ROW) take(sqlite3_column_int64(stmt, 0), stmt);
            sqlite3_reset(stmt);
        }
    }

private:
    sqlite3* m_db;
    QString m_column;
    std::map<size_t, sqlite3_stmt*> m_statements;
};

struct CalendarRawLoader {
    sqlite3* db;
    CalendarEventRepo::SourceQuery rangeQuery;
    TemporalOverlapWindow::Where spanQuery;
    CalendarRange range;
    bool texts;
    CalendarRawLookup names{db, QStringLiteral("name")};
    CalendarRawLookup regions{db, QStringLiteral("region")};

    std::vector<CalendarEventProjection> load() {
        const LocalZoneHold zoneHold;
        sqlite3_stmt* span = calendarRawPrepare(db, spanQuery.sql);
        calendarRawBind(span, spanQuery.args);
        double largestSpan = 0;
        if (sqlite3_step(span) == SQLITE_ROW) largestSpan = sqlite3_column_double(span, 0);
        sqlite3_finalize(span);
        benchmark::DoNotOptimize(largestSpan);

        sqlite3_stmt* stmt = calendarRawPrepare(db, rangeQuery.sql);
        calendarRawBind(stmt, rangeQuery.args);
        const int idColumn = calendarRawColumn(stmt, "id");
        const int startColumn = calendarRawColumn(stmt, "starts_at");
        const int endColumn = calendarRawColumn(stmt, "ends_at");
        const int titleColumn = calendarRawColumn(stmt, "title");
        const int clientColumn = calendarRawColumn(stmt, "client");
        const qint64 from = range.start.microsecondsSinceEpoch();
        const qint64 to = range.end.microsecondsSinceEpoch();
        const QString entityKey = QStringLiteral("booking");
        std::vector<CalendarEventProjection> events;
        std::vector<qint64> clients;
        std::vector<qint64> starts;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const std::optional<DateTimeValue> start = calendarRawDate(stmt, startColumn);
            const std::optional<DateTimeValue> end = calendarRawDate(stmt, endColumn);
            if (!start || !end) continue;
            const qint64 startMicros = start->microsecondsSinceEpoch();
            if (startMicros >= to || end->microsecondsSinceEpoch() <= from) continue;
            CalendarEventProjection& e = events.emplace_back();
            e.entityKey = entityKey;
            e.recordId = sqlite3_column_int64(stmt, idColumn);
            e.start = *start;
            e.end = *end;
            starts.push_back(startMicros);
            if (texts) {
                e.title = calendarRawText(stmt, titleColumn);
                clients.push_back(sqlite3_column_int64(stmt, clientColumn));
            }
        }
        sqlite3_finalize(stmt);

        if (texts) {
            std::vector<qint64> keys;
            std::unordered_map<qint64, std::pair<QString, QString>> cards;
            for (const qint64 client : clients)
                if (cards.try_emplace(client).second) keys.push_back(client);
            names.read(keys, [&](qint64 key, sqlite3_stmt* s) { cards[key].first = calendarRawText(s, 1); });
            regions.read(keys, [&](qint64 key, sqlite3_stmt* s) {
                cards[key].second = QString::number(sqlite3_column_int64(s, 1));
            });
            const QString titleLabel = QStringLiteral("title");
            const QString clientLabel = QStringLiteral("client");
            const QString regionLabel = QStringLiteral("client.region");
            for (size_t i = 0; i < events.size(); ++i) {
                CalendarEventProjection& e = events[i];
                const auto& [name, region] = cards[clients[i]];
                e.compactTitle = e.title;
                e.subtitle = name;
                e.badges.append(region);
                e.displayLines = {
                    {titleLabel, e.title, false}, {clientLabel, name, false}, {regionLabel, region, false}};
            }
        }
        std::vector<size_t> order(events.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return starts[a] != starts[b] ? starts[a] < starts[b] : events[a].title < events[b].title;
        });
        if (std::is_sorted(order.begin(), order.end())) return events;
        std::vector<CalendarEventProjection> sorted;
        sorted.reserve(events.size());
        for (const size_t i : order) sorted.push_back(std::move(events[i]));
        return sorted;
    }
};

// Arg: days in the range (7 week, 42 month grid, 365 year without texts).
void BM_CalendarEventsOfRange(benchmark::State& state) {
    CalendarFixture& f = CalendarFixture::get();
    const int days = static_cast<int>(state.range(0));
    const bool texts = days < 365;
    const CalendarRange range{*DateTimeValue::local(2025, 3, 3), *DateTimeValue::local(2025, 3, 3 + days)};
    const CalendarViewMeta v = f.view;
    CalendarEventRepo repo(*f.exec, f.meta);
    const EntityMeta& booking = f.meta["booking"];
    sqlite3* handle = f.db->connection()->handle();
    CalendarRawLoader raw{handle, *repo.sourceQuery(booking, v.sources[0], std::nullopt, range, texts),
                          CalendarEventRepo::windowOf(booking, v.sources[0]).largestEndSpanQuery(), range, texts};
    // Both sides give the same events.
    {
        const QList<CalendarEventProjection> ours =
            repo.loadEvents(QString("en"), range, v, CalendarEventRepo::LoadOptions{texts, true}).events;
        const std::vector<CalendarEventProjection> theirs = raw.load();
        if (ours.isEmpty() || !std::equal(ours.begin(), ours.end(), theirs.begin(), theirs.end()))
            throw std::runtime_error("the raw load gives other events");
    }
    qsizetype events = 0;
    size_t rawEvents = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                const CalendarEventLoadResult result =
                    repo.loadEvents(QString("en"), range, v, CalendarEventRepo::LoadOptions{texts, true});
                events = result.events.size();
                if (events == 0) throw std::runtime_error("no events");
                benchmark::DoNotOptimize(events);
            },
            [&] { rawEvents = raw.load().size(); });
    }
    if (rawEvents != size_t(events)) throw std::runtime_error("the raw load found other events");
    timer.report(texts ? 3.0 : 2.0);
    state.counters["events"] = static_cast<double>(events);
    state.counters["ours_us_per_event"] = state.counters["ours_ms"] * 1000 / double(events);
    state.counters["raw_us_per_event"] = state.counters["raw_ms"] * 1000 / double(events);
    // The whole-table read, once, beside the figures above.
    const auto start = std::chrono::steady_clock::now();
    CalendarEventRepo::LoadOptions plain{texts, false};
    benchmark::DoNotOptimize(repo.loadEvents(QString("en"), range, v, plain).events.size());
    state.counters["whole_table_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

BENCHMARK(BM_CalendarEventsOfRange)->Arg(7)->Arg(42)->Arg(365)->Unit(benchmark::kMillisecond)->Iterations(5);
