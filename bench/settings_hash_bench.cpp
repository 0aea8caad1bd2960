// The settings dialog's state hash of a whole database: read on the
// record reader's worker thread, awaited from the UI thread's event loop,
// beside a raw SQLCipher loop on the same file that steps the same SELECTs
// and reads every column as text. The UI thread's longest stall and the
// peak memory are reported as well.
#include "application/meta/db_hash_snapshot.h"
#include "bench_support.h"
#include "data/db/record_reader.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "stall_meter.h"

#include <QCoro/QCoroTask>

#include <sqlite3.h>
#include <sys/resource.h>

#include <stdexcept>
#include <vector>

namespace {

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A database of `rows` rows of mixed types (integers, reals, texts, blobs
// and NULLs) and a small second table.
class HashFixture {
public:
    explicit HashFixture(int rows) {
        m_path = m_dir.emptyFile(QStringLiteral("hash.bq"));
        auto db = SqliteDb::openEncrypted(m_path);
        sqlite3* raw = db->connection()->handle();
        bench::rawExec(raw,
                       "CREATE TABLE mixed (id INTEGER PRIMARY KEY, qty INTEGER, price REAL, name TEXT, "
                       "code BLOB, note TEXT, ratio REAL)");
        bench::rawExec(raw, "CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT)");
        bench::rawExec(raw, "INSERT INTO app_meta VALUES ('schema_version', '3'), ('meta_version', '7')");
        bench::rawExec(raw, "BEGIN");
        const QByteArray sql =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + QByteArray::number(rows) +
            ") INSERT INTO mixed SELECT i, i * 7 - 300000, i / 8.0, 'name ' || i || ' Ёж', "
            "CASE WHEN i % 5 = 0 THEN randomblob(6) END, CASE WHEN i % 3 = 0 THEN NULL ELSE 'note' END, "
            "CASE WHEN i % 4 = 0 THEN 1e22 * i ELSE 0.1 * i END FROM n";
        bench::rawExec(raw, sql.constData());
        bench::rawExec(raw, "COMMIT");
        db->dispose();
        m_raw = SqliteDb::openEncrypted(m_path, true);
    }
    ~HashFixture() { m_raw->dispose(); }

    const QString& path() const { return m_path; }
    sqlite3* raw() const { return m_raw->connection()->handle(); }

private:
    bench::ScratchDir m_dir;
    QString m_path;
    std::shared_ptr<SqliteDb> m_raw;
};

// The raw side: the table list, then each table's rows in rowid order with
// every column read as text.
qint64 rawReadAsText(sqlite3* db) {
    qint64 bytes = 0;
    std::vector<QByteArray> tables;
    sqlite3_stmt* list = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
                       -1, &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    bench::rawExec(db, "BEGIN");
    for (const QByteArray& table : tables) {
        const QByteArray sql = "SELECT * FROM \"" + table + "\" ORDER BY rowid";
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &rows, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        const int count = sqlite3_column_count(rows);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            for (int c = 0; c < count; ++c) {
                sqlite3_column_text16(rows, c);
                bytes += sqlite3_column_bytes16(rows, c);
            }
        }
        sqlite3_finalize(rows);
    }
    bench::rawExec(db, "COMMIT");
    return bytes;
}

QCoro::Task<> hashInto(RecordReader& reader, std::optional<QString>& out, std::function<void()> finish) {
    out = co_await computeDbHashOnReader(reader);
    finish();
}

void BM_SettingsHashVsRawText(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    HashFixture fixture(rows);
    RecordReader reader(fixture.path());
    bench::StallMeter meter;
    bench::LongestStall stalls;
    std::optional<QString> hash;
    // The reader opens its connection (a slow key derivation) before timing.
    meter.runUntilFinished([&](const std::function<void()>& finish) { hashInto(reader, hash, finish); });
    if (!hash) throw std::runtime_error("no hash");
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                hash.reset();
                meter.runUntilFinished([&](const std::function<void()>& finish) { hashInto(reader, hash, finish); });
                stalls.note(meter);
                if (!hash) throw std::runtime_error("no hash");
            },
            [&] { benchmark::DoNotOptimize(rawReadAsText(fixture.raw())); });
    }
    timer.report(bench::kNoTarget);
    stalls.report(state, "ui_stall", bench::kUiStallTargetMs);
    state.counters["peak_rss_mb"] = peakRssMb();
    reader.closeNow();
}

}  // namespace

BENCHMARK(BM_SettingsHashVsRawText)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
