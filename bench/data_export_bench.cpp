// Data export of large tables, beside raw SQLCipher doing the same work:
//
// BM_ExportCsv1M: one table of 1M rows (integers, reals, texts with commas
//   and quotes, NULLs, small BLOBs) exported as CSV on the service's worker,
//   beside a raw loop that opens the file with the key, steps the same
//   SELECT and writes the same bytes through a buffered file (flushed to
//   disk, as the export does). rss_growth_mb is the most the resident set
//   grew while our export ran: rows stream, so it stays flat.
// BM_ExportZip10x100k: ten tables of 100k rows as one ZIP, beside raw reads
//   building each table's CSV bytes in memory plus libzip deflating them.
// BM_ExportCsv1MStall: the whole export command (format dialog, save path,
//   progress dialog) of the 1M-row table with StallMeter ticking: the
//   longest UI-thread gap.
#include "bench_support.h"
#include "rss_watch.h"
#include "stall_meter.h"

#include "application/export/data_export_service.h"
#include "core/config/db_key.h"
#include "core/utils/real_text.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/data_export/data_export_format_dialog.h"
#include "presentation/features/data_export/run_data_export.h"
#include "presentation/utils/file_dialogs.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The recursive query in ExportFixture spells this number out as 1000000; change both together, or
// rows_per_s_ours will be computed from the wrong count.
constexpr int kBigRows = 1'000'000;
constexpr int kZipTables = 10;
constexpr int kZipRows = 100'000;

// Key, table name and title are all the same string, and the other members keep their defaults.
EntityMeta entityOf(const QString& table) {
    EntityMeta meta;
    meta.entityKey = table;
    meta.tableName = table;
    meta.title = table;
    return meta;
}

// The benchmark database: "big" with 1M rows and t0..t9 with 100k each.
class ExportFixture {
public:
    // The database is built once, on the first call, and shared by all three benchmarks. Each of
    // them calls this before its timing loop, so the build is not measured.
    static const ExportFixture& get() {
        static const ExportFixture fixture;
        return fixture;
    }
    const QString& path() const { return m_path; }

private:
    ExportFixture() {
        m_path = m_scratch.emptyFile(QStringLiteral("export.bq"));
        const auto db = SqliteDb::openEncrypted(m_path);
        sqlite3* h = db->connection()->handle();
        // One transaction around all the inserts avoids a commit per statement; the later tables
        // can still read "big" because they use the same connection.
        bench::rawExec(h, "BEGIN");
        // For i = 15 the row is n = 118785 % 100003 - 50000 = -31218, r = 15 / 7.0, t = item 15,
        // "size" 15, maybe = NULL (15 divides by 3) and b = 12 random bytes (15 divides by 5).
        // Every t value holds a comma and quotes, so each one takes the quoting path in
        // appendQuoted.
        bench::rawExec(h,
                       "CREATE TABLE big (id INTEGER PRIMARY KEY, n INTEGER, r REAL, t TEXT, maybe TEXT, b BLOB);"
                       "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000000) "
                       "INSERT INTO big SELECT i, i * 7919 % 100003 - 50000, i / 7.0, "
                       "printf('item %d, \"size\" %d', i, i % 97), CASE WHEN i % 3 = 0 THEN NULL ELSE 'x' || i END, "
                       "CASE WHEN i % 5 = 0 THEN randomblob(12) ELSE NULL END FROM s");
        // The ids in "big" run from 1 without gaps, so id <= 100000 copies exactly kZipRows rows.
        // CREATE TABLE AS does not carry over the primary key: the raw SELECT has to sort these
        // tables by id, while in "big" it can follow the key.
        for (int t = 0; t < kZipTables; ++t)
            bench::rawExec(h, QStringLiteral("CREATE TABLE t%1 AS SELECT * FROM big WHERE id <= %2")
                                  .arg(t)
                                  .arg(kZipRows)
                                  .toUtf8()
                                  .constData());
        bench::rawExec(h, "COMMIT");
        // The checkpoint must come after the COMMIT, as it cannot run inside the open write
        // transaction. It moves logged pages into the main file, so the benchmarks read from
        // there.
        bench::rawExec(h, "PRAGMA wal_checkpoint(TRUNCATE)");
        db->dispose();
    }

    // The directory is held for as long as the fixture, which is until the process ends, so the
    // path stays valid for every benchmark.
    bench::ScratchDir m_scratch;
    QString m_path;
};

sqlite3* openRawReadOnly(const QString& path) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("open failed");
    const QByteArray key = applicationDbKey().toUtf8();
    // The key has to be set before anything else touches the database. sqlite3_key does not test
    // it: a wrong key shows up only at the first read, here the prepare in rawTableCsv. The caller
    // owns the returned handle and closes it.
    if (sqlite3_key(handle, key.constData(), static_cast<int>(key.size())) != SQLITE_OK)
        throw std::runtime_error("sqlite3_key failed");
    return handle;
}

void appendQuoted(std::string& out, const char* text, int size) {
    const std::string_view view(text, static_cast<std::size_t>(size));
    // Text without a comma, quote or line break is appended in one piece. An empty text also goes
    // this way and leaves an empty cell, which keeps it distinct from NULL, written as the word
    // null.
    if (view.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(view);
        return;
    }
    out.push_back('"');
    for (const char c : view) {
        // Quotes inside the text are doubled: item 5, "size" 5 becomes "item 5, ""size"" 5".
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// The raw CSV of one table: the header, then each row's values in the
// export's text forms.
template <typename Flush>
void rawTableCsv(sqlite3* handle, const char* table, std::string& out, Flush flush) {
    sqlite3_stmt* stmt = nullptr;
    // The fixed order matters for more than speed: BM_ExportCsv1M compares this output with the
    // service's file byte for byte.
    const std::string sql = std::string("SELECT * FROM \"") + table + "\" ORDER BY \"id\" ASC";
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error("prepare failed");
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) {
        if (c) out.push_back(',');
        const char* name = sqlite3_column_name(stmt, c);
        appendQuoted(out, name, static_cast<int>(std::strlen(name)));
    }
    char number[kRealTextCapacity];
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The line break goes before each row instead of after it, so the output has no break at
        // its end and an empty table gives the header alone.
        out.append("\r\n", 2);
        for (int c = 0; c < columns; ++c) {
            if (c) out.push_back(',');
            // The switch looks at the type of each stored value, not at the declared column type,
            // because SQLite may store different types in one column.
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                // to_chars writes no terminating zero; its ptr marks the end of the digits, and
                // append takes the range up to there.
                out.append(number, std::to_chars(number, number + sizeof number, sqlite3_column_int64(stmt, c)).ptr);
                break;
            case SQLITE_FLOAT: out.append(number, writeRealText(sqlite3_column_double(stmt, c), number)); break;
            case SQLITE_TEXT:
                appendQuoted(out, reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                             sqlite3_column_bytes(stmt, c));
                break;
            case SQLITE_BLOB: {
                // fromRawData wraps SQLite's own memory without a copy. That memory is valid only
                // until the next step, but toBase64 builds its own array before then; 12 bytes
                // become 16 characters.
                const QByteArray base64 =
                    QByteArray::fromRawData(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                                            sqlite3_column_bytes(stmt, c))
                        .toBase64();
                out.append(base64.constData(), static_cast<std::size_t>(base64.size()));
                break;
            }
            default: out.append("null", 4);
            }
        }
        // The callback runs after each complete row and may empty the buffer. Whatever it leaves
        // there is for the caller to write.
        flush(out);
    }
    sqlite3_finalize(stmt);
}

void rawCsv(const QString& db, const QString& target) {
    sqlite3* handle = openRawReadOnly(db);
    FILE* file = std::fopen(QFile::encodeName(target).constData(), "wb");
    if (!file) throw std::runtime_error("cannot write");
    std::string buffer;
    // Flushing starts at 256 KiB, so the reserve leaves 44 KiB for the row that crosses the mark.
    // clear() keeps the capacity in practice, and the buffer need not grow again for these short
    // rows.
    buffer.reserve(300 * 1024);
    rawTableCsv(handle, "big", buffer, [&](std::string& out) {
        if (out.size() >= 256 * 1024) {
            std::fwrite(out.data(), 1, out.size(), file);
            out.clear();
        }
    });
    // The rows since the last flush, less than 256 KiB, are still in the buffer and are written
    // here.
    std::fwrite(buffer.data(), 1, buffer.size(), file);
    // The order matters: fsync reaches only what the kernel already has, so stdio's own buffer
    // must be flushed first.
    std::fflush(file);
    fsync(fileno(file));
    std::fclose(file);
    sqlite3_close(handle);
}

void rawZip(const QString& db, const QString& target) {
    sqlite3* handle = openRawReadOnly(db);
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    // libzip reads the buffers only in zip_close, so every body must stay alive and in place until
    // then. The vector gets its full size up front and is not resized.
    std::vector<std::string> bodies(kZipTables);
    for (int t = 0; t < kZipTables; ++t) {
        std::string table(1, 't');
        table += std::to_string(t);  // not "t" + ...: GCC 12 reports a false -Wrestrict there
        // The empty callback lets the whole table collect in its body.
        rawTableCsv(handle, table.c_str(), bodies[static_cast<std::size_t>(t)], [](std::string&) {});
        const std::string& body = bodies[static_cast<std::size_t>(t)];
        // The final 0 leaves the memory with the vector; libzip does not free it.
        zip_source_t* source = zip_source_buffer(archive, body.data(), body.size(), 0);
        const zip_int64_t index = zip_file_add(archive, (table + ".csv").c_str(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    // The deflating and writing happen in this call; the loop above only registers the entries.
    if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
    sqlite3_close(handle);
}

using bench::RssWatch;

void BM_ExportCsv1M(benchmark::State& state) {
    const QString db = ExportFixture::get().path();
    bench::ScratchDir scratch;
    const QString ours = scratch.path(QStringLiteral("ours.csv"));
    const QString raw = scratch.path(QStringLiteral("raw.csv"));
    bench::RatioTimer timer(state);
    double growth = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                RssWatch watch;
                DataExportService service;
                // waitFor runs an event loop until the task is done, which makes the asynchronous
                // export a plain blocking call that can be timed.
                QCoro::waitFor(service.exportEntityCsv(db, ours, entityOf(QStringLiteral("big"))));
                growth = std::max(growth, watch.stop());
            },
            [&] { rawCsv(db, raw); },
            [&] {
                QFile::remove(ours);
                QFile::remove(raw);
            });
    }
    {
        // The cleanup callback removes the files of the timed rounds, so both exports run once
        // more for the comparison. This is after the loop and the RssWatch, so reading two whole
        // files into memory affects neither the times nor the growth.
        DataExportService service;
        QCoro::waitFor(service.exportEntityCsv(db, ours, entityOf(QStringLiteral("big"))));
        rawCsv(db, raw);
        QFile a(ours), b(raw);
        if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
            throw std::runtime_error("the two CSV files differ");
    }
    timer.report(bench::kNoTarget);
    // This reads the ours_ms counter back, so it must come after timer.report. With 2000 ms it
    // gives 1000000 / 2.0 = 500000 rows per second.
    state.counters["rows_per_s_ours"] = kBigRows / (state.counters["ours_ms"] / 1000.0);
    state.counters["rss_growth_mb"] = growth;
}

void BM_ExportZip10x100k(benchmark::State& state) {
    const QString db = ExportFixture::get().path();
    bench::ScratchDir scratch;
    const QString ours = scratch.path(QStringLiteral("ours.zip"));
    const QString raw = scratch.path(QStringLiteral("raw.zip"));
    QList<EntityMeta> entities;
    for (int t = 0; t < kZipTables; ++t) entities << entityOf(QStringLiteral("t%1").arg(t));
    bench::RatioTimer timer(state);
    double growth = 0;
    for (auto _ : state) {
        timer.run(
            [&] {
                RssWatch watch;
                DataExportService service;
                QCoro::waitFor(service.exportAllEntitiesZip(db, ours, entities, DataExportMessages()));
                // The largest growth of any round is kept, so one round that holds more memory is
                // not averaged away.
                growth = std::max(growth, watch.stop());
            },
            [&] { rawZip(db, raw); },
            [&] {
                QFile::remove(ours);
                QFile::remove(raw);
            });
    }
    timer.report(bench::kNoTarget);
    state.counters["rss_growth_mb"] = growth;
}

// Answers the save dialog with one path.
class FixedSaveDialog : public FileDialogs {
public:
    QString target;
    QCoro::Task<SaveAnswer> pickSavePath(QWidget*, QString) override { co_return SaveAnswer::chosenPath(target); }
    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget*, QString, QStringList) override {
        co_return std::nullopt;
    }
};

void BM_ExportCsv1MStall(benchmark::State& state) {
    const QString db = ExportFixture::get().path();
    bench::ScratchDir scratch;
    FixedSaveDialog dialogs;
    dialogs.target = scratch.path(QStringLiteral("stall.csv"));
    QWidget window;
    window.resize(900, 700);
    window.show();
    DataExportSource source;
    source.dbPath = db;
    source.registry.insert(QStringLiteral("big"), entityOf(QStringLiteral("big")));
    // The active key must match the key inserted into the registry above, since the press below
    // picks the current table.
    source.activeEntityKey = QStringLiteral("big");
    bench::StallMeter meter;
    bench::LongestStall stall;
    double total = 0;
    for (auto _ : state) {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &window, [&] {
            auto* dialog = window.findChild<DataExportFormatDialog*>();
            if (dialog && dialog->isVisible()) {
                // Polling stops before the click, because the slots run inside click() and a later
                // tick could otherwise press the same dialog again.
                poll.stop();
                dialog->currentTableButton()->click();
            }
        });
        poll.start(1);
        total += meter.runUntilFinished([&](const std::function<void()>& finish) {
            // The source is copied for each round, so the coroutine can move its own copy away.
            // The dialogs are passed by reference, as they live until the benchmark function
            // returns.
            [](QWidget* w, DataExportSource s, FileDialogs& d, std::function<void()> done) -> QCoro::Task<> {
                co_await runDataExport(w, std::move(s), d);
                done();
            }(&window, source, dialogs, finish);
        });
        stall.note(meter);
        state.PauseTiming();
        if (!QFile::exists(dialogs.target)) throw std::runtime_error("the export wrote nothing");
        // Without the removal, a file left from one round would satisfy the existence check of the
        // next.
        QFile::remove(dialogs.target);
        state.ResumeTiming();
    }
    state.counters["export_ms"] = total / static_cast<double>(state.iterations());
    stall.report(state, "stall", bench::kUiStallTargetMs);
}

}  // namespace

// The iteration counts are fixed because a single round already handles a million rows.
BENCHMARK(BM_ExportCsv1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportZip10x100k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCsv1MStall)->Unit(benchmark::kMillisecond)->Iterations(2);
