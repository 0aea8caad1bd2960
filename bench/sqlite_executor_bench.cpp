// Sqlite3Executor beside raw prepared SQLCipher statements: inserting and
// reading 100k rows on the same encrypted connection.
#include "bench_support.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"

#include <sqlite3.h>

namespace {

constexpr int kRows = 100'000;

// Leaves the transaction to the caller: without a surrounding BEGIN and COMMIT, SQLite would
// commit each of the rows separately.
void insertRaw(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(n, r, s) VALUES(?, ?, ?)", -1, &stmt, nullptr);
    for (int i = 0; i < kRows; ++i) {
        const QByteArray text = QStringLiteral("row %1").arg(i).toUtf8();
        sqlite3_bind_int64(stmt, 1, i);
        sqlite3_bind_double(stmt, 2, i * 0.5);
        // SQLITE_TRANSIENT makes SQLite take its own copy, because the binding survives the reset
        // while the byte array dies at the end of each pass.
        sqlite3_bind_text(stmt, 3, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        // A stepped statement has to be reset before it accepts new bindings; the compiled form is
        // kept, so the SQL is parsed once for all rows.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

// The inserts leave out id, so SQLite assigns it: in the fresh table the row with n = 0 gets id 1,
// and n = 99,999 gets id 100,000.
void recreateTable(sqlite3* db) {
    bench::rawExec(db, "DROP TABLE IF EXISTS t; CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT);");
}

void BM_ExecutorInsert100k(benchmark::State& state) {
    bench::ScratchDir dir;
    auto db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("bench.bq")));
    sqlite3* raw = db->connection()->handle();
    Sqlite3Executor exec(*db);
    const QString insert = QStringLiteral("INSERT INTO t(n, r, s) VALUES(?, ?, ?)");
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                exec.rawUpdate(QStringLiteral("BEGIN;"));
                // Same values as insertRaw() binds: i = 3 gives 3, 1.5 and "row 3". Both sides
                // build the text inside the timed work.
                for (int i = 0; i < kRows; ++i) exec.rawInsert(insert, {i, i * 0.5, QStringLiteral("row %1").arg(i)});
                exec.rawUpdate(QStringLiteral("COMMIT;"));
            },
            [&] {
                bench::rawExec(raw, "BEGIN;");
                insertRaw(raw);
                // The commit is part of the raw side's work too, so both sides pay for writing the
                // transaction out.
                bench::rawExec(raw, "COMMIT;");
            },
            [&] { recreateTable(raw); });
    }
    timer.report(bench::kNoTarget);
}
BENCHMARK(BM_ExecutorInsert100k)->Unit(benchmark::kMillisecond)->Iterations(4);

// The table is filled once, before the timer exists, and both sides then read the same rows over
// one connection.
void BM_ExecutorRead100k(benchmark::State& state) {
    bench::ScratchDir dir;
    auto db = SqliteDb::openEncrypted(dir.emptyFile(QStringLiteral("bench.bq")));
    sqlite3* raw = db->connection()->handle();
    recreateTable(raw);
    bench::rawExec(raw, "BEGIN;");
    insertRaw(raw);
    bench::rawExec(raw, "COMMIT;");
    Sqlite3Executor exec(*db);
    bench::RatioTimer timer(state);
    // Results are freed outside the timed regions.
    SqlRows ours;
    std::vector<std::vector<SqlValue>> rows;
    for (auto _ : state) {
        timer.run(
            [&] {
                ours = exec.rawQuery(QStringLiteral("SELECT id, n, r, s FROM t"));
                // A short result would make the executor look faster than it is, so a wrong row
                // count ends the program.
                if (ours.size() != kRows) std::abort();
            },
            // The baseline reads the same values into the same kinds of objects.
            [&] {
                sqlite3_stmt* stmt = nullptr;
                sqlite3_prepare_v2(raw, "SELECT id, n, r, s FROM t", -1, &stmt, nullptr);
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    std::vector<SqlValue> row;
                    row.reserve(4);
                    row.emplace_back(static_cast<qint64>(sqlite3_column_int64(stmt, 0)));
                    row.emplace_back(static_cast<qint64>(sqlite3_column_int64(stmt, 1)));
                    row.emplace_back(sqlite3_column_double(stmt, 2));
                    // SQLite's text pointer is valid only until the next step, so the text is
                    // copied into a QString here.
                    row.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)),
                                                       sqlite3_column_bytes(stmt, 3)));
                    rows.push_back(std::move(row));
                }
                sqlite3_finalize(stmt);
                benchmark::DoNotOptimize(rows.data());
            },
            [&] {
                ours = {};
                // The raw side appends to this vector, so without emptying it a second pass would
                // end with 200,000 rows and pay for a larger reallocation.
                rows = {};
            });
    }
    timer.report(bench::kNoTarget);
}
BENCHMARK(BM_ExecutorRead100k)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
