// CSV import of 1M rows (int, real, text, date, bool) into an encrypted
// table through CsvImportJob (chunks under one savepoint each, one change-log
// entry per record, one transaction) beside raw prepared statements doing
// the same writes on the same file: inserts without a log, and upserts (all
// updating, or all unchanged) with the same reads, updates and log inserts.
// The reader is timed on its own: 1M CSV lines parsed block by block.
#include "bench_support.h"

#include "application/import/csv_import_job.h"
#include "core/utils/csv_reader.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

namespace {

constexpr int kRows = 1'000'000;
constexpr int kChunk = static_cast<int>(CsvImportJob::kChunk);

class Messages : public CsvImportMessages {
public:
    QString noMappedFields() const override { return QStringLiteral("No mapped fields."); }
    QString requiredValuesMissing(qint64 n, const QString& l) const override {
        return QStringLiteral("Row %1: required values are missing (%2).").arg(n).arg(l);
    }
    QString rowMessage(qint64 n, const QString& t) const override { return QStringLiteral("Row %1: %2").arg(n).arg(t); }
};

FieldMeta typed(const char* name, FieldType type) {
    FieldMeta f;
    f.name = QLatin1String(name);
    f.type = type;
    return f;
}

EntityMeta benchEntity() {
    EntityMeta e;
    e.entityKey = e.tableName = QStringLiteral("bench");
    e.fields = {typed("id", FieldType::Int), typed("i", FieldType::Int),   typed("r", FieldType::Real),
                typed("t", FieldType::Text), typed("d", FieldType::Date), typed("b", FieldType::Bool)};
    return e;
}

// One chunk of CSV rows: id (empty for inserts), then the five values; the
// text cell carries `tag` so that a second import changes every row.
CsvRows chunkRows(int firstId, bool withIds, const QString& tag) {
    CsvRows rows;
    rows.reserve(kChunk);
    for (int k = 0; k < kChunk; ++k) {
        const int n = firstId + k;
        rows.append({withIds ? QString::number(n) : QString(), QString::number(n % 1000), QStringLiteral("%1.25").arg(n % 97),
                     tag + QString::number(n % 50), QStringLiteral("2024-03-%1").arg(1 + n % 28, 2, 10, QLatin1Char('0')),
                     (n % 2) ? QStringLiteral("yes") : QStringLiteral("no")});
    }
    return rows;
}

class ImportBench {
public:
    ImportBench() {
        m_db = SqliteDb::openEncrypted(m_dir.emptyFile(QStringLiteral("csv.bq")));
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        m_exec->rawUpdate(QStringLiteral("CREATE TABLE bench (id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, d "
                                         "TEXT, b INTEGER)"));
        SyncLogStore(*m_exec).ensureSchema(false);
    }
    ~ImportBench() {
        m_exec.reset();
        m_db->dispose();
    }
    sqlite3* handle() const { return m_db->connection()->handle(); }
    Sqlite3Executor& exec() { return *m_exec; }

    CsvImportResult ours(bool withIds, const QString& tag) {
        // Every row has its id cell (empty for inserts); it is mapped only
        // when the rows carry ids.
        CsvImportMapping mapping;
        if (withIds) mapping.append({QStringLiteral("id"), 0});
        int column = 1;
        for (const char* name : {"i", "r", "t", "d", "b"}) mapping.append({QLatin1String(name), column++});
        CsvImportJob job(*m_exec, {mapping, std::make_shared<Messages>(), benchEntity(), CsvImportMode::upsert, {}, {}});
        job.begin();
        for (int first = 1; first <= kRows; first += kChunk) job.run(chunkRows(first, withIds, tag));
        job.commit();
        return job.result();
    }

private:
    bench::ScratchDir m_dir;
    std::shared_ptr<SqliteDb> m_db;
    std::unique_ptr<Sqlite3Executor> m_exec;
};

void bindRow(sqlite3_stmt* s, int n, int firstParam, const std::string& tag) {
    sqlite3_bind_int64(s, firstParam, n % 1000);
    sqlite3_bind_double(s, firstParam + 1, (n % 97) + 0.25);
    const std::string t = tag + std::to_string(n % 50);
    sqlite3_bind_text(s, firstParam + 2, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    char date[16];
    std::snprintf(date, sizeof date, "2024-03-%02d", 1 + n % 28);
    sqlite3_bind_text(s, firstParam + 3, date, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, firstParam + 4, n % 2);
}

void stepDone(sqlite3* db, sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_reset(s);
}

void BM_CsvImportInsert(benchmark::State& state) {
    ImportBench b;
    sqlite3* db = b.handle();
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                if (b.ours(false, QStringLiteral("v")).inserted != kRows) throw std::runtime_error("rows missing");
            },
            [&] {
                sqlite3_stmt* s = nullptr;
                sqlite3_prepare_v2(db, "INSERT INTO bench (i, r, t, d, b) VALUES(?, ?, ?, ?, ?)", -1, &s, nullptr);
                bench::rawExec(db, "BEGIN IMMEDIATE");
                for (int n = 1; n <= kRows; ++n) {
                    bindRow(s, n, 1, "v");
                    stepDone(db, s);
                }
                bench::rawExec(db, "COMMIT");
                sqlite3_finalize(s);
            },
            [&] { bench::rawExec(db, "DELETE FROM bench; DELETE FROM sync_log"); });
    }
    timer.report();
}

// Arg 0: every row changes its text; arg 1: every row is unchanged.
void BM_CsvImportUpsert(benchmark::State& state) {
    const bool unchanged = state.range(0) == 1;
    ImportBench b;
    sqlite3* db = b.handle();
    b.ours(true, QStringLiteral("a"));
    bench::rawExec(db, "DELETE FROM sync_log");
    int round = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        QString tag = QStringLiteral("a");
        timer.run(
            [&] {
                const CsvImportResult r = b.ours(true, tag);
                if ((unchanged ? r.unchanged : r.updated) != kRows) throw std::runtime_error("rows missed");
            },
            [&] {
                const std::string t = tag.toStdString();
                sqlite3_stmt* read = nullptr;
                std::string in = "SELECT * FROM bench WHERE id IN (?";
                for (int k = 1; k < kChunk; ++k) in += ", ?";
                in += ")";
                sqlite3_prepare_v2(db, in.c_str(), -1, &read, nullptr);
                sqlite3_stmt* update = nullptr;
                sqlite3_prepare_v2(db, "UPDATE bench SET t = ? WHERE id = ?", -1, &update, nullptr);
                sqlite3_stmt* log = nullptr;
                sqlite3_prepare_v2(db,
                                   "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, "
                                   "ts, sent) VALUES('bench', ?, 'upsert', ?, '[\"t\"]', '2026-01-01T00:00:00.000Z', 0)",
                                   -1, &log, nullptr);
                bench::rawExec(db, "BEGIN IMMEDIATE");
                std::vector<SqlValue> values;
                for (int first = 1; first <= kRows; first += kChunk) {
                    for (int k = 0; k < kChunk; ++k) sqlite3_bind_int64(read, k + 1, first + k);
                    values.clear();
                    bench::appendRowValues(read, values);
                    sqlite3_reset(read);
                    if (unchanged) continue;
                    for (int k = 0; k < kChunk; ++k) {
                        const int n = first + k;
                        const std::string text = t + std::to_string(n % 50);
                        sqlite3_bind_text(update, 1, text.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_int64(update, 2, n);
                        stepDone(db, update);
                        const std::string id = std::to_string(n);
                        const std::string json = "{\"t\":\"" + text + "\"}";
                        sqlite3_bind_text(log, 1, id.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(log, 2, json.c_str(), -1, SQLITE_TRANSIENT);
                        stepDone(db, log);
                    }
                }
                bench::rawExec(db, "COMMIT");
                for (sqlite3_stmt* s : {read, update, log}) sqlite3_finalize(s);
            },
            [&] {
                // Both sides start from the same stored text; the updating
                // run writes the other one.
                bench::rawExec(db, "DELETE FROM sync_log");
                if (!unchanged) {
                    ++round;
                    tag = round % 2 ? QStringLiteral("b") : QStringLiteral("a");
                    const std::string other = round % 2 ? "a" : "b";
                    bench::rawExec(db, ("UPDATE bench SET t = '" + other + "' || (id % 50)").c_str());
                }
            });
    }
    timer.report();
}

void BM_CsvReaderParse(benchmark::State& state) {
    std::string text = "id,i,r,t,d,b\n";
    for (int n = 1; n <= kRows; ++n)
        text += std::to_string(n) + "," + std::to_string(n % 1000) + ",1.25,\"text, " + std::to_string(n % 50) +
                "\",2024-03-05,yes\r\n";
    for (auto _ : state) {
        CsvReader reader(',');
        QList<QStringList> rows;
        qint64 count = 0;
        for (size_t at = 0; at < text.size(); at += 64 * 1024) {
            reader.feed(std::string_view(text).substr(at, 64 * 1024), rows);
            count += rows.size();
            rows.clear();
        }
        reader.finish(rows);
        count += rows.size();
        if (count != kRows + 1) throw std::runtime_error("records missing");
    }
    state.counters["rows_per_s"] =
        benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_CsvImportInsert)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CsvImportUpsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CsvReaderParse)->Unit(benchmark::kMillisecond)->Iterations(2);
