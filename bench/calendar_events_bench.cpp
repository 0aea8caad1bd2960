// Calendar event loading over an encrypted 1M-row source spread over ten
// years, beside raw SQLCipher running the same range query and reading the
// same columns in the same run: a week, a month grid (six weeks) and a year
// without card texts. The source's card shows a lookup and a dotted path.
// The plain load that reads every row with a start and decides each in
// memory is timed once beside them for comparison (whole_table_ms).
#include "bench_support.h"

#include "application/calendar/calendar_event_repo.h"
#include "application/calendar/calendar_repo.h"
#include "core/utils/date_helpers.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>

namespace {

constexpr int kRows = 1'000'000;
constexpr int kDays = 3652;

FieldMeta field(const char* name, FieldType type = FieldType::Text) {
    FieldMeta f;
    f.name = QLatin1String(name);
    f.label = f.name;
    f.type = type;
    return f;
}

EntityMeta entity(const char* key, QList<FieldMeta> fields, QList<LookupFieldMeta> lookups = {}) {
    EntityMeta e;
    e.entityKey = QLatin1String(key);
    e.tableName = e.entityKey;
    e.fields = {field("id", FieldType::Int)};
    e.fields.append(fields);
    e.lookups = std::move(lookups);
    return e;
}

MetaRegistry registry() {
    MetaRegistry r;
    r.insert("region", entity("region", {field("title")}));
    r.insert("client", entity("client", {field("name"), field("region", FieldType::Int)},
                              {LookupFieldMeta{"region", "region", "title", std::nullopt, false}}));
    r.insert("booking", entity("booking",
                               {field("title"), field("starts_at", FieldType::Datetime),
                                field("ends_at", FieldType::Datetime), field("client", FieldType::Int)},
                               {LookupFieldMeta{"client", "client", "name", std::nullopt, false}}));
    return r;
}

CalendarViewMeta view() {
    CalendarSourceMeta source;
    source.id = 1;
    source.entityKey = "booking";
    source.startField = "starts_at";
    source.endField = QString("ends_at");
    source.titleTemplate = "{{title}}";
    source.cardJson = R"({"title_fields":["title"],"subtitle_fields":["client"],"badge_fields":["client.region"]})";
    CalendarViewMeta v;
    v.id = 1;
    v.name = "Bookings";
    v.sources = {source};
    return v;
}

struct Fixture {
    bench::ScratchDir dir;
    std::shared_ptr<SqliteDb> db;
    std::unique_ptr<Sqlite3Executor> exec;
    MetaRegistry meta = registry();

    Fixture() {
        db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("calendar.bq")));
        exec = std::make_unique<Sqlite3Executor>(*db);
        sqlite3* handle = db->connection()->handle();
        bench::rawExec(handle,
                       "BEGIN;"
                       "CREATE TABLE region (id INTEGER PRIMARY KEY, title TEXT);"
                       "CREATE TABLE client (id INTEGER PRIMARY KEY, name TEXT, region INTEGER);"
                       "CREATE TABLE booking (id INTEGER PRIMARY KEY, title TEXT, starts_at TEXT, "
                       "ends_at TEXT, client INTEGER);"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                       "INSERT INTO region SELECT i, 'Region ' || i FROM n;"
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                       "INSERT INTO client SELECT i, 'Client ' || i, 1 + i % 50 FROM n;");
        // Starts spread evenly over ten years from 2020, lasting 30 to 150
        // minutes, in the stored date-time form.
        const std::string minute = "CAST(i * " + std::to_string(kDays * 1440.0 / kRows) + " AS INTEGER)";
        const std::string fill = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                 std::to_string(kRows) +
                                 ") INSERT INTO booking SELECT i, 'Booking ' || i, "
                                 "strftime('%Y-%m-%dT%H:%M:00', '2020-01-01', '+' || " +
                                 minute +
                                 " || ' minutes'), "
                                 "strftime('%Y-%m-%dT%H:%M:00', '2020-01-01', '+' || (" +
                                 minute + " + 30 + (i % 5) * 30) || ' minutes'), 1 + (i * 7919) % 20000 FROM n;";
        bench::rawExec(handle, fill.c_str());
        bench::rawExec(handle, "COMMIT;");
        CalendarRepo(*exec).ensureEventIndexes(view(), meta);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The raw way: the same statement, prepared once, bound to the range and
// stepped through all its rows, every column read.
qint64 rawRange(sqlite3* db, const CalendarEventRepo::SourceQuery& query) {
    sqlite3_stmt* stmt = nullptr;
    const QByteArray sql = query.sql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    int index = 1;
    for (const SqlValue& value : query.args) {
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
    const qint64 sum = bench::stepAllRows(stmt);
    sqlite3_finalize(stmt);
    return sum;
}

// Arg: days in the range (7 week, 42 month grid, 365 year without texts).
void BM_CalendarEventsOfRange(benchmark::State& state) {
    Fixture& f = fixture();
    const int days = static_cast<int>(state.range(0));
    const bool texts = days < 365;
    const CalendarRange range{*DateTimeValue::local(2025, 3, 3), *DateTimeValue::local(2025, 3, 3 + days)};
    const CalendarViewMeta v = view();
    CalendarEventRepo repo(*f.exec, f.meta);
    const EntityMeta& booking = f.meta["booking"];
    const auto query = repo.sourceQuery(booking, v.sources[0], std::nullopt, range);
    sqlite3* handle = f.db->connection()->handle();
    qsizetype events = 0;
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
            [&] { benchmark::DoNotOptimize(rawRange(handle, *query)); });
    }
    timer.report(texts ? 3.0 : 2.0);
    state.counters["events"] = static_cast<double>(events);
    // The whole-table read, once, beside the figures above.
    const auto start = std::chrono::steady_clock::now();
    CalendarEventRepo::LoadOptions plain{texts, false};
    benchmark::DoNotOptimize(repo.loadEvents(QString("en"), range, v, plain).events.size());
    state.counters["whole_table_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

BENCHMARK(BM_CalendarEventsOfRange)->Arg(7)->Arg(42)->Arg(365)->Unit(benchmark::kMillisecond)->Iterations(5);
