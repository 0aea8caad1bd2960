// CSV import of 1M rows (int, real, text, date, bool) into an encrypted
// table through CsvImportJob (chunks under one savepoint each, one change-log
// entry per record, one transaction) beside raw prepared statements doing
// the same writes on the same file: inserts without a log and with the same
// log inserts, and upserts (all updating, or all unchanged) with the same
// reads, updates and log inserts. Both sides end with their COMMIT alone:
// the copy of the log into the file, which ours hands to a worker, is held
// back on the raw side too and runs between the sides, untimed and finished
// before the other side starts.
// The reader is timed on its own: 1M CSV lines parsed block by block.
// BM_CsvImportFileMemory: a CSV file of 100k and one of 1M rows, each read
// block by block and imported chunk by chunk into a fresh file as the
// import flow does it; the growth of the resident set of each and their
// difference (memory must not grow with the rows).
// BM_CsvImportLineMemory: files of one size whose lines grow from 1 KiB to
// 1 MiB, and one that is a single line of cells, read and imported as the
// flow does it (the single line is refused at the reader's limit); the
// growth of the resident set beside raw SQLCipher inserting the same lines
// read with QFile::readLine, and their ratio: ours stays flat as lines grow.
// The whole flow through the browser's dialogs: csv_import_flow_bench.cpp.
#include "bench_support.h"

#include "rss_watch.h"

#include "application/import/csv_file_reader.h"
#include "application/import/csv_import_job.h"
#include "core/utils/csv_reader.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QFile>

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
    QString resourceConflict(const QString& rules) const override { return QStringLiteral("Conflict: ") + rules; }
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
    e.fields = {typed("id", FieldType::Int), typed("i", FieldType::Int),  typed("r", FieldType::Real),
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
        rows.append({withIds ? QString::number(n) : QString(), QString::number(n % 1000),
                     QStringLiteral("%1.25").arg(n % 97), tag + QString::number(n % 50),
                     QStringLiteral("2024-03-%1").arg(1 + n % 28, 2, 10, QLatin1Char('0')),
                     (n % 2) ? QStringLiteral("yes") : QStringLiteral("no")});
    }
    return rows;
}

// Every chunk of one import, built before the clock starts: the rows come
// from the reader in the import, so building them is no part of the timed
// work (the raw side binds its values directly).
std::vector<CsvRows> allChunks(bool withIds, const QString& tag) {
    std::vector<CsvRows> chunks;
    chunks.reserve((kRows + kChunk - 1) / kChunk);
    for (int first = 1; first <= kRows; first += kChunk) chunks.push_back(chunkRows(first, withIds, tag));
    return chunks;
}

class ImportBench {
public:
    ImportBench() {
        m_db = SqliteDb::openEncrypted(m_dir.emptyFile(QStringLiteral("csv.bq")));
        m_exec = std::make_unique<Sqlite3Executor>(*m_db);
        m_exec->rawUpdate(
            QStringLiteral("CREATE TABLE bench (id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, d "
                           "TEXT, b INTEGER)"));
        SyncLogStore(*m_exec).ensureSchema(false);
    }
    ~ImportBench() {
        m_exec.reset();
        m_db->dispose();
    }
    sqlite3* handle() const { return m_db->connection()->handle(); }
    Sqlite3Executor& exec() { return *m_exec; }

    CsvImportResult ours(bool withIds, const std::vector<CsvRows>& chunks) {
        // Every row has its id cell (empty for inserts); it is mapped only
        // when the rows carry ids.
        CsvImportMapping mapping;
        if (withIds) mapping.append({QStringLiteral("id"), 0});
        int column = 1;
        for (const char* name : {"i", "r", "t", "d", "b"}) mapping.append({QLatin1String(name), column++});
        CsvImportJob job(*m_exec,
                         {mapping, std::make_shared<Messages>(), benchEntity(), CsvImportMode::upsert, {}, {}});
        job.begin();
        for (const CsvRows& chunk : chunks) job.run(chunk);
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

// Arg 0: beside raw inserts alone; arg 1: beside raw inserts that also
// write each row's change-log entry (the row's values as JSON, every column
// listed as changed), the same writes as ours.
void BM_CsvImportInsert(benchmark::State& state) {
    const bool withLog = state.range(0) == 1;
    ImportBench b;
    sqlite3* db = b.handle();
    const std::vector<CsvRows> chunks = allChunks(false, QStringLiteral("v"));
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        timer.run(
            [&] {
                if (b.ours(false, chunks).inserted != kRows) throw std::runtime_error("rows missing");
            },
            [&] {
                sqlite3_stmt* s = nullptr;
                sqlite3_prepare_v2(db, "INSERT INTO bench (i, r, t, d, b) VALUES(?, ?, ?, ?, ?)", -1, &s, nullptr);
                sqlite3_stmt* log = nullptr;
                sqlite3_prepare_v2(db,
                                   "INSERT INTO sync_log(table_name, record_id, op, data_json, changed_fields_json, "
                                   "ts, sent) VALUES('bench', ?, 'upsert', ?, "
                                   "'[\"id\",\"i\",\"r\",\"t\",\"d\",\"b\"]', '2026-01-01T00:00:00.000Z', 0)",
                                   -1, &log, nullptr);
                bench::rawExec(db, "BEGIN IMMEDIATE");
                std::string json;
                for (int n = 1; n <= kRows; ++n) {
                    bindRow(s, n, 1, "v");
                    stepDone(db, s);
                    if (!withLog) continue;
                    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
                    char date[16];
                    std::snprintf(date, sizeof date, "2024-03-%02d", 1 + n % 28);
                    json = "{\"id\":" + std::to_string(id) + ",\"i\":" + std::to_string(n % 1000) +
                           ",\"r\":" + std::to_string((n % 97) + 0.25) + ",\"t\":\"v" + std::to_string(n % 50) +
                           "\",\"d\":\"" + date + "\",\"b\":" + std::to_string(n % 2) + "}";
                    const std::string record = std::to_string(id);
                    sqlite3_bind_text(log, 1, record.c_str(), -1, SQLITE_TRANSIENT);
                    sqlite3_bind_text(log, 2, json.c_str(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
                    stepDone(db, log);
                }
                bench::rawCommitDeferringCheckpoint(db);
                sqlite3_finalize(s);
                sqlite3_finalize(log);
            },
            [&] {
                bench::settleWal(db);
                bench::rawExec(db, "DELETE FROM bench; DELETE FROM sync_log");
                bench::settleWal(db);
            });
    }
    timer.report(2.0);
}

// Arg 0: every row changes its text; arg 1: every row is unchanged.
void BM_CsvImportUpsert(benchmark::State& state) {
    const bool unchanged = state.range(0) == 1;
    ImportBench b;
    sqlite3* db = b.handle();
    const std::vector<CsvRows> tagA = allChunks(true, QStringLiteral("a"));
    const std::vector<CsvRows> tagB = unchanged ? std::vector<CsvRows>() : allChunks(true, QStringLiteral("b"));
    b.ours(true, tagA);
    bench::rawExec(db, "DELETE FROM sync_log");
    int round = 0;
    bench::RatioTimer timer(state);
    for (auto _ : state) {
        QString tag = QStringLiteral("a");
        timer.run(
            [&] {
                const CsvImportResult r = b.ours(true, tag == QLatin1String("a") ? tagA : tagB);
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
                sqlite3_prepare_v2(
                    db,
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
                bench::rawCommitDeferringCheckpoint(db);
                for (sqlite3_stmt* s : {read, update, log}) sqlite3_finalize(s);
            },
            [&] {
                // Both sides start from the same stored text and an empty
                // log; the updating run writes the other one.
                bench::settleWal(db);
                bench::rawExec(db, "DELETE FROM sync_log");
                if (!unchanged) {
                    ++round;
                    tag = round % 2 ? QStringLiteral("b") : QStringLiteral("a");
                    const std::string other = round % 2 ? "a" : "b";
                    bench::rawExec(db, ("UPDATE bench SET t = '" + other + "' || (id % 50)").c_str());
                }
                bench::settleWal(db);
            });
    }
    timer.report(2.0);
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
    bench::holdTo(state, "rows_per_s", bench::kNoTarget);
}

// Writes `rows` CSV lines of the benchmark's columns (no ids) to `path`.
void writeCsvFile(const QString& path, int rows) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the CSV file");
    QByteArray block = "i,r,t,d,b\n";
    for (int n = 1; n <= rows; ++n) {
        block += QByteArray::number(n % 1000) + ',' + QByteArray::number(n % 97) + ".25,\"text, " +
                 QByteArray::number(n % 50) + "\",2024-03-05," + ((n % 2) ? "yes" : "no") + '\n';
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
}

// The file's rows after the header through the job, batch by batch as the
// flow reads them, in one transaction.
void importAll(CsvFileReader& reader, CsvImportJob& job) {
    job.begin();
    CsvRows batch;
    while (!reader.atEnd()) {
        batch.clear();
        reader.readRecords(batch, CsvImportJob::kChunk);
        job.run(batch);
    }
    job.commit();
}

// Reads and imports the file as the flow does, chunk by chunk in one
// transaction; returns the resident set's growth in MiB.
double importFileMeasured(const QString& csv, int rows) {
    ImportBench b;
    bench::settleHeap();
    bench::RssWatch watch;
    {
        CsvFileReader reader(csv);
        if (reader.firstInvalidUtf8Byte()) throw std::runtime_error("the file is not UTF-8");
        reader.start();
        CsvRows header;
        reader.readRecords(header, 1);
        CsvImportMapping mapping;
        int column = 0;
        for (const char* name : {"i", "r", "t", "d", "b"}) mapping.append({QLatin1String(name), column++});
        CsvImportJob job(b.exec(),
                         {mapping, std::make_shared<Messages>(), benchEntity(), CsvImportMode::upsert, {}, {}});
        importAll(reader, job);
        if (job.result().inserted != rows) throw std::runtime_error("rows missing");
    }
    return watch.stop();
}

void BM_CsvImportFileMemory(benchmark::State& state) {
    bench::ScratchDir dir;
    const QString small = dir.path(QStringLiteral("100k.csv"));
    const QString large = dir.path(QStringLiteral("1m.csv"));
    writeCsvFile(small, kRows / 10);
    writeCsvFile(large, kRows);
    double smallMb = 0, largeMb = 0;
    for (auto _ : state) {
        smallMb = std::max(smallMb, importFileMeasured(small, kRows / 10));
        largeMb = std::max(largeMb, importFileMeasured(large, kRows));
    }
    state.counters["rss_100k_mb"] = smallMb;
    state.counters["rss_1m_mb"] = largeMb;
    state.counters["rss_diff_mb"] = largeMb - smallMb;
    bench::holdTo(state, "rss_diff_mb", bench::kNoTarget);
}

// `mib` MiB of lines "n,<text>" of `lineBytes` each; a line of 0 bytes
// makes the file one line of short cells.
void writeLinesFile(const QString& path, qint64 mib, qint64 lineBytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the CSV file");
    const qint64 total = mib * 1024 * 1024;
    file.write("n,t\n");
    if (lineBytes == 0) {
        const QByteArray cells = QByteArray("0,").repeated(512 * 1024);
        while (file.size() < total) file.write(cells);
        return;
    }
    for (qint64 n = 1; file.size() < total; ++n) {
        const QByteArray head = QByteArray::number(n) + ',';
        file.write(head + QByteArray(lineBytes - head.size() - 1, 'x') + '\n');
    }
}

// Our import of the file into a fresh table: reader and job as the flow
// runs them; a refusal at a limit ends it like the flow's. The growth of
// the resident set in MiB.
double importLinesOurs(const QString& csv) {
    ImportBench b;
    b.exec().rawUpdate(QStringLiteral("CREATE TABLE lines (n INTEGER PRIMARY KEY, t TEXT)"));
    EntityMeta e;
    e.entityKey = e.tableName = QStringLiteral("lines");
    e.fields = {typed("n", FieldType::Int), typed("t", FieldType::Text)};
    bench::settleHeap();
    bench::RssWatch watch;
    try {
        CsvFileReader reader(csv);
        reader.start();
        CsvRows header;
        reader.readRecords(header, 1);
        CsvImportJob job(b.exec(), {{{QStringLiteral("n"), 0}, {QStringLiteral("t"), 1}},
                                    std::make_shared<Messages>(), e, CsvImportMode::upsert, {}, {}});
        importAll(reader, job);
    } catch (const CsvLimitExceeded&) {
    }
    return watch.stop();
}

// Raw SQLCipher: each line read whole with QFile::readLine and inserted as
// its two values; the growth of the resident set in MiB.
double importLinesRaw(const QString& csv) {
    ImportBench b;
    sqlite3* db = b.handle();
    bench::rawExec(db, "CREATE TABLE lines (n INTEGER PRIMARY KEY, t TEXT)");
    bench::settleHeap();
    bench::RssWatch watch;
    {
        QFile file(csv);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the CSV file");
        file.readLine();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO lines (n, t) VALUES(?, ?)", -1, &s, nullptr);
        bench::rawExec(db, "BEGIN IMMEDIATE");
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            const qsizetype comma = line.indexOf(',');
            sqlite3_bind_int64(s, 1, line.left(comma).toLongLong());
            const QByteArray text = line.mid(comma + 1).chopped(line.endsWith('\n') ? 1 : 0);
            sqlite3_bind_text(s, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            stepDone(db, s);
        }
        bench::rawExec(db, "COMMIT");
        sqlite3_finalize(s);
    }
    return watch.stop();
}

// Arg 0: the file's size in MiB; arg 1: the length of a line in KiB (0: the
// file is one line of cells).
void BM_CsvImportLineMemory(benchmark::State& state) {
    bench::ScratchDir dir;
    const QString csv = dir.path(QStringLiteral("lines.csv"));
    writeLinesFile(csv, state.range(0), state.range(1) * 1024);
    double ours = 0, raw = 0;
    for (auto _ : state) {
        ours = std::max(ours, importLinesOurs(csv));
        raw = std::max(raw, importLinesRaw(csv));
    }
    state.counters["rss_ours_mb"] = ours;
    state.counters["rss_raw_mb"] = raw;
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    bench::holdTo(state, "rss_ours_mb", bench::kNoTarget);
}

}  // namespace

BENCHMARK(BM_CsvImportFileMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CsvImportLineMemory)
    ->Args({16, 1})
    ->Args({64, 1})
    ->Args({64, 64})
    ->Args({64, 1000})
    ->Args({64, 0})
    ->ArgNames({"file_mib", "line_kib"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CsvImportInsert)->Arg(0)->Arg(1)->ArgName("with_log")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CsvImportUpsert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_CsvReaderParse)->Unit(benchmark::kMillisecond)->Iterations(2);
