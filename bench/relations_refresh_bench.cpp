// The whole-database refresh over `orders` (100k or 1M records, each with a
// customer of 10k) beside raw SQLCipher doing the same work: auto-fill of
// end_date (one year less a day after start_date) and customer_city (the
// customer's city), a field-change action on qty setting total by key, and
// two form buttons (update actions the refresh leaves alone).
//
// The 1M cases run only with BRELLOQUIN_BENCH_1M=1 in the environment
// (building the fixture alone takes a while).
#include "application/meta/database_relations_maintenance_service.h"
#include "application/meta/relations_refresh_pass.h"
#include "bench_support.h"
#include "core/prefs/memory_preference_store.h"
#include "core/utils/fnv64.h"
#include "core/utils/real_text.h"
#include "data/db/db_content_hasher.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QElapsedTimer>
#include <QTimer>

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// The same number stands as the literal 10000 in the SQL that fills customers. Orders take
// customer 1 + i % 10000, which stays within 1 to 10000, so each order finds its customer;
// RawPass::run() also uses it as the highest customer rowid.
constexpr int kCustomers = 10'000;

// The expected code differs by call: SQLITE_OK after a prepare, SQLITE_ROW after a read that has
// to find its row, SQLITE_DONE after a write.
void check(sqlite3* db, int rc, int expected) {
    if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
    return stmt;
}

// ru_maxrss is in KiB on Linux, hence the division to MiB. It is the peak of the whole process and
// does not fall again, so a later case also shows the memory of the earlier ones.
double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Called before the Fixture is built. On true the case is already marked as skipped with an error,
// and the caller has to return without entering the loop.
bool skipLarge(benchmark::State& state, int orders) {
    if (orders <= 100'000 || qEnvironmentVariableIntValue("BRELLOQUIN_BENCH_1M") == 1) return false;
    state.SkipWithError("1M cases run with BRELLOQUIN_BENCH_1M=1");
    return true;
}

// The database: customers, orders and their metadata; orders are stale
// (end_date, customer_city and total empty) until refreshed.
class Fixture {
public:
    explicit Fixture(int orders) : m_orders(orders) {
        m_db = SqliteDb::openEncrypted(m_dir.emptyFile(QStringLiteral("refresh.bq")));
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        sqlite3* db = handle();
        MetaRepo(*m_exec).ensureSchema();
        MetaRepo(*m_exec).ensureAppMeta();
        SyncLogStore(*m_exec).ensureSchema();
        bench::rawExec(db, "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, city TEXT)");
        bench::rawExec(db,
                       "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER, start_date TEXT, "
                       "end_date TEXT, customer_city TEXT, qty INTEGER, total INTEGER)");
        bench::rawExec(db, "BEGIN");
        bench::rawExec(db,
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
                       "INSERT INTO customers SELECT i, 'customer ' || i, 'city ' || (i % 97) FROM n");
        // The columns follow from i. Order 1 gets customer 2, start date 2023-01-02 and qty 1, so
        // a refresh must reach end date 2024-01-01, city 'city 2' and total 3. The 700 start dates
        // run to 2024-11-30 and so include the leap day 2024-02-29.
        const QByteArray orderSql =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QByteArray::number(orders) +
            ") INSERT INTO orders(id, customer, start_date, qty) SELECT i, 1 + i % " + QByteArray::number(kCustomers) +
            ", date('2023-01-01', '+' || (i % 700) || ' days'), i % 20 FROM n";
        bench::rawExec(db, orderSql.constData());
        // The formulas here are repeated by hand in rawSetBased() and RawPass: end date from
        // start_date, city through customer, total as qty * 3. A change in one has to be made in
        // all three, or the benchmarks' counts of updated records no longer match.
        bench::rawExec(
            db,
            "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field) VALUES "
            "('customers', 'customers', 'Customers', 'id', 'name'), ('orders', 'orders', 'Orders', 'id', 'id');"
            "INSERT INTO meta_field(entity_key, name, label, type, sort_order) VALUES "
            "('customers', 'id', 'Id', 'int', 0), ('customers', 'name', 'Name', 'text', 1), "
            "('customers', 'city', 'City', 'text', 2), ('orders', 'id', 'Id', 'int', 0), "
            "('orders', 'customer', 'Customer', 'int', 1), ('orders', 'start_date', 'Start', 'date', 2), "
            "('orders', 'end_date', 'End', 'date', 3), ('orders', 'customer_city', 'City', 'text', 4), "
            "('orders', 'qty', 'Qty', 'int', 5), ('orders', 'total', 'Total', 'int', 6);"
            "INSERT INTO meta_lookup(entity_key, field_name, lookup_entity, label_field) "
            "VALUES ('orders', 'customer', 'customers', 'name');"
            "INSERT INTO meta_autofill(entity_key, target_field, trigger_field, kind, only_if_empty, lookup_entity, "
            "lookup_field, source_field) VALUES "
            "('orders', 'end_date', 'start_date', 'datePlusYearMinusDay', 0, NULL, NULL, 'start_date'), "
            "('orders', 'customer_city', 'customer', 'fromLookup', 0, 'customers', 'city', NULL);"
            "INSERT INTO meta_action(entity_key, action_id, event, field_name, actions_json, sort_order) VALUES "
            "('orders', 'totals', 'field_change', 'qty', "
            "'[{\"type\":\"sql\",\"sql\":\"UPDATE \\\"orders\\\" SET \\\"total\\\" = :qty * 3 WHERE \\\"id\\\" = "
            ":_id\"}]', 0), "
            "('orders', 'close', 'update', NULL, "
            "'[{\"type\":\"sql\",\"sql\":\"UPDATE \\\"orders\\\" SET \\\"qty\\\" = 0 WHERE \\\"id\\\" = :_id\"}]', 1), "
            "('orders', 'archive', 'update', NULL, "
            "'[{\"type\":\"sql\",\"sql\":\"UPDATE \\\"orders\\\" SET \\\"total\\\" = NULL WHERE \\\"id\\\" = "
            ":_id\"}]', 2);"
            "INSERT INTO meta_form_action(entity_key, action_id, label, sort_order) VALUES "
            "('orders', 'close', 'Close', 0), ('orders', 'archive', 'Archive', 1);");
        bench::rawExec(db, "COMMIT");
    }

    // One connection serves our pass and the raw side, so each has to end its transaction before
    // the other begins.
    sqlite3* handle() const { return m_db->connection()->handle(); }
    Sqlite3Executor& exec() { return *m_exec; }
    int orders() const { return m_orders; }

    // Empties the log too, so the log rows of one run do not pile up in the next, and app_meta, so
    // nothing recorded there carries over.
    void makeStale() {
        bench::rawExec(handle(),
                       "UPDATE orders SET end_date = NULL, customer_city = NULL, total = NULL; "
                       "DELETE FROM sync_log; DELETE FROM app_meta");
    }
    // The state a refresh reaches, written set-based.
    void makeInStep() {
        makeStale();
        rawSetBased(false);
    }

    // The same recomputation in three set-based statements, and the log
    // entries with INSERT ... SELECT when `log` is set.
    void rawSetBased(bool log) {
        sqlite3* db = handle();
        bench::rawExec(db, "BEGIN");
        // The date modifiers apply from left to right, first the year and then the day: 2024-02-29
        // becomes 2025-03-01 and then 2025-02-28.
        bench::rawExec(db,
                       "UPDATE orders SET end_date = date(start_date, '+1 year', '-1 day'), "
                       "customer_city = (SELECT city FROM customers c WHERE c.id = orders.customer), "
                       "total = qty * 3");
        // Runs after the UPDATE and in the same transaction, because it reads the new end_date and
        // customer_city out of orders.
        if (log)
            bench::rawExec(db,
                           "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts, "
                           "sent) SELECT 'orders', id, 'upsert', json_object('end_date', end_date, "
                           "'customer_city', customer_city), '[\"end_date\",\"customer_city\"]', "
                           "strftime('%Y-%m-%dT%H:%M:%fZ'), 0 FROM orders");
        bench::rawExec(db, "COMMIT");
    }

private:
    bench::ScratchDir m_dir;
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_exec;
    int m_orders;
};

// One pass of ours inside one transaction.
RefreshPassResult ourPass(Fixture& fixture) {
    MemoryPreferenceStore prefs;
    RelationsRefreshProgress progress;
    fixture.exec().rawUpdate(QStringLiteral("BEGIN"));
    RelationsRefreshPass pass(fixture.exec(), prefs, progress);
    // With no deadline one advance() call does the whole pass, so no event loop is needed and
    // COMMIT can follow directly.
    pass.advance(QDeadlineTimer(QDeadlineTimer::Forever));
    fixture.exec().rawUpdate(QStringLiteral("COMMIT"));
    return pass.result();
}

// The raw loop of a pass: the same statements in one transaction, a
// savepoint per group of records of the same size as the pass's groups, the
// log's timestamps from the repository's helper as the pass takes them.
class RawPass {
public:
    // Compiles the ten statements once for the object's life. The destructor finalizes them, so a
    // RawPass has to be destroyed before the Fixture whose connection it uses; the benchmarks
    // ensure this by declaring it after the fixture.
    explicit RawPass(sqlite3* db) : m_db(db) {
        m_keys[0] =
            prepare(db, "SELECT rowid, id FROM customers WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT 512");
        m_keys[1] = prepare(db, "SELECT rowid, id FROM orders WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT 512");
        m_read[0] = prepare(db, "SELECT id, name, city FROM customers WHERE id = ?");
        m_read[1] = prepare(db,
                            "SELECT id, customer, start_date, end_date, customer_city, qty, total FROM orders "
                            "WHERE id = ?");
        m_lookup = prepare(db, "SELECT city FROM customers WHERE id = ?");
        m_update = prepare(db, "UPDATE orders SET end_date = ?, customer_city = ? WHERE id = ?");
        m_log = prepare(db,
                        "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, ts, sent) "
                        "VALUES('orders', ?, 'upsert', ?, '[\"end_date\",\"customer_city\"]', ?, 0)");
        m_step = prepare(db, "UPDATE orders SET total = ? * 3 WHERE id = ?");
        m_savepoint = prepare(db, "SAVEPOINT bq_tx");
        m_release = prepare(db, "RELEASE bq_tx");
    }
    ~RawPass() {
        for (sqlite3_stmt* s :
             {m_keys[0], m_keys[1], m_read[0], m_read[1], m_lookup, m_update, m_log, m_step, m_savepoint, m_release})
            sqlite3_finalize(s);
    }

    // Pages through each table by rowid: a page takes up to 512 keys above last, and last then
    // moves to the final one, until a page comes back empty. 100,000 orders take 196 pages with
    // rows and one empty. Returns the number of orders whose end date or city changed; customers
    // add 0.
    qint64 run() {
        qint64 updated = 0;
        bench::rawExec(m_db, "BEGIN");
        for (int table = 0; table < 2; ++table) {
            // An upper bound fixed before the first page. An INTEGER PRIMARY KEY is the rowid, so
            // customers end at 10000.
            const qint64 max = table == 0 ? kCustomers : maxRowid();
            qint64 last = std::numeric_limits<qint64>::min();
            std::vector<qint64> ids;
            while (true) {
                ids.clear();
                sqlite3_bind_int64(m_keys[table], 1, last);
                sqlite3_bind_int64(m_keys[table], 2, max);
                // The page is read whole and the statement reset before a record is written, so
                // this read cursor is not open on orders while they are being updated.
                while (sqlite3_step(m_keys[table]) == SQLITE_ROW) {
                    last = sqlite3_column_int64(m_keys[table], 0);
                    ids.push_back(sqlite3_column_int64(m_keys[table], 1));
                }
                sqlite3_reset(m_keys[table]);
                if (ids.empty()) break;
                for (size_t group = 0; group < ids.size(); group += RelationsRefreshPass::kRecordGroup) {
                    const size_t end = std::min(ids.size(), group + RelationsRefreshPass::kRecordGroup);
                    step(m_savepoint);
                    for (size_t i = group; i < end; ++i) updated += record(table, ids[i]);
                    step(m_release);
                }
            }
        }
        bench::rawExec(m_db, "COMMIT");
        return updated;
    }

private:
    qint64 maxRowid() {
        sqlite3_stmt* s = prepare(m_db, "SELECT max(rowid) FROM orders");
        sqlite3_step(s);
        const qint64 max = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return max;
    }

    // Returns a copy, because SQLite's pointer is no longer valid after the reset. NULL gives a
    // null QString, which compares equal to an empty one, so an empty result over a NULL column
    // counts as no change.
    static QString text(sqlite3_stmt* s, int col) {
        if (sqlite3_column_type(s, col) == SQLITE_NULL) return {};
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)),
                                 sqlite3_column_bytes(s, col));
    }

    // Handles one record: recompute, compare, write and log on a difference, then the qty step.
    // Returns 1 for a changed end date or city; the total is written but not counted, which lets
    // an in-step run report 0.
    int record(int table, qint64 id) {
        sqlite3_stmt* read = m_read[table];
        sqlite3_bind_int64(read, 1, id);
        check(m_db, sqlite3_step(read), SQLITE_ROW);
        int updated = 0;
        if (table == 1) {
            // The record as values, as the repository reads it.
            const qint64 customer = sqlite3_column_int64(read, 1);
            const QString start = text(read, 2);
            const QString end = text(read, 3);
            const QString city = text(read, 4);
            const bool hasQty = sqlite3_column_type(read, 5) != SQLITE_NULL;
            const qint64 qty = sqlite3_column_int64(read, 5);
            sqlite3_reset(read);

            const QDate date = QDate::fromString(start, Qt::ISODate);
            // Counts from the first of the month so that no invalid date arises in between:
            // 2024-02-29 gives 2025-02-01 plus 27 days, 2025-02-28; 2024-03-01 gives 2025-03-01
            // minus one day, also 2025-02-28. Both agree with SQLite's date() in rawSetBased().
            const QDate shifted = QDate(date.year() + 1, date.month(), 1).addDays(date.day() - 2);
            const QString newEnd = shifted.toString(Qt::ISODate);
            sqlite3_bind_int64(m_lookup, 1, customer);
            QString newCity;
            if (sqlite3_step(m_lookup) == SQLITE_ROW) newCity = text(m_lookup, 0);
            sqlite3_reset(m_lookup);
            // A record already in step skips both the UPDATE and the log row, so a second run over
            // the same data returns 0.
            if (newEnd != end || newCity != city) {
                const QByteArray e = newEnd.toUtf8();
                const QByteArray c = newCity.toUtf8();
                sqlite3_bind_text(m_update, 1, e.constData(), static_cast<int>(e.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(m_update, 2, c.constData(), static_cast<int>(c.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int64(m_update, 3, id);
                step(m_update);
                // The values need no JSON escaping: they are a date and a 'city N' text from the
                // fixture.
                const QByteArray json = "{\"end_date\":\"" + e + "\",\"customer_city\":\"" + c + "\"}";
                const QByteArray key = QByteArray::number(id);
                const QByteArray ts = EntityRepo::syncNowUtcIso().toUtf8();
                sqlite3_bind_text(m_log, 1, key.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(m_log, 2, json.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(m_log, 3, ts.constData(), -1, SQLITE_TRANSIENT);
                step(m_log);
                updated = 1;
            }
            // Not tied to the comparison above: the total is written again for each order with a
            // qty, changed or not. qty was read before the reset, as a column cannot be read after
            // it.
            if (hasQty) {
                sqlite3_bind_int64(m_step, 1, qty);
                sqlite3_bind_int64(m_step, 2, id);
                step(m_step);
            }
        } else {
            // Customers have no auto-fill here; the texts are discarded, and reading them is the
            // work.
            for (int c = 0; c < 3; ++c) text(read, c);
            sqlite3_reset(read);
        }
        return updated;
    }

    void step(sqlite3_stmt* s) {
        check(m_db, sqlite3_step(s), SQLITE_DONE);
        sqlite3_reset(s);
    }

    sqlite3* m_db;
    sqlite3_stmt* m_keys[2];
    sqlite3_stmt* m_read[2];
    sqlite3_stmt* m_lookup;
    sqlite3_stmt* m_update;
    sqlite3_stmt* m_log;
    sqlite3_stmt* m_step;
    sqlite3_stmt* m_savepoint;
    sqlite3_stmt* m_release;
};

// The raw hash: the same SELECTs stepped, the same text fed to FNV-1a.
QString rawHash(sqlite3* db) {
    // Takes name=value; for each column and | after each row. The first customers row adds
    // city=city 1;id=1;name=customer 1;| after table:customers;. BM_RefreshHash demands the same
    // result from DbContentHasher, so changing a separator or an order here breaks that check.
    Fnv64 hash;
    std::vector<QString> tables;
    // The list is sorted by name because the hash depends on the order in which tables are fed.
    // Internal tables such as sqlite_sequence are left out.
    sqlite3_stmt* list = prepare(db,
                                 "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                                 "ORDER BY name");
    while (sqlite3_step(list) == SQLITE_ROW)
        tables.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 0))));
    sqlite3_finalize(list);
    for (const QString& table : tables) {
        hash.addString(QStringLiteral("table:") + table + QLatin1Char(';'));
        // Ordering by rowid fixes the row order, without which equal contents could hash
        // differently. It needs a table with a rowid.
        const QByteArray sql = "SELECT * FROM \"" + table.toUtf8() + "\" ORDER BY rowid";
        sqlite3_stmt* rows = prepare(db, sql.constData());
        const int count = sqlite3_column_count(rows);
        std::vector<QString> names;
        for (int c = 0; c < count; ++c) names.push_back(QString::fromUtf8(sqlite3_column_name(rows, c)));
        // Column positions sorted by name, so the order of columns in the table does not affect
        // the hash: customers, declared as id, name, city, is fed as city, id, name.
        std::vector<int> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return names[a] < names[b]; });
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (const int c : order) {
                hash.addString(names[c]);
                hash.addString(u"=");
                switch (sqlite3_column_type(rows, c)) {
                case SQLITE_INTEGER: {
                    const QByteArray n = QByteArray::number(sqlite3_column_int64(rows, c));
                    hash.addAscii(n.constData(), n.size());
                    break;
                }
                case SQLITE_FLOAT: hash.addString(shortestRealText(sqlite3_column_double(rows, c))); break;
                case SQLITE_TEXT:
                    // sqlite3_column_bytes16 counts bytes, and a UTF-16 unit has two: 'city 1' is
                    // 12 bytes and 6 units.
                    hash.addString(QStringView(static_cast<const char16_t*>(sqlite3_column_text16(rows, c)),
                                               sqlite3_column_bytes16(rows, c) / 2));
                    break;
                case SQLITE_NULL: hash.addString(u"null"); break;
                default: hash.addString(u"[]"); break;
                }
                hash.addString(u";");
            }
            hash.addString(u"|");
        }
        sqlite3_finalize(rows);
    }
    return hash.hex();
}

void BM_RefreshStalePassVsLoop(benchmark::State& state) {
    const int orders = static_cast<int>(state.range(0));
    if (skipLarge(state, orders)) return;
    Fixture fixture(orders);
    RawPass raw(fixture.handle());
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                // A stale pass has to update each order once, so the count must equal orders. This
                // needs the table made stale again before either side runs, which is the third
                // callback's work.
                if (ourPass(fixture).autoFillUpdates != orders) throw std::runtime_error("stale pass missed records");
            },
            [&] {
                if (raw.run() != orders) throw std::runtime_error("raw pass missed records");
            },
            [&] { fixture.makeStale(); });
    }
    timer.report(bench::kNoTarget);
    state.counters["peak_rss_mb"] = peakRssMb();
}

void BM_RefreshStalePassVsSet(benchmark::State& state) {
    const int orders = static_cast<int>(state.range(0));
    if (skipLarge(state, orders)) return;
    Fixture fixture(orders);
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        // The raw side is told to log as well, since the pass writes log rows for the orders it
        // fills.
        timer.run([&] { ourPass(fixture); }, [&] { fixture.rawSetBased(true); }, [&] { fixture.makeStale(); });
    }
    timer.report(bench::kNoTarget);
}

// A pass over records already in step beside the one set-based UPDATE that
// leaves them so, and (loop_ratio) beside the raw loop of the same
// statements: the pass still reads every record and runs its field-change
// step, one statement per record, which is its floor.
void BM_RefreshInStepPassVsSet(benchmark::State& state) {
    const int orders = static_cast<int>(state.range(0));
    if (skipLarge(state, orders)) return;
    Fixture fixture(orders);
    RawPass loop(fixture.handle());
    bench::RatioTimer timer(state);
    bench::RatioTimer loopTimer(state, "loop_");
    // Shared by both timers. The count must be 0, which also tests that the pass computes the same
    // dates and cities as the SQL of rawSetBased().
    const auto ours = [&] {
        if (ourPass(fixture).autoFillUpdates != 0) throw std::runtime_error("in-step pass updated records");
    };
    for (auto _ : state) {
        timer.run(
            ours, [&] { fixture.rawSetBased(false); }, [&] { fixture.makeInStep(); });
        loopTimer.run(
            ours,
            [&] {
                if (loop.run() != 0) throw std::runtime_error("raw in-step loop updated records");
            },
            [&] { fixture.makeInStep(); });
    }
    timer.report(bench::kNoTarget);
    loopTimer.report(bench::kNoTarget);
}

void BM_RefreshHash(benchmark::State& state) {
    const int orders = static_cast<int>(state.range(0));
    if (skipLarge(state, orders)) return;
    Fixture fixture(orders);
    fixture.makeInStep();
    std::optional<QString> ours;
    QString raw;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run([&] { ours = DbContentHasher::compute(fixture.exec().connection()); },
                  [&] { raw = rawHash(fixture.handle()); });
    }
    // An empty optional is unequal to any string, so a compute() that gives no value also ends
    // here. The texts compared are those of the last iteration.
    if (ours != raw) throw std::runtime_error("the hashes differ");
    timer.report(bench::kNoTarget);
}

// The whole run of a stale database (2 passes, 3 hashes) through the
// service's event-loop slices, beside its raw parts; the longest gap of a
// 5 ms timer on the same thread is the worst stall.
void BM_RefreshWholeRun(benchmark::State& state) {
    const int orders = static_cast<int>(state.range(0));
    if (skipLarge(state, orders)) return;
    Fixture fixture(orders);
    RawPass raw(fixture.handle());
    double maxGapMs = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                QElapsedTimer clock;
                QTimer ticker;
                ticker.setInterval(5);
                qint64 last = 0;
                // Each tick measures the time since the one before, so an idle loop already shows
                // about 5 ms, and a slice that blocks for 40 ms shows at least 40.
                QObject::connect(&ticker, &QTimer::timeout, [&] {
                    const qint64 now = clock.elapsed();
                    maxGapMs = std::max(maxGapMs, static_cast<double>(now - last));
                    last = now;
                });
                clock.start();
                ticker.start();
                DatabaseRelationsMaintenanceService service(fixture.exec());
                // waitFor() spins an event loop until the service ends, and that is what lets the
                // ticker fire between slices.
                const auto result = QCoro::waitFor(service.run());
                const qint64 now = clock.elapsed();
                // Adds the time from the last tick to the end, which no tick would report; a run
                // that blocked throughout shows its whole length here.
                maxGapMs = std::max(maxGapMs, static_cast<double>(now - last));
                if (result.passes != 2 || !result.converged) throw std::runtime_error("the run did not converge in 2");
            },
            [&] {
                // Mirrors the run of two passes: a hash before, between and after them. The second
                // run() finds no date or city to update but still reads every record and writes
                // every total.
                rawHash(fixture.handle());
                raw.run();
                rawHash(fixture.handle());
                raw.run();
                rawHash(fixture.handle());
            },
            [&] { fixture.makeStale(); });
    }
    timer.report(bench::kNoTarget);
    state.counters["max_gap_ms"] = maxGapMs;
    bench::holdTo(state, "max_gap_ms", bench::kUiStallTargetMs);
    state.counters["peak_rss_mb"] = peakRssMb();
}

}  // namespace

BENCHMARK(BM_RefreshStalePassVsLoop)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RefreshStalePassVsSet)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RefreshInStepPassVsSet)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RefreshHash)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RefreshWholeRun)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);
